# Unattended runs: exit statuses, the last good listings kept, signals, the
# program's own path and the password from standard input.
skyvarn_test(unattended_e2e_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unattended_e2e_test.cpp
  LIBS skyvarn_hardening skyvarn_xtvd z util)
add_dependencies(unattended_e2e_test Skyvarn skyvarn-sim corvana-importer)
