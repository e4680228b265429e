// The programs section: texts, ratings and advisories of each program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listings/process_data.h"
#include "listings/record_builder_test_util.h"
#include "testing/fakes.h"

namespace {

using namespace record_builder;

// The fields that the programs section fills, in declaration order.
std::string ProgramFields(const CProgram& p) {
  // Joins the id and ten section fields with "|", then appends one letter per advisory flag, "-"
  // when the flag is off, so an id-only program EP1 reads "EP1|||||||||||----".
  return p.m_id + "|" + p.m_title + "|" + p.m_subtitle + "|" + p.m_description + "|" +
         p.m_showType + "|" + p.m_syndicatedEpisodeNumber + "|" + p.m_originalAirDate + "|" +
         p.m_mpaaRating + "|" + p.m_starRating + "|" + p.m_runTime + "|" + p.m_year + "|" +
         (p.m_sexAdvisory ? "S" : "-") + (p.m_nudityAdvisory ? "N" : "-") +
         (p.m_languageAdvisory ? "L" : "-") + (p.m_violenceAdvisory ? "V" : "-");
}

// The last four characters of ProgramFields are the flag letters, so "...|2005|--L-" yields
// "--L-".
std::string Flags(const CProgram& p) {
  return ProgramFields(p).substr(ProgramFields(p).size() - 4);
}

// Every Parse of one test reads into the same data, so a later Parse of an id updates the record
// an earlier Parse made; the table-driven tests rely on this when they reuse EP1.
class ProgramsTest : public ::testing::Test {
 protected:
  template <typename... Kids>
  void Parse(Kids&&... kids) {
    auto section = Section("programs", std::forward<Kids>(kids)...);
    // EXPECT rather than ASSERT, so a parse error is reported and the checks on data still run;
    // ReadSection gives 0 only when the stream raised no error.
    EXPECT_EQ(0, ReadSection(data, section));
  }
  const CProgram& Program(const std::string& id) {
    const CProgram* program = data.FindProgram(id);
    // On a missing id the failure is recorded and a static empty program is returned, so the
    // caller's field checks still run and fail instead of dereferencing null.
    if (!program) {
      ADD_FAILURE() << "no program " << id;
      static const CProgram kNone;
      return kNone;
    }
    // Also checks that the record kept the id it was found under.
    EXPECT_EQ(id, program->m_id);
    return *program;
  }

