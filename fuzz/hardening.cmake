# The listings reply, the zipped reply and the importer's document.
skyvarn_fuzzer(listings_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/listings_fuzz.cpp skyvarn_core skyvarn_testing)
skyvarn_fuzzer(unpack_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/unpack_fuzz.cpp skyvarn_download skyvarn_testing)
skyvarn_fuzzer(import_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/import_fuzz.cpp corvana_guide skyvarn_platform skyvarn_testing)
