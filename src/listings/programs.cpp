// The programs section: titles, description, dates, film and star ratings and content
// advisories of each program, looked up or created by id.

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/section_reader.h"
#include "listings/section_values.h"

using section_values::EqualsIgnoringAsciiCase;

namespace {

// Child elements whose text is kept as it is read. Those whose values repeat from
// program to program are shared through the pool; a description or an episode
// title is stored as it is (looking up a value seen once costs more than it saves).
struct CTextElement {
  std::string_view m_name;
  CSharedText CProgram::*m_field;
  bool m_repeats;
};
constexpr CTextElement kTextElements[] = {
    {"title", &CProgram::m_title, true},
    {"subtitle", &CProgram::m_subtitle, false},
    {"description", &CProgram::m_description, false},
    {"showType", &CProgram::m_showType, true},
    {"syndicatedEpisodeNumber", &CProgram::m_syndicatedEpisodeNumber, true},
    {"originalAirDate", &CProgram::m_originalAirDate, true},
    {"runTime", &CProgram::m_runTime, true},
    {"year", &CProgram::m_year, true},
};

// A rating of the document and the code kept for it; searched in order, letter case
// ignored.
struct CRatingRow {
  std::string_view m_rating;
  std::string_view m_code;
};
constexpr CRatingRow kMpaaRatings[] = {
    {"AO", "X"},  {"G", "G"},         {"NC-17", "NC-17"}, {"NR", "PG"},
    {"PG", "PG"}, {"PG-13", "PG-13"}, {"R", "R"},         {"X", "X"},
};
constexpr CRatingRow kStarRatings[] = {
    {"+", "+"},     {"*", "*"},     {"*+", "*+"},     {"**", "**"},
    {"**+", "**+"}, {"***", "***"}, {"***+", "***+"}, {"****", "****"},
};

// The rating elements, their tables and fields, numbered after the text elements.
struct CRatingElement {
  std::string_view m_name;
  const CRatingRow* m_rows;
  size_t m_count;
  CSharedText CProgram::*m_field;
};
constexpr CRatingElement kRatingElements[] = {
    {"mpaaRating", kMpaaRatings, std::size(kMpaaRatings), &CProgram::m_mpaaRating},
    {"starRating", kStarRatings, std::size(kStarRatings), &CProgram::m_starRating},
};
constexpr int kFirstRatingField = static_cast<int>(std::size(kTextElements));
constexpr int kAdvisoryField = kFirstRatingField + static_cast<int>(std::size(kRatingElements));

// Advisory texts, searched in order, letter case ignored; the first match sets its flag.
struct CAdvisoryRow {
  std::string_view m_text;
  bool CProgram::*m_flag;
};
constexpr CAdvisoryRow kAdvisories[] = {
    {"Strong Sexual Content", &CProgram::m_sexAdvisory},
    {"Rape", &CProgram::m_sexAdvisory},
    {"Brief Nudity", &CProgram::m_nudityAdvisory},
    {"Nudity", &CProgram::m_nudityAdvisory},
    {"Graphic Language", &CProgram::m_languageAdvisory},
    {"Language", &CProgram::m_languageAdvisory},
    {"Graphic Violence", &CProgram::m_violenceAdvisory},
    {"Mild Violence", &CProgram::m_violenceAdvisory},
    {"Violence", &CProgram::m_violenceAdvisory},
};

// The flags of this section, all assigned on every program element.
constexpr bool CProgram::*kFlags[] = {
    &CProgram::m_sexAdvisory,
    &CProgram::m_nudityAdvisory,
    &CProgram::m_languageAdvisory,
    &CProgram::m_violenceAdvisory,
};

class CProgramsReader : public CSectionReader {
 public:
  explicit CProgramsReader(CListingsParse& parse) : m_parse(parse) {}

 protected:
  int OnStart(int level, const CXmlElement& element) override {
    if (level == 1) {
      m_inProgram = element.Is("program");
      m_inAdvisories = false;
      m_values = CProgram();
      m_id.clear();
      if (m_inProgram) element.Attribute("id", &m_id);
      return kNoValue;
    }
    if (!m_inProgram) return kNoValue;
    if (level == 2) {
      m_inAdvisories = element.Is("advisories");
      for (size_t i = 0; i < std::size(kTextElements); ++i) {
        if (element.Is(kTextElements[i].m_name)) return static_cast<int>(i);
      }
      for (size_t i = 0; i < std::size(kRatingElements); ++i) {
        if (element.Is(kRatingElements[i].m_name)) return kFirstRatingField + static_cast<int>(i);
      }
      return kNoValue;
    }
    if (level == 3 && m_inAdvisories && element.Is("advisory")) return kAdvisoryField;
    return kNoValue;
  }

  void OnValue(int field, std::string_view value) override {
    if (field < kFirstRatingField) {
      const CTextElement& element = kTextElements[field];
      m_values.*element.m_field =
          element.m_repeats ? m_parse.m_texts.Intern(value) : m_parse.m_model.m_texts.Store(value);
    } else if (field < kAdvisoryField) {
      // A rating outside the table leaves the field as it was.
      const CRatingElement& element = kRatingElements[field - kFirstRatingField];
      for (size_t i = 0; i < element.m_count; ++i) {
        if (EqualsIgnoringAsciiCase(value, element.m_rows[i].m_rating)) {
          m_values.*element.m_field = m_parse.m_texts.Intern(element.m_rows[i].m_code);
          break;
        }
      }
    } else {
      for (const auto& row : kAdvisories) {
        if (EqualsIgnoringAsciiCase(value, row.m_text)) {
          m_values.*row.m_flag = true;
          break;
        }
      }
    }
  }

  void OnEnd(int level) override {
    if (level == 2) m_inAdvisories = false;
    if (level != 1 || !m_inProgram) return;
    m_inProgram = false;
    // The program gets every field of this section, empty ones included; the
    // fields of the other sections stay.
    CProgram& program = section_values::ProgramFor(m_parse.m_model, m_id);
    for (const auto& element : kTextElements) {
      program.*element.m_field = std::move(m_values.*element.m_field);
    }
    for (const auto& element : kRatingElements) {
      program.*element.m_field = std::move(m_values.*element.m_field);
    }
    for (auto flag : kFlags) program.*flag = m_values.*flag;
  }

 private:
  CListingsParse& m_parse;
  bool m_inProgram = false;
  bool m_inAdvisories = false;
  std::string m_id;
  CProgram m_values;  // this section's fields of the program being read
};

}  // namespace

std::unique_ptr<CSectionReader> ProgramsReader(CListingsParse& parse) {
  return std::make_unique<CProgramsReader>(parse);
}
