// The genres section: each program's category chosen from its genre classes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listings/process_data.h"
#include "listings/record_builder_test_util.h"
#include "testing/fakes.h"

namespace {

using namespace record_builder;

// One genre element's children as given to the builder; a null field leaves that child out.
struct CGenre {
  const char* genreClass;  // null: no class child
  const char* relevance;   // null: no relevance child
};

// Builds a genre element holding only the children that are present, class before relevance.
NodePtr Genre(const CGenre& g) {
  return El("genre", {}, TextElIf("class", g.genreClass), TextElIf("relevance", g.relevance));
}

// A label for failing cases, with "-" for an absent child.
std::string Describe(const std::vector<CGenre>& genres) {
  std::string name;
  for (const auto& g : genres) {
    name += std::string("[") + (g.genreClass ? g.genreClass : "-") + " " +
            (g.relevance ? g.relevance : "-") + "]";
  }
  return name.empty() ? "(no genre)" : name;
}

class GenresTest : public ::testing::Test {
 protected:
  template <typename... Kids>
  void Parse(Kids&&... kids) {
    auto section = Section("genres", std::forward<Kids>(kids)...);
    EXPECT_EQ(0, ReadSection(data, section));
  }
  // A "\n" text node goes before each genre, so text between genres is exercised too. A null
  // program leaves the attribute out, and the program id is then the empty string.
  void ParseGenres(const char* program, const std::vector<CGenre>& genres) {
    std::vector<NodePtr> kids;
    for (const auto& g : genres) {
      kids.push_back(Text("\n"));
      kids.push_back(Genre(g));
    }
    Parse(ElementOf("programGenre", AttrsIf({{"program", program}}), std::move(kids)));
  }
  // "category|extended category" of the program of that id.
  std::string Categories(const std::string& id) {
    const CProgram* program = data.FindProgram(id);
    if (!program) return "(no program " + id + ")";
    EXPECT_EQ(id, program->m_id);
    return program->m_category + "|" + program->m_extendedCategory;
  }

