# The listings download against the simulator on loopback.
skyvarn_test(download_e2e_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/download_e2e_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp
  LIBS skyvarn_e2e skyvarn_app skyvarn_xtvd)
add_dependencies(download_e2e_test skyvarn-sim)

# Skyvarn itself against the simulator.
skyvarn_test(download_run_e2e_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/download_run_e2e_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp
  LIBS skyvarn_e2e skyvarn_xtvd)
add_dependencies(download_run_e2e_test Skyvarn skyvarn-sim skyvarn-test-importer)
