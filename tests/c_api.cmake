# The C API, compiled as C99 so that the header is proven to be C.
enable_language(C)
add_executable(c_api_test c_api_test.c)
set_target_properties(c_api_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(c_api_test PRIVATE -Wall -Wextra -pedantic)
target_compile_definitions(c_api_test PRIVATE OROVOX_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
                                              OROVOX_PROJECT_VERSION="${PROJECT_VERSION}")
target_link_libraries(c_api_test PRIVATE orovox_c Threads::Threads m)
add_dependencies(c_api_test orovox)
add_test(NAME c_api_test COMMAND c_api_test)
set_tests_properties(c_api_test PROPERTIES LABELS "threaded" ENVIRONMENT "TMPDIR=${CMAKE_CURRENT_BINARY_DIR}")
