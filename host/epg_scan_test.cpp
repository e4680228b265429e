// The importer's quick reader against the XML parser: whatever document it
// reads to its end, the parser reads without an error and with the same
// elements, attributes and text; and an import through it stores and answers
// what an import through the parser does.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "host/epg_import.h"
#include "host/epg_reader.h"
#include "host/epg_scan.h"
#include "host/guide_database.h"
#include "host/host_test_support.h"
#include "testing/fakes.h"

namespace {

// UTF-16 units as readable text: ASCII as it is (with '\' and '|' escaped),
// anything else as \uXXXX.
std::string Show16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != u'\\' && c != u'|') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

// The events of a document as one line each; the text between two element
// events as one event, however it was handed over.
class CEventLog {
 public:
  // Pending text is flushed first, so text before a child element becomes its own line. The start
  // line stays open until StartDone, so the attributes land on it.
  void Start(std::u16string_view name) {
    Flush();
    m_log += "<" + Show16(name);
  }
  void Attribute(std::u16string_view name, std::u16string_view value) {
    m_log += " " + Show16(name) + "=|" + Show16(value) + "|";
  }
  void StartDone() { m_log += ">\n"; }
  // The end line carries no name because the scanner's EndElement gets none. The parser's end name
  // is dropped as well, so the two logs stay comparable.
  void End() {
    Flush();
    m_log += "</>\n";
  }
  void Text(std::u16string_view text) { m_text += text; }
  // Flushing here turns text after the last element event into a line, so the log is complete each
  // time it is read.
  const std::string& log() {
    Flush();
    return m_log;
  }

 private:
  // Empty text writes nothing, so an element without text gives no text line in either log.
  void Flush() {
    if (!m_text.empty()) m_log += "text |" + Show16(m_text) + "|\n";
    m_text.clear();
  }
  std::string m_log;
  std::u16string m_text;
};

// Adapts the scanner's handler calls to the shared event log, one attribute per line entry, in
// document order.
class CScanLog : public CScanHandler {
 public:
  void StartElement(std::u16string_view name, const CScanAttributes& attrs) override {
    m_events.Start(name);
    for (size_t i = 0; i < attrs.size(); ++i) m_events.Attribute(attrs.Name(i), attrs.Value(i));
    m_events.StartDone();
  }
  void EndElement() override { m_events.End(); }
  void Characters(std::u16string_view text) override { m_events.Text(text); }
  CEventLog m_events;
};

// Thrown from the parser's error callbacks to stop parsing at the first error, not report every
// later one.
struct CStopParse {};

// Logs the parser's events in the same shape as CScanLog. It uses qualified names because the
// scanner reports names as written, prefix included, e.g. "x:y".
class CParserLog : public xercesc::DefaultHandler {
 public:
  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const xercesc::Attributes& attrs) override {
    m_events.Start(qname);
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
      m_events.Attribute(attrs.getQName(i), attrs.getValue(i));
    }
    m_events.StartDone();
  }
  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    m_events.End();
  }
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    m_events.Text(std::u16string_view(chars, length));
  }
  // Blanks the parser calls ignorable are logged as text, because the scanner hands every blank
  // over as characters.
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
    m_events.Text(std::u16string_view(chars, length));
  }
  // Constructs outside the scanner's form clear m_plain; they do not count as failures.
  void processingInstruction(const XMLCh* const, const XMLCh* const) override {
    m_plain = false;
  }
  void comment(const XMLCh* const, const XMLSize_t) override { m_plain = false; }
  void startCDATA() override { m_plain = false; }
  void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    m_plain = false;
  }
  // Both fatal and non-fatal errors count as a failed read; a warning only marks the document as
  // not plain.
  void fatalError(const xercesc::SAXParseException&) override { Failed(); }
  void error(const xercesc::SAXParseException&) override { Failed(); }
  void warning(const xercesc::SAXParseException&) override { m_warned = true; }

  // m_ok is set before the throw so that ByParser, which swallows CStopParse, still returns a
  // failure.
  void Failed() {
    m_ok = false;
    throw CStopParse();
  }

  CEventLog m_events;
  bool m_ok = true;
  bool m_plain = true;  // no comment, processing instruction, CDATA section or DTD
  bool m_warned = false;
};