  // fake is declared first because members are built in declaration order and data is constructed
  // from fake.platform.
  CFakePlatform fake;
  CProcessData data{fake.platform};
};

TEST_F(ProgramsTest, ReadsEveryTextElementAsWritten) {
  // Only the lower-case program element at level 1 counts: the stray text, the comment, "Program"
  // and "schedule" are skipped, so exactly one record results. Text escapes &, <, > and quotes, so
  // the reader gets them back as written, trailing space included.
  Parse(Text("\n"), Comment("programs"),
        El("program", {{"id", "EP0001"}}, Text("\n  "), TextEl("title", "Tom & Jerry "),
           TextEl("subtitle", " \"Pilot\""), TextEl("description", "Caf\xc3\xa9 <night>"),
           TextEl("showType", "Series"), TextEl("syndicatedEpisodeNumber", "101"),
           TextEl("originalAirDate", "2005-09-16"), TextEl("mpaaRating", "R"),
           TextEl("starRating", "**+"), TextEl("runTime", "PT01H30M"), TextEl("year", "2005"),
           El("advisories", {}, TextEl("advisory", "Language"))),
        El("Program", {{"id", "case"}}, TextEl("title", "not a program")),
        El("schedule", {{"id", "other"}}));

  ASSERT_EQ(1u, data.m_programs.size());
  EXPECT_EQ(
      "EP0001|Tom & Jerry | \"Pilot\"|Caf\xc3\xa9 <night>|Series|101|2005-09-16|R|**+|PT01H30M|"
      "2005|--L-",
      ProgramFields(Program("EP0001")));
  // The section prints nothing to the console when the input is well formed.
  EXPECT_EQ("", fake.console.m_out);
}

TEST_F(ProgramsTest, ChildrenWithoutTextOtherNamesAndRepeatsFollowTheReadingRules) {
  Parse(El("program", {{"id", "EP1"}}, El("title", {}),                // no child node: stays empty
           TextEl("subtitle", "first"), TextEl("subtitle", "second"),  // a repeat overwrites
           El("description", {}, El("p", {}, Text("nested"))),         // an element first: empty
           TextEl("Title", "wrong case"), TextEl("ShowType", "wrong case"),
           El("details", {}, TextEl("year", "nested too deep"),
              El("advisories", {}, TextEl("advisory", "Nudity"))),
           TextEl("advisory", "Violence"),  // outside advisories
           El("advisories", {}, TextEl("Advisory", "Rape"),
              El("advisory", {}, El("b", {}, Text("Rape"))),  // first child an element: empty
              El("advisory", {}), El("group", {}, TextEl("advisory", "Graphic Language")))));
  // Every advisory is ignored here: names differ in case, sit at the wrong level (inside details
  // or group), lie outside advisories, or have an element as their first child. The flags
  // therefore stay "----".
  EXPECT_EQ("EP1||second|||||||||----", ProgramFields(Program("EP1")));
}

TEST_F(ProgramsTest, TranslatesMpaaAndStarRatingsThroughTheirTables) {
  static const struct {
    const char* element;
    const char* first;   // null: no element
    const char* second;  // null: no second element
    const char* want;
  } kCases[] = {
      {"mpaaRating", "AO", nullptr, "X"},
      {"mpaaRating", "G", nullptr, "G"},
      {"mpaaRating", "NC-17", nullptr, "NC-17"},
      {"mpaaRating", "NR", nullptr, "PG"},
      {"mpaaRating", "PG", nullptr, "PG"},
      {"mpaaRating", "PG-13", nullptr, "PG-13"},
      {"mpaaRating", "R", nullptr, "R"},
      {"mpaaRating", "X", nullptr, "X"},
      {"mpaaRating", "pg-13", nullptr, "PG-13"},
      {"mpaaRating", "nr", nullptr, "PG"},
      {"mpaaRating", "ao", nullptr, "X"},
      {"mpaaRating", "nc-17", nullptr, "NC-17"},
      {"mpaaRating", "PG13", nullptr, ""},
      {"mpaaRating", "R ", nullptr, ""},
      {"mpaaRating", "", nullptr, ""},
      {"mpaaRating", "TV-PG", nullptr, ""},
      {"mpaaRating", nullptr, nullptr, ""},
      // A second rating replaces the first only when it is in the table.
      {"mpaaRating", "R", "unrated", "R"},
      {"mpaaRating", "R", "ao", "X"},
      {"mpaaRating", "unrated", "G", "G"},
      {"starRating", "+", nullptr, "+"},
      {"starRating", "*", nullptr, "*"},
      {"starRating", "*+", nullptr, "*+"},
      {"starRating", "**", nullptr, "**"},
      {"starRating", "**+", nullptr, "**+"},
      {"starRating", "***", nullptr, "***"},
      {"starRating", "***+", nullptr, "***+"},
      {"starRating", "****", nullptr, "****"},
      {"starRating", "3.5", nullptr, ""},
      {"starRating", "*****", nullptr, ""},
      {"starRating", "****+", nullptr, ""},
      {"starRating", " *", nullptr, ""},
      {"starRating", "+*", nullptr, ""},
      {"starRating", "", nullptr, ""},
      {"starRating", nullptr, nullptr, ""},
      {"starRating", "**", "5 stars", "**"},
      {"starRating", "**", "+", "+"},
  };
  // Each case parses EP1 afresh, and the section reassigns every one of its fields at the end of a
  // program, so a case never sees the previous case's rating. Within one program an unknown second
  // rating leaves the first: "R" then "unrated" stays "R".
  for (const auto& c : kCases) {
    Parse(El("program", {{"id", "EP1"}}, TextElIf(c.element, c.first),
             TextElIf(c.element, c.second)));
    const CProgram& program = Program("EP1");
    const CSharedText& got =
        std::string(c.element) == "mpaaRating" ? program.m_mpaaRating : program.m_starRating;
    EXPECT_EQ(c.want, got) << c.element << " " << (c.first ? c.first : "(absent)") << " / "
                           << (c.second ? c.second : "(absent)");
    // The other rating must be empty; this holds only because each parse replaces the earlier
    // case's value with the fresh empty one.
    EXPECT_TRUE(
        (std::string(c.element) == "mpaaRating" ? program.m_starRating : program.m_mpaaRating)
            .empty());
  }
}

TEST_F(ProgramsTest, AdvisoriesSetTheirFlagsThroughTheTable) {
  static const struct {
    std::vector<const char*> advisories;
    // The letters follow ProgramFields: S sex, N nudity, L language, V violence.
    const char* flags;  // sex, nudity, language, violence
  } kCases[] = {
      {{"Strong Sexual Content"}, "S---"},
      {{"Rape"}, "S---"},
      {{"Brief Nudity"}, "-N--"},
      {{"Nudity"}, "-N--"},
      {{"Graphic Language"}, "--L-"},
      {{"Language"}, "--L-"},
      {{"Graphic Violence"}, "---V"},
      {{"Mild Violence"}, "---V"},
      {{"Violence"}, "---V"},
      {{"language"}, "--L-"},
      {{"STRONG SEXUAL CONTENT"}, "S---"},
      {{"Mild Violence", "Brief Nudity"}, "-N-V"},
      {{"Adult Situations"}, "----"},
      {{"Violence "}, "----"},
      {{"Violent"}, "----"},
      {{""}, "----"},
      {{}, "----"},
      {{"Rape", "Nudity", "Language", "Violence"}, "SNLV"},
      {{"Language", "Language", "Cooking"}, "--L-"},
  };
  for (const auto& c : kCases) {
    std::vector<NodePtr> advisories;
    for (const char* text : c.advisories) advisories.push_back(TextEl("advisory", text));
    // With no advisory texts, ElementOf writes <advisories/>, so the empty case has no children at
    // all.
    Parse(El("program", {{"id", "EP1"}}, ElementOf("advisories", {}, std::move(advisories))));
    std::string name;
    // Builds a failure label such as "[Language][Language][Cooking]".
    for (const char* text : c.advisories) name += std::string("[") + text + "]";
    EXPECT_EQ(c.flags, Flags(Program("EP1"))) << name;
  }
}

TEST_F(ProgramsTest, AdvisoriesAccumulateOverSeveralAdvisoriesElements) {
  // The end of the first advisories turns advisory reading off, and the second advisories turns it
  // back on. Matches only set flags to true within a program, so Rape gives S and Graphic Violence
  // gives V.
  Parse(El("program", {{"id", "EP1"}}, El("advisories", {}, TextEl("advisory", "Rape")),
           TextEl("title", "T"), El("advisories", {}, TextEl("advisory", "Graphic Violence"))));
  EXPECT_EQ("S--V", Flags(Program("EP1")));
}

TEST_F(ProgramsTest, ALaterProgramReplacesEveryFieldOfTheSectionAndKeepsTheOthers) {
  // A record that the crew and genres sections created first.
  CProgram* earlier = data.m_programs.Add("EP1").first;
  earlier->m_actors = "Ann Smith";
  earlier->m_writers = "Lee";
  earlier->m_category = "Comedy";
  earlier->m_extendedCategory = "Sitcom";
  // The pointer stays valid because no further Add happens; CRecordMap may move records on later
  // additions.
  const CProgram* record = earlier;

  Parse(El("program", {{"id", "EP1"}}, TextEl("title", "First"), TextEl("subtitle", "Sub"),
           TextEl("description", "D"), TextEl("showType", "Series"),
           TextEl("syndicatedEpisodeNumber", "7"), TextEl("originalAirDate", "2005-01-01"),
           TextEl("mpaaRating", "G"), TextEl("starRating", "*"), TextEl("runTime", "PT00H30M"),
           TextEl("year", "1999"),
           El("advisories", {}, TextEl("advisory", "Rape"), TextEl("advisory", "Nudity"),
              TextEl("advisory", "Language"), TextEl("advisory", "Violence"))));
  EXPECT_EQ("EP1|First|Sub|D|Series|7|2005-01-01|G|*|PT00H30M|1999|SNLV",
            ProgramFields(Program("EP1")));

  // The same id again, with only a title: every other field of the section empties.
  Parse(El("program", {{"id", "EP1"}}, TextEl("title", "Second")));
  ASSERT_EQ(1u, data.m_programs.size());
  EXPECT_EQ(record, data.FindProgram("EP1")) << "the record is updated in place";
  // The second parse starts from a freshly reset set of values and copies every field of the
  // section, so the fields it omits become empty and all flags clear.
  EXPECT_EQ("EP1|Second||||||||||----", ProgramFields(Program("EP1")));
  // Fields outside the section are not touched by the copy.
  EXPECT_EQ("Ann Smith", record->m_actors);
  EXPECT_EQ("Lee", record->m_writers);
  EXPECT_EQ("Comedy", record->m_category);
  EXPECT_EQ("Sitcom", record->m_extendedCategory);
}

TEST_F(ProgramsTest, IdsCompareExactlyAndAMissingIdIsTheEmptyId) {
  // The last two programs have no "id" attribute, so both are stored under the empty id and the
  // later title wins, which leaves four records.
  Parse(El("program", {{"id", "EP1"}}, TextEl("title", "upper")),
        El("program", {{"id", "ep1"}}, TextEl("title", "lower")),
        El("program", {{"id", "EP1 "}}, TextEl("title", "blank")),
        El("program", {}, TextEl("title", "no id")),
        El("program", {{"ID", "EP1"}}, TextEl("title", "id in capitals is no id")));
  ASSERT_EQ(4u, data.m_programs.size());
  EXPECT_EQ("upper", Program("EP1").m_title);
  EXPECT_EQ("lower", Program("ep1").m_title);
  EXPECT_EQ("blank", Program("EP1 ").m_title);
  EXPECT_EQ("id in capitals is no id", Program("").m_title);
  // Each record is found again at its own address, so the index agrees with the array for every
  // id.
  for (const CProgram& program : data.m_programs) {
    EXPECT_EQ(&program, data.FindProgram(program.m_id));
  }
  // A record this section made alone leaves the other sections' fields empty.
  EXPECT_TRUE(Program("EP1").m_actors.empty());
  EXPECT_TRUE(Program("EP1").m_category.empty());
}

}  // namespace
