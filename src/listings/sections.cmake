target_sources(skyvarn_listings PRIVATE
  section_reader.cpp
  section_values.cpp
  schedules.cpp
  programs.cpp
  production_crew.cpp
  genres.cpp)

skyvarn_test(sections_test
  SOURCES section_values_test.cpp schedules_test.cpp programs_test.cpp
    production_crew_test.cpp genres_test.cpp sections_document_test.cpp
  LIBS skyvarn_listings skyvarn_testing)
