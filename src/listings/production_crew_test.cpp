// The productionCrew section: the credit lists of each program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listings/process_data.h"
#include "listings/record_builder_test_util.h"
#include "testing/fakes.h"

namespace {

using namespace record_builder;

// The seven credit lists, in the order of the role table.
std::string Lists(const CProgram& p) {
  // Tags each list with one letter so that a program's whole credits compare as one string, e.g.
  // "A[Ann Smith] D[] E[] P[] G[] W[] H[]".
  return "A[" + p.m_actors + "] D[" + p.m_directors + "] E[" + p.m_executiveProducers + "] P[" +
         p.m_producers + "] G[" + p.m_guestStars + "] W[" + p.m_writers + "] H[" + p.m_hosts + "]";
}

struct CMember {
  const char* role;  // null: no such child
  const char* givenName;
  const char* surname;
};

NodePtr Member(const CMember& m) {
  // The children come in the order role, givenname, surname.
  return El("member", {}, TextElIf("role", m.role), TextElIf("givenname", m.givenName),
            TextElIf("surname", m.surname));
}

class ProductionCrewTest : public ::testing::Test {
 protected:
  template <typename... Kids>
  void Parse(Kids&&... kids) {
    // Every test wraps its elements in one productionCrew section, and ReadSection must return 0
    // for each.
    auto section = Section("productionCrew", std::forward<Kids>(kids)...);
    EXPECT_EQ(0, ReadSection(data, section));
  }
  void ParseCrew(const char* program, const std::vector<CMember>& members) {
    std::vector<NodePtr> kids;
    for (const auto& m : members) {
      // A newline text node goes before each member, as whitespace would in a real document, and
      // must not disturb the lists.
      kids.push_back(Text("\n"));
      kids.push_back(Member(m));
    }
    // A null program leaves out the attribute; the reader then files the crew under the empty id.
    Parse(ElementOf("crew", AttrsIf({{"program", program}}), std::move(kids)));
  }
  std::string ListsOf(const std::string& id) {
    const CProgram* program = data.FindProgram(id);
    // A missing program yields a readable marker instead of a crash, so the failing comparison
    // shows which id was absent.
    if (!program) return "(no program " + id + ")";
    // The record's own key must equal the id it was found by.
    EXPECT_EQ(id, program->m_id);
    return Lists(*program);
  }

