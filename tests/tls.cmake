# HTTPS: the simulator's TLS and its command line, against certificates made at
# run time by the openssl command line.
skyvarn_test(tls_sim_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tls_sim_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tls_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp
  LIBS skyvarn_e2e skyvarn_xtvd PkgConfig::CURL)
add_dependencies(tls_sim_test skyvarn-sim)

# Skyvarn at a ServiceURL: HTTPS trusted through CURL_CA_BUNDLE, refused
# certificates, plain HTTP at the URL's port and path.
skyvarn_test(tls_e2e_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tls_e2e_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tls_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp
  LIBS skyvarn_e2e skyvarn_xtvd)
add_dependencies(tls_e2e_test Skyvarn skyvarn-sim skyvarn-test-importer)
