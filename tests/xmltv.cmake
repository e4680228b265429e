# XMLTV: documents against XMLTV's DTD, Skyvarn's XmltvFile and the grabber.
skyvarn_test(xmltv_e2e_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xmltv_e2e_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/download_support.cpp
  LIBS skyvarn_e2e skyvarn_listings skyvarn_output)
add_dependencies(xmltv_e2e_test Skyvarn skyvarn-sim tv_grab_na_skyvarn skyvarn-test-importer)
