# Mouth shapes: mappings, openness, smoothing and cue merging.
orovox_test(mouth_test SOURCES mouth_test.cpp)
target_link_libraries(mouth_test PRIVATE orovox_api)

# The tool's shapes, cue formats and live sending, to sockets of the test's own.
pkg_check_modules(LIBLO REQUIRED IMPORTED_TARGET liblo)
orovox_test(shapes_tool_test SOURCES shapes_tool_test.cpp)
target_link_libraries(shapes_tool_test PRIVATE orovox_cli PkgConfig::LIBLO)
target_compile_definitions(shapes_tool_test PRIVATE OROVOX_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