struct CReading {
  bool ok;
  std::string events;
};

// The events are returned even when the scanner declines, since it may have handed over part of
// the document before stopping.
CReading ByScanner(std::u16string_view doc) {
  CScanLog log;
  bool ok = ScanEpgDocument(doc, &log);
  return {ok, log.m_events.log()};
}

// A read fails in one of three ways: a handler error (m_ok is already false), or an XMLException
// or SAXException out of the parser. When asked, *plain is true only with no comment, PI, CDATA,
// DTD and no warning.
CReading ByParser(std::u16string_view doc, bool* plain = nullptr) {
  CParserLog log;
  try {
    ParseEpgDocument(doc, &log);
  } catch (const CStopParse&) {
  } catch (const xercesc::XMLException&) {
    log.m_ok = false;
  } catch (const xercesc::SAXException&) {
    log.m_ok = false;
  }
  if (plain != nullptr) *plain = log.m_plain && !log.m_warned;
  return {log.m_ok, log.m_events.log()};
}

// Each byte one unit, as the program hands documents over.
std::u16string Widen(const std::string& latin1) {
  std::u16string out;
  // Going through unsigned char keeps a byte such as 0xE9 as U+00E9; a negative char would
  // otherwise widen to 0xFFE9.
  for (char c : latin1) out.push_back(static_cast<unsigned char>(c));
  return out;
}

class QuickReaderTest : public ::testing::Test {
 protected:
  // The parser library is set up once before the suite's first parse and shut down after its last.
  static void SetUpTestSuite() { xercesc::XMLPlatformUtils::Initialize(); }
  static void TearDownTestSuite() { xercesc::XMLPlatformUtils::Terminate(); }
};

// The declared ISO-8859-1 matches Widen, which maps each byte to the unit of the same value.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// Each document here is within the scanner's form. Both readers must accept it and log the same
// events, including normalized values and line ends.
TEST_F(QuickReaderTest, ReadsPlainDocumentsAsTheParserDoes) {
  const std::string head = kHead;
  static const struct {
    const char* name;
    std::u16string doc;
  } kCases[] = {
      {"bare root", u"<a/>"},
      {"declaration variants", u"<?xml version='1.0'?><a></a>"},
      {"declaration with blanks", u"<?xml  version = \"1.0\"\tencoding = 'UTF-16' ?>\r\n<a/>\n"},
      {"document as written",
       Widen(head + "<corvanaEPG xmlns=\"urn:corvana:epg\" xmlns:xs=\"http://www.w3.org/2001/"
                    "XMLSchema\" Version=\"2\" CaptureTime=\"0105-02-03T18:54:50\">\n"
                    "  <Provider ID=\"2\" Name=\"Zap2it DataDirect\" ProviderType=\"Digital\">\n"
                    "    <Channel ID=\"1\" CallSign=\"W\xc9\" RfChannel=\"37\"/>\n"
                    "    <Show StartTime=\"2024-03-01T00:00:00\" ChannelID=\"1\" Title=\"Caf\xe9 "
                    "&#7885;&#39;s\" Repeat=\"true\">Na\xefve &#34;x&#34; &#60; 0\xb0""C</Show>\n"
                    "  </Provider>\n</corvanaEPG>\n")},
      {"predefined entities and references in values",
       u"<a v=\"&lt;&gt;&amp;&apos;&quot;&#65;&#x41;&#x4e2D;&#x1F600;&#0065;\"/>"},
      {"blanks in values",
       u"<a v=\"1\t2\n3\r4\r\n5  6\" w=\"&#9;&#10;&#13;&#x20;\" x='\"q\"' y=\"'>]]>'\"/>"},
      {"empty values", u"<a v=\"\" w=''/>"},
      {"line ends in text", u"<a>1\r\n2\r3\n4\r</a>"},
      {"CR before a reference", u"<a>x\r&amp;\r\n&#13;</a>"},
      {"references in text",
       u"<a>&lt;b&gt; &amp; &apos;&quot; &#x10FFFF; &#xE000; &#xFFFD; &#160;</a>"},
      {"brackets and quotes in text", u"<a>]] ] > ]> \"'</a>"},
      {"wide characters", u"<a v=\"\u4e2d\u00ff\">\u4e2d\uFFFD\uE000</a>"},
      {"nested and empty elements",
       u"<a><b x=\"1\"><c/>t<d></d>u</b>\n<b/></a>"},
      {"names", u"<A.b-c_9 x:y=\"1\" _z=\"2\" X=\"3\"><_/></A.b-c_9  >"},
      {"blanks in tags", u"<a\n x\t=\r\n\"1\"\ny = '2'\r/>"},
      {"blanks after the root", u"<a/>\n\t \r\n"},
  };
  for (const auto& c : kCases) {
    CReading parsed = ByParser(c.doc);
    CReading scanned = ByScanner(c.doc);
    EXPECT_TRUE(parsed.ok) << c.name;
    EXPECT_TRUE(scanned.ok) << c.name;
    EXPECT_EQ(parsed.events, scanned.events) << c.name;
  }
}

