orovox_test(conditioning_test SOURCES conditioning_test.cpp)

# The array forms of the filter and the down-sampler have no entries; the
# test reaches each set's through its internals table.
orovox_test(filtering_test SOURCES filtering_test.cpp
            $<TARGET_OBJECTS:orovox_test_internals_sse2> $<TARGET_OBJECTS:orovox_test_internals_avx2>)
