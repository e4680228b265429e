// The genres section: each program's genre classes as text, and the one host category
// chosen from them.

#include <cstdint>
#include <iterator>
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

constexpr std::string_view kChildren = "Children";
constexpr std::string_view kComedy = "Comedy";
constexpr std::string_view kDrama = "Drama";
constexpr std::string_view kNews = "News";
constexpr std::string_view kSeries = "Series";
constexpr std::string_view kSports = "Sports";
constexpr std::string_view kTalk = "Talk";
constexpr std::string_view kOther = "Other";

// Genre classes and their host categories, searched in order, letter case ignored.
// A class that is not here is in the category Other. The spellings are the service's.
struct CGenreRow {
  std::string_view m_class;
  std::string_view m_category;
};
constexpr CGenreRow kGenres[] = {
    {"Children", kChildren},
    {"Comedy", kComedy},
    {"Drama", kDrama},
    {"News", kNews},
    {"Series", kSeries},
    {"Sports", kSports},
    {"Talk", kTalk},
    {"Other", kOther},
    {"Adventure", kOther},
    {"Aerobics", kSports},
    {"Arm Wrestling", kSports},
    {"Auto", kSports},
    {"Auto Racing", kSports},
    {"Badminton", kSports},
    {"Baseball", kSports},
    {"Basketball", kSports},
    {"Beach Soccer", kSports},
    {"Beach volleyball", kSports},
    {"Biathlon", kSports},
    {"Bicycle", kSports},
    {"Bicycle racing", kSports},
    {"Boat", kSports},
    {"Boat racing", kSports},
    {"Bobsled", kSports},
    {"Bodybuilding", kSports},
    {"Bowling", kSports},
    {"Boxing", kSports},
    {"Bullfighting", kSports},
    {"Canoe", kSports},
    {"Children-special", kChildren},
    {"Children-talk", kChildren},
    {"Children-music", kChildren},
    {"Comedy-drama", kComedy},
    {"Crime-drama", kDrama},
    {"Crime drama", kDrama},
    {"Curling", kSports},
    {"Diving", kSports},
    {"Docudrama", kDrama},
    {"Drag racing", kSports},
    {"Excercise", kSports},
    {"Fencing", kSports},
    {"Field hockey", kSports},
    {"Figure skating", kSports},
    {"Fishing", kSports},
    {"Football", kSports},
    {"Gaelic football", kSports},
    {"Game show", kOther},
    {"Golf", kSports},
    {"Gymnastics", kSports},
    {"Handball", kSports},
    {"Historical drama", kDrama},
    {"Hockey", kSports},
    {"Hunting", kSports},
    {"Indoor soccer", kSports},
    {"Intl basketball", kSports},
    {"Intl hockey", kSports},
    {"Intl soccer", kSports},
    {"Kayaking", kSports},
    {"Lacrosse", kSports},
    {"Luge", kSports},
    {"Martial arts", kSports},
    {"Newsmagazine", kNews},
    {"Olympics", kSports},
    {"Playoff sports", kSports},
    {"Politics", kNews},
    {"Polo", kSports},
    {"Pro Wrestling", kSports},
    {"Racquet", kSports},
    {"Reality", kOther},
    {"Rodeo", kSports},
    {"Roller derby", kSports},
    {"Rowing", kSports},
    {"Rugby", kSports},
    {"Running", kSports},
    {"Sailing", kSports},
    {"Shooting", kSports},
    {"Sitcom", kComedy},
    {"Skateboarding", kSports},
    {"Skating", kSports},
    {"Skiing", kSports},
    {"Snooker", kSports},
    {"Snowboarding", kSports},
    {"Snowmobile", kSports},
    {"Soccer", kSports},
    {"Softball", kSports},
    {"Speed skating", kSports},
    {"Sports event", kSports},
    {"Sports non-event", kSports},
    {"Sports talk", kSports},
    {"Squash", kSports},
    {"Sumo wrestling", kSports},
    {"Surfing", kSports},
    {"Swimming", kSports},
    {"Table tennis", kSports},
    {"Tennis", kSports},
    {"Track/field", kSports},
    {"Triathlon", kSports},
    {"Volleyball", kSports},
    {"Watersports", kSports},
    {"Water polo", kSports},
    {"Water skiing", kSports},
    {"Weather", kNews},
    {"Weightlifting", kSports},
    {"Wrestling", kSports},
    {"Yacht racing", kSports},
};
static_assert(std::size(kGenres) == 105);

// The category of the first row naming the class; null when no row does.
const std::string_view* GenreCategory(std::string_view genreClass) {
  for (const auto& row : kGenres) {
    if (EqualsIgnoringAsciiCase(genreClass, row.m_class)) return &row.m_category;
  }
  return nullptr;
}

// The genres of one program. The category taken from the classes is the first one,
// in document order, that is not Other; it is chosen when the genre that carries it
// (or any later one) is more relevant than every genre before it. A genre without a
// relevance has the relevance of the genre before it (0 for the first).
struct CGenreChoice {
  std::string m_extended;
  std::string_view m_mapped = kOther;
  std::string_view m_chosen = kOther;
  int32_t m_best = -1;
  int32_t m_relevance = 0;

  void ReadGenre(CXmlNode& genre) {
    std::string text;
    for (auto& child : genre.m_children) {
      if (child->IsElement("class")) {
        if (!TakeFirstChildValue(*child, &text)) continue;
        if (!m_extended.empty()) m_extended += ", ";
        m_extended += text;
        const std::string_view* category = GenreCategory(text);
        if (category && m_mapped == kOther) m_mapped = *category;
      } else if (child->IsElement("relevance")) {
        if (TakeFirstChildValue(*child, &text)) m_relevance = section_values::ReadDecimal(text);
      }
    }
    if (m_relevance > m_best) {
      m_chosen = m_mapped;
      m_best = m_relevance;
    }
  }
};

}  // namespace

int CProcessData::ParseGenresDataXML(CXmlSection& section) {
  // Categories and lists of classes repeat from program to program.
  CTextPool texts;
  std::unique_ptr<CXmlNode> child;
  while (section.Next(&child)) {
    if (!child->IsElement("programGenre")) continue;
    std::string id;
    if (const std::string* value = child->Attribute("program")) id = *value;
    CGenreChoice choice;
    for (auto& genre : child->m_children) {
      if (genre->IsElement("genre")) choice.ReadGenre(*genre);
    }
    section_values::UpdateOrCreateProgram(*this, std::move(id), [&](CProgram& program) {
      program.m_category = texts.Intern(choice.m_chosen);
      program.m_extendedCategory = texts.Intern(choice.m_extended);
    });
  }
  return 0;
}