// The scanner must decline every case. The parser's verdict is checked too, so the list is known
// to hold well-formed documents that the scanner still leaves to the parser.
TEST_F(QuickReaderTest, DeclinesWhatIsNotPlainOrNotWellFormed) {
  enum Verdict { kMalformed, kWellFormed };
  static const struct {
    const char* name;
    std::u16string doc;
    Verdict parser;  // what the XML parser makes of it
  } kCases[] = {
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
      {"blank before the declaration", u" <?xml version=\"1.0\"?><a/>", kMalformed},
      {"name starting with a digit", u"<1a/>", kMalformed},
      {"name starting with '-'", u"<a -x=\"1\"/>", kMalformed},
      {"comment", u"<a><!-- c --></a>", kWellFormed},
      {"processing instruction", u"<a><?p x?></a>", kWellFormed},
      {"CDATA section", u"<a><![CDATA[x]]></a>", kWellFormed},
      {"document type", u"<!DOCTYPE a><a/>", kWellFormed},
      {"comment before the root", u"<!-- c --><a/>", kWellFormed},
      {"XML 1.1", u"<?xml version=\"1.1\"?><a/>", kWellFormed},
      {"standalone", u"<?xml version=\"1.0\" standalone=\"yes\"?><a/>", kWellFormed},
      {"other encoding name", u"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a/>", kWellFormed},
      {"name past ASCII", u"<a\u00e9/>", kWellFormed},
      {"attribute name past ASCII", u"<a \u00e9=\"1\"/>", kWellFormed},
      {"two colons in a name", u"<a:b:c/>", kWellFormed},
      {"C1 control", u"<a>\u0085</a>", kWellFormed},
      {"reference to a C1 control", u"<a>&#133;</a>", kWellFormed},
      {"surrogate pair", u"<a>\U0001F600</a>", kWellFormed},
      {"long reference", u"<a>&#00000065;</a>", kWellFormed},
      {"byte order mark", u"\uFEFF<a/>", kWellFormed},
  };
  for (const auto& c : kCases) {
    bool plain = true;
    CReading parsed = ByParser(c.doc, &plain);
    // This proves the kWellFormed cases really are well-formed, so declining them is the scanner's
    // choice and not a shared error.
    EXPECT_EQ(c.parser == kWellFormed, parsed.ok) << c.name;
    EXPECT_FALSE(ByScanner(c.doc).ok) << c.name;
  }
}