  CFakePlatform fake;
  CProcessData data{fake.platform};
};

// Every case is parsed into the same program EP1, and a later programGenre replaces both fields.
// The extended category is the class as written. The literal is split so the hex escape does not
// take the following d as a digit.
TEST_F(GenresTest, MapsEachClassThroughTheGenreTableIgnoringCase) {
  static const struct {
    const char* genreClass;
    const char* category;
  } kCases[] = {
      // The host categories map to themselves.
      {"Children", "Children"},
      {"Comedy", "Comedy"},
      {"Drama", "Drama"},
      {"News", "News"},
      {"Series", "Series"},
      {"Sports", "Sports"},
      {"Talk", "Talk"},
      {"Other", "Other"},
      // The first and last rows after them, and rows of every category.
      {"Adventure", "Other"},
      {"Aerobics", "Sports"},
      {"Yacht racing", "Sports"},
      {"Children-special", "Children"},
      {"Children-talk", "Children"},
      {"Children-music", "Children"},
      {"Comedy-drama", "Comedy"},
      {"Sitcom", "Comedy"},
      {"Crime-drama", "Drama"},
      {"Crime drama", "Drama"},
      {"Docudrama", "Drama"},
      {"Historical drama", "Drama"},
      {"Newsmagazine", "News"},
      {"Politics", "News"},
      {"Weather", "News"},
      {"Game show", "Other"},
      {"Reality", "Other"},
      {"Arm Wrestling", "Sports"},
      {"Canoe", "Sports"},
      {"Curling", "Sports"},
      {"Track/field", "Sports"},
      {"Sports non-event", "Sports"},
      {"Water polo", "Sports"},
      {"Watersports", "Sports"},
      {"Weightlifting", "Sports"},
      {"Wrestling", "Sports"},
      {"Excercise", "Sports"},
      // Letter case is ignored; anything else must match.
      {"beach VOLLEYBALL", "Sports"},
      {"SITCOM", "Comedy"},
      {"crime DRAMA", "Drama"},
      {"yacht Racing", "Sports"},
      {"Exercise", "Other"},
      {"Sitcom ", "Other"},
      {" Sitcom", "Other"},
      {"Crimedrama", "Other"},
      {"Cooking", "Other"},
      {"Sitcoms", "Other"},
      {"Sit", "Other"},
      {"Com\xc3\xa9"
       "dy",
       "Other"},
  };
  for (const auto& c : kCases) {
    ParseGenres("EP1", {{c.genreClass, "0"}});
    EXPECT_EQ(std::string(c.category) + "|" + c.genreClass, Categories("EP1")) << c.genreClass;
  }
}

// The category stays with the last genre whose relevance beat the best so far. It takes the first
// class that mapped to something other than Other, found in that genre or an earlier one. For
// Reality 2, Sitcom 1, Drama 3: Reality gives Other with best 2, Sitcom maps Comedy but 1 does not
// beat 2, and Drama's 3 does, so Comedy is chosen.
TEST_F(GenresTest, ChoosesTheCategoryByRelevance) {
  static const struct {
    std::vector<CGenre> genres;
    const char* categories;
  } kCases[] = {
      {{{"Sitcom", "0"}}, "Comedy|Sitcom"},
      {{{"Reality", "0"}, {"Sitcom", "1"}}, "Comedy|Reality, Sitcom"},
      {{{"Reality", "0"}, {"Sitcom", "0"}}, "Other|Reality, Sitcom"},
      {{{"Sitcom", "0"}, {"Drama", "1"}}, "Comedy|Sitcom, Drama"},
      {{{"Cooking", "0"}}, "Other|Cooking"},
      {{}, "Other|"},
      {{{"Reality", "0"}, {"Sitcom", "2"}, {"Drama", "1"}}, "Comedy|Reality, Sitcom, Drama"},
      {{{"Reality", "2"}, {"Sitcom", "1"}, {"Drama", "3"}}, "Comedy|Reality, Sitcom, Drama"},
      {{{"Reality", "5"}, {"Sitcom", "4"}}, "Other|Reality, Sitcom"},
      // No relevance: 0 for the first genre, the previous genre's for a later one.
      {{{"Sitcom", nullptr}}, "Comedy|Sitcom"},
      {{{"Reality", "0"}, {"Sitcom", nullptr}}, "Other|Reality, Sitcom"},
      {{{"Reality", "-1"}, {"Sitcom", nullptr}}, "Other|Reality, Sitcom"},
      {{{"Reality", "0"}, {"Sitcom", "3"}, {"Drama", nullptr}}, "Comedy|Reality, Sitcom, Drama"},
      // A negative relevance never beats the start.
      {{{"Sitcom", "-1"}}, "Other|Sitcom"},
      {{{"Sitcom", "-5"}, {"Drama", "-2"}}, "Other|Sitcom, Drama"},
      {{{"Sitcom", "-1"}, {"Reality", "0"}}, "Comedy|Sitcom, Reality"},
      // Relevance is read as a leading decimal number.
      {{{"Reality", "1"}, {"Sitcom", "2nd"}}, "Comedy|Reality, Sitcom"},
      {{{"Reality", "1"}, {"Sitcom", " +2"}}, "Comedy|Reality, Sitcom"},
      {{{"Reality", "1"}, {"Sitcom", "high"}}, "Other|Reality, Sitcom"},
      {{{"Reality", "1"}, {"Sitcom", "99999999999"}}, "Comedy|Reality, Sitcom"},
      // A genre without a class still counts its relevance.
      {{{"Sitcom", "0"}, {nullptr, "1"}}, "Comedy|Sitcom"},
      {{{"Reality", "0"}, {nullptr, "1"}, {"Sitcom", "1"}}, "Other|Reality, Sitcom"},
      {{{nullptr, nullptr}}, "Other|"},
  };
  // Each case replaces EP1's fields, so cases do not leak into one another.
  for (const auto& c : kCases) {
    ParseGenres("EP1", c.genres);
    EXPECT_EQ(c.categories, Categories("EP1")) << Describe(c.genres);
  }
}

// Element names are matched exactly and only at their level. In the genre with three classes, News
// is the first that maps and Sitcom is never looked up. One class of the last genre adds an empty
// text, which gives the trailing ", ". The wrong-case relevance is skipped, so the last genre
// inherits 0 and does not beat the first genre's 0.
TEST_F(GenresTest, ReadsEveryClassOfAGenreAndOnlyGenreChildrenOfProgramGenres) {
  Parse(Comment("genres"), El("ProgramGenre", {{"program", "EP1"}}, Genre({"Sitcom", "0"})),
        El("genre", {{"program", "EP1"}}, Genre({"Sitcom", "0"})),
        El("programGenre", {{"program", "EP1"}}, Text(" "),
           // Two classes in one genre, relevance first: the first that maps wins.
           El("genre", {}, TextEl("relevance", "0"), TextEl("class", "Reality"),
              TextEl("class", "News"), TextEl("class", "Sitcom")),
           El("Genre", {}, TextEl("class", "Wrong case"), TextEl("relevance", "9")),
           El("genres", {}, Genre({"Too deep", "9"})),
           El("genre", {}, El("class", {}), TextEl("Class", "Wrong case"),
              El("class", {}, El("b", {}, Text("Bold"))), TextEl("Relevance", "9"),
              El("info", {}, TextEl("class", "Deep")))));
  ASSERT_EQ(1u, data.m_programs.size());
  EXPECT_EQ("News|Reality, News, Sitcom, ", Categories("EP1"));
}

// An empty programGenre resets both fields to "Other|". The record's address and its other fields
// stay, so a program is found rather than replaced.
TEST_F(GenresTest, ALaterProgramGenreReplacesBothFieldsAndLeavesTheOthers) {
  ParseGenres("EP1", {{"Sitcom", "0"}, {"Cooking", "1"}});
  CProgram* record = data.FindProgram("EP1");
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("", record->m_title) << "a created program has only the genres filled";
  EXPECT_EQ("", record->m_actors);
  record->m_title = "Title";
  record->m_actors = "Ann Smith";
  record->m_starRating = "**";

  ParseGenres("EP1", {});
  EXPECT_EQ(record, data.FindProgram("EP1"));
  EXPECT_EQ("Other|", Categories("EP1"));
  ParseGenres("EP1", {{"Football", "0"}});
  EXPECT_EQ("Sports|Football", Categories("EP1"));
  EXPECT_EQ("Title", record->m_title);
  EXPECT_EQ("Ann Smith", record->m_actors);
  EXPECT_EQ("**", record->m_starRating);
}

// Ids are compared exactly, so ep1 is a separate program, and a missing program attribute creates
// the id "". A program the section never names keeps empty categories, and nothing is printed.
TEST_F(GenresTest, CreatesProgramsByExactIdAndLeavesProgramsWithoutGenresAlone) {
  data.m_programs.Add("EP2");
  ParseGenres("EP1", {{"Sitcom", "0"}});
  ParseGenres("ep1", {{"Drama", "0"}});
  ParseGenres(nullptr, {{"News", "0"}});
  ASSERT_EQ(4u, data.m_programs.size());
  EXPECT_EQ("Comedy|Sitcom", Categories("EP1"));
  EXPECT_EQ("Drama|Drama", Categories("ep1"));
  EXPECT_EQ("News|News", Categories(""));
  EXPECT_EQ("|", Categories("EP2"));
  EXPECT_EQ("", fake.console.m_out);
}

}  // namespace
