orovox_test(conditioning_test SOURCES conditioning_test.cpp)

# The array forms of the filter and the down-sampler are internal to the
# library, so the filtering tests compile the unit once per variant set, as
# the library does, and reach it through a small bridge.
orovox_set_objects(filtering_unit ${PROJECT_SOURCE_DIR}/src/dsp/filtering.cpp
                   ${PROJECT_SOURCE_DIR}/src/dsp/conditioning.cpp filtering_array_bridge.cpp)

orovox_test(filtering_test SOURCES filtering_test.cpp
            $<TARGET_OBJECTS:filtering_unit_sse2> $<TARGET_OBJECTS:filtering_unit_avx2>)

# The references are single precision operation by operation, like the kernels.
target_compile_options(filtering_test PRIVATE -ffp-contract=off)
target_compile_options(conditioning_test PRIVATE -ffp-contract=off)
