# The analysis report page: its contents in-process, and the page itself in
# a headless browser (skipped, with the reason, where none is installed).
find_package(PNG REQUIRED)

orovox_test(report_test SOURCES report_test.cpp)
target_link_libraries(report_test PRIVATE orovox_cli PNG::PNG)
target_compile_definitions(report_test PRIVATE OROVOX_DATA_DIR="${PROJECT_SOURCE_DIR}/data")

# Writes long made-up pages: the browser test loads one, and they measure
# how pages grow with the length of a recording.
add_executable(report_driver report_driver.cpp)
target_include_directories(report_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(report_driver PRIVATE orovox_cli)
add_dependencies(report_driver orovox)

add_test(NAME report_browser
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/report_browser_test.py
                 --driver $<TARGET_FILE:report_driver> --tool $<TARGET_FILE:orovox_tool>
                 --recording ${PROJECT_SOURCE_DIR}/data/sample.wav --work ${CMAKE_CURRENT_BINARY_DIR}/report_browser)
set_tests_properties(report_browser PROPERTIES LABELS browser SKIP_RETURN_CODE 77 TIMEOUT 300)