// Every document one change away from a plain one (a unit replaced, inserted or
// removed): what the quick reader reads, the parser reads alike.
TEST_F(QuickReaderTest, NoChangeToADocumentMakesTheReadersDisagree) {
  // The base has a declaration, a CR LF, both quote styles, predefined and numeric references, a
  // tab in a value, and a unit beyond ASCII. It also has a ']' in text, so single-unit changes
  // reach most of the scanner's branches.
  const std::u16string base =
      u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
      u"<r xmlns=\"u\" V=\"2\">\n<P ID=\"2\">\n<C ID=\"1\" S='a&amp;b'/>\n"
      u"<S T=\"2024-03-01T00:00:00\" E=\"x&#39;y\tz\">D&lt;&#x4E2D;\r\n\u00e9]</S>\n"
      u"<S T=\"2\"/></P>\n</r>\n";
  ASSERT_TRUE(ByScanner(base).ok);
  // These 27 units cover markup characters, blanks and name characters. They also include units
  // the scanner refuses: a C1 control, a lone surrogate, U+FFFE and NUL. U+00E9 and U+4E2D are
  // included as plain units.
  static const char16_t kUnits[] = {u'<', u'>', u'&', u';', u'#', u'x', u'"', u'\'', u'=', u'/',
                                    u'!', u'?', u']', u'\r', u'\n', u'\t', u' ', u'a', u':', u'0',
                                    u'-', 0x85, 0xD800, 0xFFFE, 0, 0xE9, 0x4E2D};
  int read = 0, declined = 0;
  // Only documents the scanner reads are compared; declined ones just count. An ASSERT failure
  // leaves only this lambda, so the loops go on to the next variant.
  auto check = [&](const std::u16string& doc, const std::string& what) {
    CReading scanned = ByScanner(doc);
    if (!scanned.ok) {
      ++declined;
      return;
    }
    ++read;
    CReading parsed = ByParser(doc);
    ASSERT_TRUE(parsed.ok) << what << ": " << Show16(doc);
    ASSERT_EQ(parsed.events, scanned.events) << what << ": " << Show16(doc);
  };
  // at runs to base.size() inclusive so that inserting at the very end is tried. Removal and
  // replacement need an existing unit, so each inner position gives 1 + 27 + 27 variants.
  for (size_t at = 0; at <= base.size(); ++at) {
    if (at < base.size()) {
      check(base.substr(0, at) + base.substr(at + 1), "removed at " + std::to_string(at));
    }
    for (char16_t unit : kUnits) {
      const std::string which = Show16(std::u16string(1, unit)) + " at " + std::to_string(at);
      check(base.substr(0, at) + unit + base.substr(at), "inserted " + which);
      if (at < base.size()) {
        std::u16string replaced = base;
        replaced[at] = unit;
        check(replaced, "replaced by " + which);
      }
    }
  }
  // Both ways are taken often: the comparison covers the reader's paths.
  EXPECT_GT(read, 1000);
  EXPECT_GT(declined, 1000);
}

// Each test gets its own temporary directory. Databases are subdirectories of it, so each one
// needs a distinct name.
class QuickImportTest : public ::testing::Test {
 protected:
  // mkdir's result is not checked; CreateGuideDatabase's error text is shown if setup fails.
  std::string NewDatabase(const std::string& name) {
    std::string dir = m_dir.path() + "/" + name;
    mkdir(dir.c_str(), 0700);
    std::string err;
    EXPECT_TRUE(CreateGuideDatabase(dir, &err)) << err;
    return dir;
  }

  static std::string Dump(const std::string& dir) {
    return DumpProviders(dir) + DumpChannels(dir) + DumpShows(dir);
  }

  CTempDir m_dir;
};

