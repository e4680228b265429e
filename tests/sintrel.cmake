# The configuration page in headless Chromium, served by the built launcher.
# Skipped (77) when node or chromium is missing; scripts/deps-browser installs both
# the browser and the npm packages the test needs.
add_test(NAME sintrel_browser
  COMMAND sh -c "command -v node >/dev/null 2>&1 || { echo 'node is not installed: skipped'; exit 77; }; exec node \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" \"$5\""
          ${CMAKE_SOURCE_DIR}/tools/sintrel/test/browser_test.js $<TARGET_FILE:Sintrel>
          ${CMAKE_BINARY_DIR}/Sintrel.hta ${CMAKE_BINARY_DIR} $<TARGET_FILE:Skyvarn>
          $<TARGET_FILE:skyvarn-test-importer>)
# Alone: twice, while the hardening tests ran beside it under the sanitizers, the
# page did not show the hostile document's refusal within 30 s (it shows it in
# under a second otherwise); the test now prints what the page showed instead.
set_tests_properties(sintrel_browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)

# The built launcher's command line, and its station list against a run of
# Skyvarn on the same reply and INI.
skyvarn_test(sintrel_e2e_test
  SOURCES ${CMAKE_SOURCE_DIR}/tools/sintrel/launcher_test.cpp
          ${CMAKE_SOURCE_DIR}/tools/sintrel/stations_run_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp
  LIBS sintrel_server skyvarn_e2e)
add_dependencies(sintrel_e2e_test Sintrel Skyvarn skyvarn-sim skyvarn-test-importer)
