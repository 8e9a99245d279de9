orovox_test(spectrum_test SOURCES spectrum_test.cpp)

# The array form of the filter bank is internal to the library, so the mel
# tests compile the unit once per variant set, as the library does, and
# reach it through a small bridge.
orovox_set_objects(mel_unit ${PROJECT_SOURCE_DIR}/src/dsp/mel.cpp mel_array_bridge.cpp)

orovox_test(mel_test SOURCES mel_test.cpp $<TARGET_OBJECTS:mel_unit_sse2> $<TARGET_OBJECTS:mel_unit_avx2>)

# The references are single precision operation by operation, like the kernels.
target_compile_options(spectrum_test PRIVATE -ffp-contract=off)
target_compile_options(mel_test PRIVATE -ffp-contract=off)
