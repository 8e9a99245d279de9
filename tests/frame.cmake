orovox_test(frame_test SOURCES frame_test.cpp)
orovox_test(frame_uninitialised_test SOURCES frame_uninitialised_test.cpp)
orovox_test(native_array_test SOURCES native_array_test.cpp)
target_compile_definitions(native_array_test PRIVATE OROVOX_SET=standalone OROVOX_SET_AVX2=0)
orovox_test(host_test SOURCES host_test.cpp LABELS threaded)

# The zero fill of both sets, each compiled with its set's flags.
orovox_set_objects(zero_fill zero_fill_bridge.cpp)
target_sources(native_array_test PRIVATE $<TARGET_OBJECTS:zero_fill_sse2> $<TARGET_OBJECTS:zero_fill_avx2>)
