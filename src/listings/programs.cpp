// The programs section: titles, description, dates, film and star ratings and content
// advisories of each program, looked up or created by id.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/process_data.h"
#include "listings/section_values.h"
#include "listings/xml_record.h"

using section_values::EqualsIgnoringAsciiCase;
using section_values::TakeFirstChildValue;

namespace {

// Child elements whose text is kept as it is read; all but the description take
// values that repeat from program to program, and are shared through the pool.
struct CTextElement {
  std::string_view m_name;
  CSharedText CProgram::*m_field;
  bool m_repeats;
};
constexpr CTextElement kTextElements[] = {
    {"title", &CProgram::m_title, true},
    {"subtitle", &CProgram::m_subtitle, true},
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

// Sets *code to the code of the rating's row; leaves it as it was when no row matches.
template <size_t N>
void Translate(const CRatingRow (&table)[N], std::string_view rating, CTextPool& texts,
               CSharedText* code) {
  for (const auto& row : table) {
    if (EqualsIgnoringAsciiCase(rating, row.m_rating)) {
      *code = texts.Intern(row.m_code);
      return;
    }
  }
}

void ReadAdvisories(CXmlNode& advisories, CProgram* values) {
  std::string text;
  for (auto& advisory : advisories.m_children) {
    if (!advisory->IsElement("advisory") || !TakeFirstChildValue(*advisory, &text)) continue;
    for (const auto& row : kAdvisories) {
      if (EqualsIgnoringAsciiCase(text, row.m_text)) {
        values->*row.m_flag = true;
        break;
      }
    }
  }
}

void ReadChild(CXmlNode& child, CTextPool& texts, CProgram* values) {
  if (!child.IsElement()) return;
  std::string text;
  for (const auto& element : kTextElements) {
    if (child.m_name == element.m_name) {
      if (TakeFirstChildValue(child, &text)) {
        values->*element.m_field = element.m_repeats ? texts.Intern(text) : CSharedText(text);
      }
      return;
    }
  }
  if (child.m_name == "mpaaRating") {
    if (TakeFirstChildValue(child, &text)) {
      Translate(kMpaaRatings, text, texts, &values->m_mpaaRating);
    }
  } else if (child.m_name == "starRating") {
    if (TakeFirstChildValue(child, &text)) {
      Translate(kStarRatings, text, texts, &values->m_starRating);
    }
  } else if (child.m_name == "advisories") {
    ReadAdvisories(child, values);
  }
}

// Gives the program every field of this section from values, empty ones included; the
// fields of the other sections stay.
void AssignSection(CProgram&& values, CProgram* program) {
  for (const auto& element : kTextElements) {
    program->*element.m_field = std::move(values.*element.m_field);
  }
  program->m_mpaaRating = std::move(values.m_mpaaRating);
  program->m_starRating = std::move(values.m_starRating);
  for (auto flag : kFlags) program->*flag = values.*flag;
}

}  // namespace

int CProcessData::ParseProgramsDataXML(CXmlSection& section) {
  CTextPool texts;
  std::unique_ptr<CXmlNode> child;
  while (section.Next(&child)) {
    if (!child->IsElement("program")) continue;
    std::string id;
    if (const std::string* value = child->Attribute("id")) id = *value;
    CProgram values;
    for (auto& grandchild : child->m_children) ReadChild(*grandchild, texts, &values);
    section_values::UpdateOrCreateProgram(*this, std::move(id), [&values](CProgram& program) {
      AssignSection(std::move(values), &program);
    });
  }
  return 0;
}
