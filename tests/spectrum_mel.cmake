orovox_test(spectrum_test SOURCES spectrum_test.cpp)

# The array form of the filter bank has no entry; the test reaches each
# set's through its internals table.
orovox_test(mel_test SOURCES mel_test.cpp
            $<TARGET_OBJECTS:orovox_test_internals_sse2> $<TARGET_OBJECTS:orovox_test_internals_avx2>)
