// The genres section: each program's genre classes as text, and the one host category
// chosen from them.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listings/section_reader.h"
#include "listings/section_values.h"

using section_values::EqualsIgnoringAsciiCase;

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
  // Each genre's classes and relevance, for the order by relevance.
  std::string m_classes;
  std::vector<std::pair<int32_t, std::string>> m_ranked;

  void Class(std::string_view text) {
    if (!m_extended.empty()) m_extended += ", ";
    m_extended += text;
    if (!m_classes.empty()) m_classes += ", ";
    m_classes += text;
    // Once a class has given a category, the later ones are not looked up.
    if (m_mapped == kOther) {
      if (const std::string_view* category = GenreCategory(text)) m_mapped = *category;
    }
  }
  void Relevance(std::string_view text) { m_relevance = section_values::ReadDecimal(text); }
  void EndGenre() {
    if (m_relevance > m_best) {
      m_chosen = m_mapped;
      m_best = m_relevance;
    }
    if (!m_classes.empty()) m_ranked.emplace_back(m_relevance, std::move(m_classes));
    m_classes.clear();
  }
  // The classes, lowest relevance (the most relevant) first; equal ones in
  // document order.
  std::string ByRelevance() {
    std::stable_sort(m_ranked.begin(), m_ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string joined;
    for (const auto& [relevance, classes] : m_ranked) {
      if (!joined.empty()) joined += ", ";
      joined += classes;
    }
    return joined;
  }
};

enum { kClassField, kRelevanceField };

class CGenresReader : public CSectionReader {
 public:
  explicit CGenresReader(CListingsParse& parse) : m_parse(parse) {}

 protected:
  int OnStart(int level, const CXmlElement& element) override {
    if (level == 1) {
      m_inProgramGenre = element.Is("programGenre");
      m_inGenre = false;
      m_id.clear();
      m_choice = CGenreChoice();
      if (m_inProgramGenre) element.Attribute("program", &m_id);
    } else if (level == 2 && m_inProgramGenre) {
      m_inGenre = element.Is("genre");
    } else if (level == 3 && m_inGenre) {
      if (element.Is("class")) return kClassField;
      if (element.Is("relevance")) return kRelevanceField;
    }
    return kNoValue;
  }
  void OnValue(int field, std::string_view value) override {
    if (field == kClassField) {
      m_choice.Class(value);
    } else {
      m_choice.Relevance(value);
    }
  }
  void OnEnd(int level) override {
    if (level == 2 && m_inGenre) {
      m_inGenre = false;
      m_choice.EndGenre();
    } else if (level == 1 && m_inProgramGenre) {
      m_inProgramGenre = false;
      // Categories and lists of classes repeat from program to program.
      CProgram& program = section_values::ProgramFor(m_parse.m_model, m_id);
      program.m_category = m_parse.m_texts.Intern(m_choice.m_chosen);
      program.m_extendedCategory = m_parse.m_texts.Intern(m_choice.m_extended);
      program.m_genres = m_parse.m_texts.Intern(m_choice.ByRelevance());
    }
  }

 private:
  CListingsParse& m_parse;
  bool m_inProgramGenre = false;
  bool m_inGenre = false;
  std::string m_id;
  CGenreChoice m_choice;
};

}  // namespace

std::unique_ptr<CSectionReader> GenresReader(CListingsParse& parse) {
  return std::make_unique<CGenresReader>(parse);
}
