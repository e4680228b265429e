# Hardening: faults injected into complete runs, hostile replies, and a soak of
# many runs, all against the simulator with the real importer and guide databases.
add_library(skyvarn_hardening STATIC ${CMAKE_CURRENT_SOURCE_DIR}/hardening_support.cpp
                                     ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp)
target_link_libraries(skyvarn_hardening PUBLIC skyvarn_e2e corvana_guide PkgConfig::SQLITE)

foreach(group faults hostile soak)
  skyvarn_test(hardening_${group}_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hardening_${group}_test.cpp
    LIBS skyvarn_hardening skyvarn_xtvd z)
  add_dependencies(hardening_${group}_test Skyvarn skyvarn-sim corvana-importer)
endforeach()
# The long forms (scripts/soak) set SKYVARN_SOAK_RUNS and SKYVARN_HARDENING_FULL.
set_tests_properties(hardening_soak_test hardening_hostile_test PROPERTIES TIMEOUT 1800)
