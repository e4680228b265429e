# Skyvarn on a listings reply saved by an earlier run, against golden files.
skyvarn_test(saved_reply_e2e_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/saved_reply_e2e_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp
  LIBS skyvarn_e2e)
add_dependencies(saved_reply_e2e_test Skyvarn skyvarn-sim skyvarn-test-importer)
