# The complete run into real guide databases.
skyvarn_test(full_run_e2e_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/full_run_e2e_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp
  LIBS skyvarn_e2e PkgConfig::SQLITE)
add_dependencies(full_run_e2e_test Skyvarn skyvarn-sim corvana-epg corvana-importer)
