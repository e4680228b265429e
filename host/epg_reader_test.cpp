// The XML parser as the import has it read EPG documents: which documents it
// takes as well-formed, how it decodes what they hold (whatever the encoding
// they declare), and documents longer than the slices it is handed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/epg_import.h"
#include "host/guide_database.h"
#include "host/host_test_support.h"
#include "testing/fakes.h"

namespace {

// Each byte becomes the UTF-16 unit of the same value, so a byte string reads as ISO-8859-1; for
// example "\xe9" becomes U+00E9, which the guide stores as the UTF-8 "\xC3\xA9".
std::u16string Widen(const std::string& latin1) {
  std::u16string wide;
  for (unsigned char c : latin1) wide.push_back(c);
  return wide;
}

const char kHead[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

class EpgReaderTest : public ::testing::Test {
 protected:
  // Makes a subdirectory of the test's temporary directory and a guide database in it. It returns
  // the directory, which is what ImportEpgDocument takes. A failed creation is reported with its
  // text, but the test goes on.
  std::string NewDatabase(const std::string& name) {
    std::string dir = m_dir.path() + "/" + name;
    mkdir(dir.c_str(), 0700);
    std::string err;
    EXPECT_TRUE(CreateGuideDatabase(dir, &err)) << err;
    return dir;
  }

  // The import's answer without its "Guide database <path>: " head.
  static std::string Reason(const std::string& db, std::u16string_view doc) {
    // Waits one second for another writer, instead of the default 60000 ms.
    std::string answer = ImportEpgDocument(db, doc, 1000);
    const std::string head = "Guide database " + GuideFilePath(db) + ": ";
    // An answer that lacks the head, such as the "" of a success, comes back whole.
    return answer.compare(0, head.size(), head) == 0 ? answer.substr(head.size()) : answer;
  }

  CTempDir m_dir;
};

// The document with each element <a> named corvanaEPG.
std::u16string Rooted(std::u16string doc) {
  static const std::u16string kRoot = u"corvanaEPG";
  for (size_t at = 0; (at = doc.find(u"<a", at)) != std::u16string::npos; at += 2) {
    const char16_t next = at + 2 < doc.size() ? doc[at + 2] : u'x';
    if (next == u' ' || next == u'>' || next == u'/' || next == u'\n' || next == u'\t') {
      doc.replace(at + 1, 1, kRoot);
    }
  }
  // Only the exact end tag "</a>" matches, so "</A.b-c_9  >" stays. The 'a' at at+2 becomes
  // corvanaEPG.
  for (size_t at = 0; (at = doc.find(u"</a>", at)) != std::u16string::npos; at += 2) {
    doc.replace(at + 2, 1, kRoot);
  }
  return doc;
}

// Documents whose root is <a> renamed corvanaEPG: the parser takes each that is
// well-formed, and the import refuses it for having no Provider; any other the
// parser refuses with its place in the document.
TEST_F(EpgReaderTest, TakesExactlyTheWellFormedDocuments) {
  enum Verdict { kMalformed, kWellFormed };
  static const struct {
    const char* name;
    std::u16string doc;
    Verdict verdict;
  } kCases[] = {
      {"bare root", u"<a/>", kWellFormed},
      {"declaration variants", u"<?xml version='1.0'?><a></a>", kWellFormed},
      {"declaration with blanks",
       u"<?xml  version = \"1.0\"\tencoding = 'UTF-16' ?>\r\n<a/>\n", kWellFormed},
      {"predefined entities and references in values",
       u"<a v=\"&lt;&gt;&amp;&apos;&quot;&#65;&#x41;&#x4e2D;&#x1F600;&#0065;\"/>", kWellFormed},
      {"blanks in values",
       u"<a v=\"1\t2\n3\r4\r\n5  6\" w=\"&#9;&#10;&#13;&#x20;\" x='\"q\"' y=\"'>]]>'\"/>",
       kWellFormed},
      {"empty values", u"<a v=\"\" w=''/>", kWellFormed},
      {"CR before a reference", u"<a>x\r&amp;\r\n&#13;</a>", kWellFormed},
      {"references in text",
       u"<a>&lt;b&gt; &amp; &apos;&quot; &#x10FFFF; &#xE000; &#xFFFD; &#160;</a>", kWellFormed},
      {"nested and empty elements", u"<a><b x=\"1\"><c/>t<d></d>u</b>\n<b/></a>", kWellFormed},
      {"XML 1.1", u"<?xml version=\"1.1\"?><a/>", kWellFormed},
      {"other encoding name", u"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a/>", kWellFormed},
      {"line ends in text", u"<a>1\r\n2\r3\n4\r</a>", kWellFormed},
      {"brackets and quotes in text", u"<a>]] ] > ]> \"'</a>", kWellFormed},
      {"wide characters", u"<a v=\"\u4e2d\u00ff\">\u4e2d\uFFFD\uE000</a>", kWellFormed},
      {"names", u"<a><A.b-c_9 _z=\"2\" X=\"3\"><_/></A.b-c_9  ></a>", kWellFormed},
      {"blanks in tags", u"<a\n x\t=\r\n\"1\"\ny = '2'\r/>", kWellFormed},
      {"blanks after the root", u"<a/>\n\t \r\n", kWellFormed},
      {"comment", u"<a><!-- c --></a>", kWellFormed},
      {"processing instruction", u"<a><?p x?></a>", kWellFormed},
      {"CDATA section", u"<a><![CDATA[x]]></a>", kWellFormed},
      {"comment before the root", u"<!-- c --><a/>", kWellFormed},
      {"standalone", u"<?xml version=\"1.0\" standalone=\"yes\"?><a/>", kWellFormed},
      {"name past ASCII", u"<a><b\u00e9/></a>", kWellFormed},
      {"attribute name past ASCII", u"<a \u00e9=\"1\"/>", kWellFormed},
      {"two colons in a name", u"<a><a:b:c/></a>", kWellFormed},
      {"prefix never declared", u"<a x:y=\"1\"><x:b/></a>", kWellFormed},
      {"prefix declared twice", u"<a xmlns:x=\"u\" xmlns:x=\"v\"/>", kMalformed},
      {"C1 control", u"<a>\u0085</a>", kWellFormed},
      {"reference to a C1 control", u"<a>&#133;</a>", kWellFormed},
      {"surrogate pair", u"<a>\U0001F600</a>", kWellFormed},
      {"long reference", u"<a>&#00000065;</a>", kWellFormed},
      {"byte order mark", u"\uFEFF<a/>", kWellFormed},
      {"empty", u"", kMalformed},
      {"blanks only", u" \n", kMalformed},
      {"not closed", u"<a><b></b>", kMalformed},
      {"cut in a tag", u"<a><b x=\"1\"", kMalformed},
      {"cut in a value", u"<a x=\"1", kMalformed},
      {"cut in a reference", u"<a>&am", kMalformed},
      {"wrong end tag", u"<a><b></c></a>", kMalformed},
      {"end tag without start", u"<a></a></a>", kMalformed},
      {"attribute twice", u"<a x=\"1\" y=\"2\" x=\"3\"/>", kMalformed},
      {"'<' in a value", u"<a x=\"<\"/>", kMalformed},
      {"attributes not apart", u"<a x=\"1\"y=\"2\"/>", kMalformed},
      {"value without quotes", u"<a x=1/>", kMalformed},
      {"attribute without value", u"<a x/>", kMalformed},
      {"undeclared entity", u"<a>&nbsp;</a>", kMalformed},
      {"entity without ';'", u"<a>&amp </a>", kMalformed},
      {"empty reference", u"<a>&#;</a>", kMalformed},
      {"reference to NUL", u"<a>&#0;</a>", kMalformed},
      {"reference to a control", u"<a x=\"&#1;\"/>", kMalformed},
      {"reference to a surrogate", u"<a>&#xD800;</a>", kMalformed},
      {"reference past Unicode", u"<a>&#x110000;</a>", kMalformed},
      {"reference to U+FFFE", u"<a>&#xFFFE;</a>", kMalformed},
      {"upper-case X in a reference", u"<a>&#X41;</a>", kMalformed},
      {"']]>' in text", u"<a>x]]>y</a>", kMalformed},
      {"text after the root", u"<a/>x", kMalformed},
      {"second root", u"<a/><b/>", kMalformed},
      {"text before the root", u"x<a/>", kMalformed},
      {"control character", u"<a>\u0001</a>", kMalformed},
      {"NUL", std::u16string(u"<a>", 3) + u'\0' + u"</a>", kMalformed},
      {"U+FFFE", u"<a>\uFFFE</a>", kMalformed},
      {"lone high surrogate", std::u16string(u"<a>") + char16_t(0xD800) + u"</a>", kMalformed},
      {"lone low surrogate", std::u16string(u"<a>") + char16_t(0xDC00) + u"</a>", kMalformed},
      {"high surrogate at the end", std::u16string(u"<a/>") + char16_t(0xD800), kMalformed},
      {"blank before the declaration", u" <?xml version=\"1.0\"?><a/>", kMalformed},
      {"name starting with a digit", u"<a><1a/></a>", kMalformed},
      {"name starting with '-'", u"<a -x=\"1\"/>", kMalformed},
  };
  // One database serves every case: each import here fails, and a failed import leaves the
  // database exactly as before.
  const std::string db = NewDatabase("db");
  for (const auto& c : kCases) {
    const std::string reason = Reason(db, Rooted(c.doc));
    if (c.verdict == kWellFormed) {
      // A well-formed document gets through the whole parse and fails only in Finish, at the
      // Provider check.
      EXPECT_EQ("document has no Provider", reason) << c.name;
    } else {
      // 14 is the length of "document line ". Without "Provider", the text shows that the parse
      // stopped at the parser's own error and never reached the Provider check.
      EXPECT_EQ("document line ", reason.substr(0, 14)) << c.name << ": " << reason;
      EXPECT_EQ(std::string::npos, reason.find("Provider")) << c.name << ": " << reason;
    }
    // The reason must be one line even when the parser's message carries line ends.
    EXPECT_EQ(std::string::npos, reason.find('\n')) << c.name;
  }
}

// What the document holds is stored decoded: references, the blanks of
// attribute values, line ends, the ISO-8859-1 characters the document was read
// as; fields the guide does not keep, comments and elements inside a
// description change nothing else.
TEST_F(EpgReaderTest, StoresTheDecodedText) {
  // The text is bytes read as ISO-8859-1 through Widen, and references are decoded once. For
  // example, &#7885; is stored as E1 BB 8D, and "W&amp;B&#38;&amp;#38;" is stored as "W&B&&#38;",
  // not decoded a second time. In attribute values each tab and each line end becomes a space
  // ("t\tab\r\nn" gives "t ab n"). In text, CR LF becomes LF, and tabs, CDATA and blanks-only
  // descriptions are kept as they are.
  const std::string good = EpgDocument(
      2, {{"A", "WA", 1}, {"B", "W&amp;B&#38;&amp;#38;", 2}},
      {{"A", "2005-09-16T00:00:00", "2005-09-16T01:00:00", "Caf\xe9 &#7885; &#x1F600;",
        " Repeat=\"true\"", "Line 1\r\nLine 2 &lt;b&gt;\tx &amp; y"},
       {"B", "2005-09-16T00:00:00", "2005-09-16T00:30:00", "t\tab\r\nn", " HDTV=\"TRUE\"",
        "<![CDATA[<c>]]>"},
       {"A", "2005-09-16T01:00:00", "2005-09-16T02:00:00", "", "", "  "}});
  // The dump lists the shows of channel A before channel B, which is not the document's order.
  const std::string want =
      "2|A|2005-09-16T00:00:00|2005-09-16T01:00:00|Caf\xC3\xA9 \xE1\xBB\x8D \xF0\x9F\x98\x80|-||"
      "-|-|-|0|-|-|-|0|0|0|0|1|Line 1\nLine 2 <b>\tx & y\n"
      "2|A|2005-09-16T01:00:00|2005-09-16T02:00:00||-||-|-|-|0|-|-|-|0|0|0|0|0|  \n"
      "2|B|2005-09-16T00:00:00|2005-09-16T00:30:00|t ab n|-||-|-|-|1|-|-|-|0|0|0|0|0|<c>\n";
  const std::string db = NewDatabase("good");
  ASSERT_EQ("", ImportEpgDocument(db, Widen(good), 1000));
  EXPECT_EQ(want, DumpShows(db));
  EXPECT_EQ("2|A|WA|integer|7|7|1|Digital|NET\n2|B|W&B&&#38;|integer|7|7|2|Digital|NET\n",
            DumpChannels(db));
  EXPECT_EQ("2|Zap2it DataDirect|Digital|urn:corvana:epg|2|0105-02-03T18:54:50\n",
            DumpProviders(db));

  std::string nested = good;
  // The text inside the nested element is not stored: the description still matches want.
  nested.replace(nested.find("Line 1"), 6, "<b>bold</b>Line 1");
  std::string unknown = good;
  // Names that differ from known ones only by case, by one letter, by a trailing letter or by a
  // prefix (x:Title) count as unknown, so they change nothing.
  unknown.replace(unknown.find(" Repeat="), 1,
                  " Other=\"1\" Zzz=\"&#x1F600;\" title=\"x\" Titles=\"x\" Sexy=\"x\""
                  " EndTimes=\"2005-09-16T09:00:00\" Ep1sode=\"x\" Credit=\"x\" Nudit=\"true\""
                  " Repeats=\"false\" HDTv=\"x\" TVRatinG=\"x\" StarRatin=\"x\" x:Title=\"x\" ");
  std::string commented = good;
  // Placed just inside the Provider's end tag, after the last show.
  commented.insert(commented.find("  </Provider>"), "<!-- a comment --><?pi x?>");
  static const struct {
    const char* name;
    std::string doc;
  } kSame[] = {
      {"element inside a description", nested},
      {"attributes the guide does not keep", unknown},
      {"comment and processing instruction", commented},
  };
  for (const auto& c : kSame) {
    // Each case gets its own fresh database, so its dump can be compared with want as a whole.
    const std::string other = NewDatabase(c.name);
    ASSERT_EQ("", ImportEpgDocument(other, Widen(c.doc), 1000)) << c.name;
    EXPECT_EQ(want, DumpShows(other)) << c.name;
  }
}

// A document far longer than the parser's slices, with characters of two units
// and of three UTF-8 bytes everywhere, so that slices end inside them.
TEST_F(EpgReaderTest, LongDocumentsAreReadWhole) {
  std::u16string text;
  // Every third character is a surrogate pair (two units, four UTF-8 bytes) and the rest are
  // U+4E2D (three bytes). That gives 23334 pairs and 46666 others, 93334 units in all. ReadSlice
  // hands over at most a third of libxml2's buffer in units and steps back off a high surrogate,
  // so slice edges land among these characters.
  for (int i = 0; i < 70000; ++i) text += i % 3 == 0 ? u"\U0001F600" : u"\u4e2d";
  std::u16string doc = Widen(EpgDocument(2, {{"A", "WA", 1}},
                                         {{"A", "2005-09-16T00:00:00", "2005-09-16T01:00:00",
                                           "T", "", "@"},
                                          {"A", "2005-09-16T01:00:00", "2005-09-16T02:00:00",
                                           "T", "", "@"}}));
  // Zero to three extra 'x' before the text move every slice edge by a unit, so edges fall at each
  // offset within the wide characters.
  for (int shift = 0; shift < 4; ++shift) {
    std::u16string shifted = doc;
    // The first '@' is the first show's description, which gets the shifted text; the second
    // show's description gets the text twice.
    shifted.replace(shifted.find(u'@'), 1, std::u16string(shift, u'x') + text);
    shifted.replace(shifted.find(u'@'), 1, text + text);
    const std::string db = NewDatabase("long" + std::to_string(shift));
    ASSERT_EQ("", ImportEpgDocument(db, shifted, 1000));
    std::string dump = DumpShows(db);
    std::string one;
    for (int i = 0; i < 70000; ++i) one += i % 3 == 0 ? "\xF0\x9F\x98\x80" : "\xE4\xB8\xAD";
    // The search takes in the '|' before the description and the line end after it. Finding it
    // therefore means the description is whole, with nothing lost or doubled at a slice edge.
    EXPECT_NE(std::string::npos, dump.find("|" + std::string(shift, 'x') + one + "\n"));
    EXPECT_NE(std::string::npos, dump.find("|" + one + one + "\n"));
  }
}

}  // namespace
