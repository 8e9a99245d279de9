# The planned frame, compiled per set into the test, against the library's
# job entry; and the API's real-time calls, which must not allocate.
orovox_test(frame_plan_test SOURCES frame_plan_test.cpp
            $<TARGET_OBJECTS:orovox_plan_sse2> $<TARGET_OBJECTS:orovox_plan_avx2>)
target_link_libraries(frame_plan_test PRIVATE orovox_api)

# Replaces the global operator new to count allocations: a program of its own.
orovox_test(realtime_test SOURCES realtime_test.cpp)
target_link_libraries(realtime_test PRIVATE orovox_api)
# The replacement frees with free() what its operator new took with malloc().
target_compile_options(realtime_test PRIVATE -Wno-mismatched-new-delete)

# Whole recordings streamed against the same recordings analysed at once.
orovox_test(recording_stream_test SOURCES recording_stream_test.cpp LABELS threaded)
target_link_libraries(recording_stream_test PRIVATE orovox_api)
target_compile_definitions(recording_stream_test PRIVATE OROVOX_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