// Each case is imported twice, once with the quick-first reader and once with the parser alone.
// Each import goes into a fresh database, and the answers and stored contents must match.
TEST_F(QuickImportTest, StoresAndAnswersWhatTheParserImportStores) {
  const std::string head = kHead;
  const std::string good = EpgDocument(
      2, {{"A", "WA", 1}, {"B", "W&amp;B", 2}},
      {{"A", "2005-09-16T00:00:00", "2005-09-16T01:00:00", "Caf\xe9 &#7885;", " Repeat=\"true\"",
        "Line 1\r\nLine 2 &lt;b&gt;\tx"},
       {"B", "2005-09-16T00:00:00", "2005-09-16T00:30:00", "t\tab\nn", " HDTV=\"TRUE\"", ""},
       {"A", "2005-09-16T01:00:00", "2005-09-16T02:00:00", "", "", "  "}});
  std::string nested = good;
  // An element inside a show's text: well-formed, so the scanner reads it, and the importer must
  // handle it the same on both paths.
  nested.replace(nested.find("Line 1"), 6, "<b>bold</b> after");
  // Names near those of the fields the guide keeps are none of them.
  std::string unknown = good;
  unknown.replace(unknown.find(" Repeat="), 1,
                  " Other=\"1\" Zzz=\"&#x1F600;\" title=\"x\" Titles=\"x\" Sexy=\"x\""
                  " EndTimes=\"2005-09-16T09:00:00\" Ep1sode=\"x\" Credit=\"x\" Nudit=\"true\""
                  " Repeats=\"false\" HDTv=\"x\" TVRatinG=\"x\" StarRatin=\"x\" ");
  std::string unlisted = good;
  unlisted.insert(unlisted.find("  </Provider>"),
                  "    <Show StartTime=\"2005-09-16T03:00:00\" EndTime=\"2005-09-16T04:00:00\""
                  " ChannelID=\"nowhere\" Title=\"x\"/>\n");
  // The scanner declines a comment, so this case covers a quick-first import of a document the
  // scanner does not read.
  std::string commented = good;
  commented.insert(commented.find("  </Provider>"), "<!-- a comment -->");
  std::string misplaced = good;
  misplaced.insert(misplaced.find("</corvanaEPG>"), "<Show/>");
  static const struct {
    const char* name;
    std::string doc;
  } kCases[] = {
      {"as written", good},
      {"element inside a description", nested},
      {"attributes the guide does not keep", unknown},
      {"comment (read by the parser)", commented},
      {"show on an unlisted channel", unlisted},
      {"show outside the provider", misplaced},
      {"bad start time", head + "<corvanaEPG><Provider ID=\"2\"><Channel ID=\"A\"/>\n<Show "
                                "StartTime=\"2005-13-01T00:00:00\" EndTime=\"2005-09-16T01:00:00\""
                                " ChannelID=\"A\"/></Provider></corvanaEPG>"},
      {"no provider", head + "<corvanaEPG/>"},
      {"not well-formed", head + "<corvanaEPG>\n  <Provider ID=\"2\">\n</corvanaEPG>"},
  };
  // A stale show is imported into each database first. The dumps then also show whether the second
  // import keeps or replaces earlier data, including when it fails.
  const std::string before = EpgDocument(2, {{"A", "WA", 1}},
                                         {{"A", "2005-09-16T00:30:00", "2005-09-16T05:00:00",
                                           "stale", "", ""}});
  for (const auto& c : kCases) {
    std::string answers[2], dumps[2];
    const EpgReader readers[2] = {EpgReader::kQuickFirst, EpgReader::kXmlParser};
    for (int r = 0; r < 2; ++r) {
      std::string db = NewDatabase(std::string(c.name) + (r == 0 ? "-quick" : "-parser"));
      // An empty answer is taken as a successful import.
      ASSERT_EQ("", ImportEpgDocument(db, Widen(before), 1000, readers[r])) << c.name;
      answers[r] = ImportEpgDocument(db, Widen(c.doc), 1000, readers[r]);
      // The answer names its own database.
      const size_t at = answers[r].find(db);
      // The database path differs between the two runs, so its first occurrence is masked before
      // the answers are compared.
      if (at != std::string::npos) answers[r].replace(at, db.size(), "<db>");
      dumps[r] = Dump(db);
    }
    EXPECT_EQ(answers[1], answers[0]) << c.name;
    EXPECT_EQ(dumps[1], dumps[0]) << c.name;
  }
  // With the default reader, the attributes with near names must leave the stored shows the same
  // as the plain document does.
  std::string kept = NewDatabase("kept"), near = NewDatabase("near");
  ASSERT_EQ("", ImportEpgDocument(kept, Widen(good), 1000));
  ASSERT_EQ("", ImportEpgDocument(near, Widen(unknown), 1000));
  EXPECT_EQ(DumpShows(kept), DumpShows(near));
}

}  // namespace
