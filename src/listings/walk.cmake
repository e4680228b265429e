# The listings document read as a stream and walked, and the messages, stations and
# lineups sections.
target_sources(skyvarn_listings PRIVATE
  document_walk.cpp
  xml_reader.cpp
  xerces_setup.cpp
  my_error_reporter.cpp
  messages.cpp
  stations.cpp
  lineups.cpp
  channel_line_check.cpp)

skyvarn_test(walk_test
  SOURCES xml_reader_test.cpp document_walk_test.cpp stations_lineups_test.cpp
    channel_line_check_test.cpp
  LIBS skyvarn_listings skyvarn_testing)