  CFakePlatform fake;
  CProcessData data{fake.platform};
};

TEST_F(ProductionCrewTest, JoinsTheNamesOfEachKnownRole) {
  // Noteworthy cases: an empty given name counts as none; a given name without a surname keeps its
  // blank ("Ann "); a member with no names still adds an empty entry and its ", "; a role matches
  // only by exact spelling and case, so "Actor " and "ACTOR" are dropped.
  static const struct {
    const char* name;
    std::vector<CMember> members;
    const char* lists;
  } kCases[] = {
      {"two actors",
       {{"Actor", "Ann", "Smith"}, {"Actor", "Bob", "Jones"}},
       "A[Ann Smith, Bob Jones] D[] E[] P[] G[] W[] H[]"},
      {"surname alone",
       {{"Actor", "Ann", "Smith"}, {"Actor", "Bob", "Jones"}, {"Actor", nullptr, "Lee"}},
       "A[Ann Smith, Bob Jones, Lee] D[] E[] P[] G[] W[] H[]"},
      {"empty given name counts as none", {{"Host", "", "Lee"}}, "A[] D[] E[] P[] G[] W[] H[Lee]"},
      {"given name alone keeps its blank",
       {{"Writer", "Ann", nullptr}},
       "A[] D[] E[] P[] G[] W[Ann ] H[]"},
      {"nameless member between two",
       {{"Actor", "Ann", "Smith"}, {"Actor", nullptr, nullptr}, {"Actor", "Bob", "Jones"}},
       "A[Ann Smith, , Bob Jones] D[] E[] P[] G[] W[] H[]"},
      {"nameless member last",
       {{"Actor", "Ann", "Smith"}, {"Actor", nullptr, nullptr}},
       "A[Ann Smith, ] D[] E[] P[] G[] W[] H[]"},
      {"every role",
       {{"Actor", "A", "1"},
        {"Director", "D", "2"},
        {"Executive Producer", "E", "3"},
        {"Producer", "P", "4"},
        {"Guest Star", "G", "5"},
        {"Writer", "W", "6"},
        {"Host", "H", "7"},
        {"Producer", "P", "8"}},
       "A[A 1] D[D 2] E[E 3] P[P 4, P 8] G[G 5] W[W 6] H[H 7]"},
      {"roles compare exactly",
       {{"actor", "a", "b"},
        {"Guest star", "c", "d"},
        {"ACTOR", "e", "f"},
        {"Actor ", "g", "h"},
        {"Executive producer", "i", "j"},
        {"Narrator", "k", "l"},
        {"", "m", "n"},
        {nullptr, "o", "p"}},
       "A[] D[] E[] P[] G[] W[] H[]"},
      {"names kept as written",
       {{"Actor", " Ann ", "O'Brien & Co"}, {"Actor", "J\xc3\xbcrgen", "M"}},
       "A[ Ann  O'Brien & Co, J\xc3\xbcrgen M] D[] E[] P[] G[] W[] H[]"},
      {"no members", {}, "A[] D[] E[] P[] G[] W[] H[]"},
  };
  for (const auto& c : kCases) {
    // Every case reuses "EP1", so each crew replaces the lists of the one before, and every
    // expected string shows only its own members.
    ParseCrew("EP1", c.members);
    EXPECT_EQ(c.lists, ListsOf("EP1")) << c.name;
  }
}

// Only "crew" at level 1, "member" at level 2 and role, givenname and surname at level 3 are read,
// all matched by exact case.
TEST_F(ProductionCrewTest, ReadsOnlyMembersOfCrewElementsAndTheirNamedChildren) {
  Parse(Comment("crew"), El("Crew", {{"program", "EP1"}}, Member({"Actor", "No", "One"})),
        El("member", {}, Member({"Actor", "Not", "Crew"})),
        El("crew", {{"program", "EP1"}}, Member({"Actor", "Ann", "Smith"}),
           El("Member", {}, TextEl("role", "Actor"), TextEl("surname", "Wrong")),
           El("cast", {}, Member({"Actor", "Too", "Deep"})),
           El("member", {}, TextEl("role", "Actor"), TextEl("givenname", "First"),
              TextEl("givenname", "Second"), El("surname", {}),  // no child node: no surname
              TextEl("Surname", "Case"), El("name", {}, TextEl("surname", "Deep"))),
           El("member", {}, El("role", {}, El("b", {}, Text("Actor"))), TextEl("surname", "X")),
           El("member", {}, Comment("c"), TextEl("role", "Director"),
              El("surname", {}, Comment("not text"), Text("Lee")))));
  ASSERT_EQ(1u, data.m_programs.size());
  // Tracing the crew: Ann Smith is added; the "Member" and "cast" children are skipped; the next
  // member's second givenname replaces "First", the childless surname leaves it empty, and
  // "Surname" and the nested surname are ignored, giving "Second "; the role inside <b> matches no
  // role, so X is dropped; and the expected D[not text] shows that the surname was read from its
  // first child node, the comment, and not from "Lee".
  EXPECT_EQ("A[Ann Smith, Second ] D[not text] E[] P[] G[] W[] H[]", ListsOf("EP1"));
}

// A second crew for EP1 clears the Actor, Writer and Host lists and fills only Director, while the
// fields other sections set stay as they were.
TEST_F(ProductionCrewTest, ALaterCrewReplacesEveryListAndLeavesOtherSectionsFields) {
  ParseCrew("EP1", {{"Actor", "Ann", "Smith"}, {"Writer", nullptr, "Lee"}, {"Host", "H", "H"}});
  CProgram* record = data.FindProgram("EP1");
  ASSERT_NE(nullptr, record);
  record->m_title = "Title";
  record->m_mpaaRating = "R";
  record->m_violenceAdvisory = true;
  record->m_category = "Drama";
  record->m_extendedCategory = "Crime drama";

  ParseCrew("EP1", {{"Director", "Dee", "Rector"}});
  // The existing record is reused, not replaced by a new one.
  EXPECT_EQ(record, data.FindProgram("EP1"));
  EXPECT_EQ("A[] D[Dee Rector] E[] P[] G[] W[] H[]", ListsOf("EP1"));
  EXPECT_EQ("Title", record->m_title);
  EXPECT_EQ("R", record->m_mpaaRating);
  EXPECT_TRUE(record->m_violenceAdvisory);
  EXPECT_EQ("Drama", record->m_category);
  EXPECT_EQ("Crime drama", record->m_extendedCategory);
}

// Ids match exactly: "SH9" and "sh9" create two programs, and a crew without a program attribute
// creates a third with the empty id.
TEST_F(ProductionCrewTest, CreatesProgramsByExactIdWithOnlyTheCrewFilled) {
  ParseCrew("SH9", {{"Actor", "Ann", "Smith"}});
  ParseCrew("sh9", {{"Actor", "Bob", "Jones"}});
  ParseCrew(nullptr, {{"Host", nullptr, "Nobody"}});
  ASSERT_EQ(3u, data.m_programs.size());
  EXPECT_EQ("A[Ann Smith] D[] E[] P[] G[] W[] H[]", ListsOf("SH9"));
  EXPECT_EQ("A[Bob Jones] D[] E[] P[] G[] W[] H[]", ListsOf("sh9"));
  EXPECT_EQ("A[] D[] E[] P[] G[] W[] H[Nobody]", ListsOf(""));
  const CProgram& created = *data.FindProgram("SH9");
  // A program created by a crew has only its credit lists filled.
  EXPECT_EQ("", created.m_title);
  EXPECT_EQ("", created.m_mpaaRating);
  EXPECT_EQ("", created.m_category);
  EXPECT_FALSE(created.m_sexAdvisory || created.m_nudityAdvisory || created.m_languageAdvisory ||
               created.m_violenceAdvisory);
  // Creating programs prints nothing.
  EXPECT_EQ("", fake.console.m_out);
}

}  // namespace
