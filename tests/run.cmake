# The importer that the end-to-end tests register in their registry files.
add_library(skyvarn-test-importer SHARED ${CMAKE_CURRENT_SOURCE_DIR}/test_importer.cpp)
target_link_libraries(skyvarn-test-importer PRIVATE skyvarn_platform)
set_target_properties(skyvarn-test-importer PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# What every end-to-end test shares.
add_library(skyvarn_e2e STATIC ${CMAKE_CURRENT_SOURCE_DIR}/e2e_support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/child_process.cpp)
target_include_directories(skyvarn_e2e PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(skyvarn_e2e PUBLIC skyvarn_testing skyvarn_platform)

skyvarn_test(run_e2e_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/run_e2e_test.cpp
  LIBS skyvarn_e2e)
add_dependencies(run_e2e_test Skyvarn skyvarn-test-importer)
