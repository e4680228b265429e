# The installation and the Debian package, checked by tests/install_check.cmake.
# Both install the whole build, so they do not run at the same time.
add_test(NAME install_prefix
  COMMAND ${CMAKE_COMMAND} -DCHECK=prefix -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -DWORK_DIR=${CMAKE_BINARY_DIR}/tests/install_prefix
          -P ${CMAKE_CURRENT_SOURCE_DIR}/install_check.cmake)
add_test(NAME install_package
  COMMAND ${CMAKE_COMMAND} -DCHECK=package -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -DWORK_DIR=${CMAKE_BINARY_DIR}/tests/install_package
          -P ${CMAKE_CURRENT_SOURCE_DIR}/install_check.cmake)
set_tests_properties(install_prefix install_package PROPERTIES
  RESOURCE_LOCK skyvarn_install SKIP_REGULAR_EXPRESSION "SKIPPED:" TIMEOUT 600)
