# HTTPS: the simulator's TLS and its command line, against certificates made at
# run time by the openssl command line.
skyvarn_test(tls_sim_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tls_sim_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tls_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp
  LIBS skyvarn_e2e skyvarn_xtvd PkgConfig::CURL)
add_dependencies(tls_sim_test skyvarn-sim)

