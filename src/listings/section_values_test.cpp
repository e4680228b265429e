// The section readers' shared rules: atoi-like numbers, case-folded comparison
// and the value of an element's first child node.

#include "listings/section_values.h"

#include <gtest/gtest.h>

#include <string>

#include "listings/record_builder_test_util.h"
#include "listings/section_reader.h"
#include "listings/xml_reader.h"

namespace {

using namespace record_builder;
using section_values::EqualsIgnoringAsciiCase;
using section_values::ReadDecimal;

TEST(ReadDecimal, ReadsLikeAtoiAndStopsAtTheLimits) {
  // A sign is read at most once, so "+-1" stops at the second sign with no digits and gives 0, as
  // "- 1" does at the blank.
  static const struct {
    const char* text;
    int32_t want;
  } kCases[] = {
      {"0", 0},
      {"7", 7},
      {"-1", -1},
      {"+12", 12},
      {"  \t\n\v\f\r42", 42},
      {"12abc", 12},
      {"3.9", 3},
      {"007", 7},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"1 2", 1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MAX},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},
      {"-00000000000000000000001", -1},
      {"\302\2405", 0},  // a no-break space is not a blank
  };
  // Traced: "2147483648" passes INT32_MAX on its last digit and is clamped. "-2147483648" reaches
  // the negative limit 2147483648 exactly, which is not beyond it, and negates to INT32_MIN. The
  // leading zeros of the long "-0…1" keep the value at 0, so no clamp happens before the final 1.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, ReadDecimal(c.text)) << '"' << c.text << '"';
  }
}

TEST(EqualsIgnoringAsciiCase, FoldsAsciiLettersOnly) {
  static const struct {
    const char* a;
    const char* b;
    bool equal;
  } kCases[] = {
      {"TV-PG", "tv-pg", true},
      {"beach VOLLEYBALL", "Beach volleyball", true},
      {"", "", true},
      {"Drama", "Dram", false},
      {"Dram", "Drama", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // the bytes beside the letter ranges do not fold
      {"[", "{", false},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\xa9", false},  // accented letters are not folded
      {"\xc3\xa9T\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},
  };
  // "@" and "`" differ only in the bit that separates upper- and lower-case letters, yet FoldAscii
  // maps just 'A' to 'Z', so they stay unequal. In the UTF-8 cases only the ASCII 't' and 'T'
  // fold.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.equal, EqualsIgnoringAsciiCase(c.a, c.b)) << c.a << " / " << c.b;
  }
}

// Asks for the first child node's value of every level-1 title element and
// notes what it is told: "[value]" for a value, "-" for none.
class CTitleValues : public CSectionReader {
 public:
  std::string m_seen;

 protected:
  // A nested element's OnStart also clears m_open. A title whose first child is an element
  // therefore gets "[]" from the base class and no "-" when it ends.
  int OnStart(int level, const CXmlElement& element) override {
    m_open = level == 1 && element.Is("title");
    m_told = false;
    return m_open ? 0 : kNoValue;
  }
  void OnValue(int, std::string_view value) override {
    m_seen += "[" + std::string(value) + "]";
    m_told = true;
  }
  void OnEnd(int level) override {
    // m_told is still false only when no OnValue came, as for "<title/>", whose pending request
    // End drops without a value.
    if (level == 1 && m_open && !m_told) m_seen += "-";
    if (level == 1) m_open = false;
  }

 private:
  bool m_open = false;
  bool m_told = false;
};

TEST(CSectionReader, GivesTheFirstChildNodesValueWhateverItsKind) {
  static const struct {
    const char* name;
    const char* section;
    const char* want;
  } kCases[] = {
      {"no child node: no value", "<title/><title></title>", "--"},
      {"a text, references resolved and merged", "<title>A &amp; B<b/>second</title>", "[A & B]"},
      {"an element first: empty", "<title><b>bold</b>x</title>", "[]"},
      {"a comment first", "<title><!-- c -->x</title>", "[ c ]"},
      {"CDATA first", "<title><![CDATA[<x>]]>y</title>", "[<x>]"},
      {"a processing instruction first: its data", "<title><?pi some data?>x</title>",
       "[some data]"},
      {"nested titles are not asked for", "<other><title>deep</title></other><title>top</title>",
       "[top]"},
  };
  for (const auto& c : kCases) {
    CFakeConsole console;
    CFakeDebugChannel debug;
    MyErrorReporter errors(console, debug);
    // The Xerces-C platform is set up afresh for each case. The inner block destroys the walk and
    // the stream before Terminate, since Xerces objects must not outlive it.
    xercesc::XMLPlatformUtils::Initialize();
    {
      auto reader = std::make_unique<CTitleValues>();
      // Taken before the move, because the walk owns the reader afterwards.
      CTitleValues* titles = reader.get();
      CSectionWalk walk(std::move(reader));
      CXmlStream stream(&errors);
      // Wrapped in "<s>" so that the case's titles are level-1 children of the section element.
      stream.ReadText(std::string("<s>") + c.section + "</s>", "fixture.xml", walk);
      EXPECT_EQ(titles->m_seen, c.want) << c.name;
    }
    xercesc::XMLPlatformUtils::Terminate();
    EXPECT_FALSE(errors.m_sawErrors) << c.name << ": " << console.m_out;
  }
}

}  // namespace
