# The built-in profile on voices it was not trained on, and learning a speaker.
orovox_test(voices_test SOURCES voices_test.cpp)
target_link_libraries(voices_test PRIVATE orovox_api)
target_compile_definitions(voices_test PRIVATE OROVOX_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
