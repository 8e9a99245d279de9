# Mouth shapes: mappings, openness, smoothing and cue merging.
orovox_test(mouth_test SOURCES mouth_test.cpp)
target_link_libraries(mouth_test PRIVATE orovox_api)
