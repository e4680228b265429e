/*
 * Tests the streaming reader by handing it documents through ReadText or ReadFile and comparing a
 * textual dump of what its walker was told against an expected string. Each test runs under a
 * fixture that initialises Xerces before it and terminates it after, which the stream needs for
 * its whole lifetime. ReadChildren builds a fresh reporter, stream and CDumpWalk for every
 * document, so table cases share no state. A read counts as clean only when the reporter saw no
 * errors and the stream recorded no failure. Other walkers count long documents' records in order
 * or sample the heap as the document element starts.
 */
#include "listings/xml_reader.h"

// The stream: nodes as the DOM shows them, the refusals, faults far into a
// document, and a stream read again after a failure.

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "listings/my_error_reporter.h"
#include "testing/fakes.h"
#include "testing/memory_probe.h"

namespace {

// Every stream a test creates is a local that dies before TearDown, so each one lives inside the
// Initialize/Terminate bracket the stream requires.
class XmlLibrary : public ::testing::Test {
 protected:
  void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
  void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};

// A compact, unambiguous picture of the children of the document element, as
// the walker is told of them: " <a x=[1]>T(text)</>" for each child.
class CDumpWalk : public CXmlWalker {
 public:
  void Start(int depth, const CXmlElement& element) override {
    // Depth 1 assigns rather than appends, so the dump always starts with the root's name; leaves
    // outside the root are dropped in Leaf.
    if (depth == 1) {
      m_out = "root " + element.Name() + ":";
      return;
    }
    // Only children of the root get a leading space, so siblings are separated while nested nodes
    // run together, as in " <a><b>T(x)</>T(y)</>".
    if (depth == 2) m_out += " ";
    m_out += "<" + element.Name();
    std::string value;
    // One string is reused for every attribute value, and each name and value is printed in the
    // order the element reports them.
    for (size_t i = 0; i < element.AttributeCount(); ++i) {
      element.AttributeValue(i, &value);
      m_out += " " + element.AttributeName(i).Utf8() + "=[" + value + "]";
    }
    m_out += ">";
  }
  void Leaf(int depth, const CXmlLeaf& leaf) override {
    // Comments and processing instructions outside the document element arrive at depth 1 and are
    // skipped, so the "comments before the root" case dumps only "<a></>".
    if (depth < 2) return;  // outside the document element
    if (depth == 2) m_out += " ";
    const std::string value(leaf.m_value);
    switch (leaf.m_kind) {
      case CXmlLeaf::Kind::kText:
        m_out += "T(" + value + ")";
        break;
      case CXmlLeaf::Kind::kCData:
        m_out += "C(" + value + ")";
        break;
      case CXmlLeaf::Kind::kComment:
        m_out += "!(" + value + ")";
        break;
      case CXmlLeaf::Kind::kProcessingInstruction:
        // A processing instruction prints as target|data, so "<?pi some data?>" becomes "?(pi|some
        // data)".
        m_out += "?(" + std::string(leaf.m_target) + "|" + value + ")";
        break;
    }
  }
  void End(int depth) override {
    // The root's own End adds nothing, so the dump ends with the last child's close.
    if (depth > 1) m_out += "</>";
  }

  std::string m_out;
};

// console holds the handler's printed reports; records may be a partial dump when the parse
// stopped early.
struct CReadResult {
  std::string records;  // every child of the root, dumped
  std::string console;  // what the error handler printed
  bool clean = true;
};

// Every call gets its own console, reporter, stream and walker, so an error or failure from an
// earlier case cannot carry into the next.
CReadResult ReadChildren(const std::string& document) {
  CReadResult result;
  CFakeConsole console;
  CFakeDebugChannel debug;
  MyErrorReporter errors(console, debug);
  CXmlStream stream(&errors);
  CDumpWalk walk;
  stream.ReadText(document, "fixture.xml", walk);
  result.records = walk.m_out;
  result.console = console.m_out;
  // Both halves are needed: a handler that reports sets m_sawErrors, while an exception the
  // library throws shows only in failure().
  result.clean = !errors.m_sawErrors && stream.failure() == CXmlStream::Failure::kNone;
  return result;
}

// Each case must also leave the console empty, so even a warning fails it.
TEST_F(XmlLibrary, RecordsReadAsTheDomShowsThem) {
  static const struct {
    const char* name;
    const char* document;
    const char* want;
  } kCases[] = {
      {"whitespace between elements is a text node", "<r>\n <a>x</a>\n</r>",
       "root r: T(\n ) <a>T(x)</> T(\n)"},
      {"entity and character references merge into one text node",
       "<r><d>Tom &amp; Jerry&apos;s &lt;&#65;&gt;</d></r>", "root r: <d>T(Tom & Jerry's <A>)</>"},
      {"an element without content has no child", "<r><a/><b></b></r>", "root r: <a></> <b></>"},
      {"attributes in document order, references resolved",
       "<r><map station=\"A&amp;B\" channel='7' x=\"&quot;\"/></r>",
       "root r: <map station=[A&B] channel=[7] x=[\"]></>"},
      {"CDATA is a node of its own between text nodes", "<r><d>a<![CDATA[<b>&amp;]]>c</d></r>",
       "root r: <d>T(a)C(<b>&amp;)T(c)</>"},
      {"comments and processing instructions are nodes", "<r><!-- note --><?pi some data?></r>",
       "root r: !( note ) ?(pi|some data)"},
      {"prefixed names are kept as written, xmlns is an attribute",
       "<r><ns1:a xmlns:ns1=\"urn:x\">v</ns1:a></r>", "root r: <ns1:a xmlns:ns1=[urn:x]>T(v)</>"},
      {"an element first child has an empty value", "<r><a><b>x</b>y</a></r>",
       "root r: <a><b>T(x)</>T(y)</>"},
      {"characters beyond the BMP become four UTF-8 bytes", "<r><a>&#x1F600;&#xE9;</a></r>",
       "root r: <a>T(\xF0\x9F\x98\x80\xC3\xA9)</>"},
      {"long texts keep every character wherever the first beyond ASCII falls",
       "<r><a>0123456789abcdef&#xE9;</a><b>0123456&#xE9;89abcdef&#x20AC;x</b>"
       "<c>0123456789abcdefghijklmnopqrstuv</c><d>&#xE9;0123456789abcdef</d></r>",
       "root r: <a>T(0123456789abcdef\xC3\xA9)</> <b>T(0123456\xC3\xA9"
       "89abcdef\xE2\x82\xACx)</> <c>T(0123456789abcdefghijklmnopqrstuv)</> "
       "<d>T(\xC3\xA9"
       "0123456789abcdef)</>"},
      {"ISO-8859-1 documents are transcoded to UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>caf\xE9</a></r>",
       "root r: <a>T(caf\xC3\xA9)</>"},
      {"internal entities are expanded into the text",
       "<!DOCTYPE r [<!ENTITY e 'ee'><!-- dtd comment -->]><r><d>x&e;y</d></r>",
       "root r: <d>T(xeey)</>"},
      {"comments before the root are not records", "<!-- c --><r><a/></r><!-- after -->",
       "root r: <a></>"},
      {"deep records are built whole", "<r><a><b><c><d>z</d></c></b></a></r>",
       "root r: <a><b><c><d>T(z)</></></></>"},
      {"records built from the nodes of earlier ones carry nothing over",
       "<r><a x='1' y='2'><b>t</b><!--c--><?p d?></a><a/>text<c z='3'/><a><b/></a><d>u</d>"
       "<e><f g='1'>v</f></e><e><f h='2'/></e></r>",
       "root r: <a x=[1] y=[2]><b>T(t)</>!(c)?(p|d)</> <a></> T(text) <c z=[3]></> <a><b></></> "
       "<d>T(u)</> <e><f g=[1]>T(v)</></> <e><f h=[2]></></>"},
  };
  for (const auto& c : kCases) {
    CReadResult result = ReadChildren(c.document);
    EXPECT_EQ(result.records, c.want) << c.name;
    EXPECT_TRUE(result.clean) << c.name << ": " << result.console;
    EXPECT_EQ(result.console, "") << c.name;
  }
}

// 20000 repetitions of the 10-character "ab&amp;cd " make a 200000-character text that the parser
// hands over in many pieces; each piece resolves &amp; to &, giving 6 characters a repetition, and
// the single T(...) expected proves the pieces were merged into one node.
TEST_F(XmlLibrary, LongTextSpanningManyReadsIsOneNode) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "ab&amp;cd ";
  std::string want;
  for (int i = 0; i < 20000; ++i) want += "ab&cd ";
  CReadResult result = ReadChildren("<r><d>" + text + "</d></r>");
  EXPECT_EQ(result.records, "root r: <d>T(" + want + ")</>");
}

TEST_F(XmlLibrary, ATextBeyondFourMegaCharactersIsRefused) {
  // Both sides of the bound: 4 << 20 = 4194304 characters is accepted and 4194305 is refused, with
  // the report quoting 4194304.
  for (size_t length : {size_t{4} << 20, (size_t{4} << 20) + 1}) {
    std::string text(length, 'x');
    CReadResult result = ReadChildren("<r><d>" + text + "</d><e>after</e></r>");
    bool fits = length <= (size_t{4} << 20);
    EXPECT_EQ(fits, result.clean) << length;
    // When refused, the fatal report must be the very first thing on the console (find returns 0);
    // when accepted, it must not appear at all.
    EXPECT_EQ(fits ? std::string::npos : 0,
              result.console.find("Fatal Error at file \"fixture.xml\""))
        << length;
    EXPECT_EQ(fits, result.console.find("A text longer than 4194304 characters is not allowed") ==
                        std::string::npos)
        << length;
    // A refused text ends the parse, so the following <e>after</e> never reaches the walker.
    EXPECT_EQ(fits, result.records.find("after") != std::string::npos) << length;
  }
}

// absent names text that must not be in the dump; "root" absent means the parse stopped before the
// document element started.
TEST_F(XmlLibrary, HostileAndMalformedDocumentsStopWithAFatalError) {
  static const struct {
    const char* name;
    const char* document;
    const char* message;  // part of the handler's report
    const char* absent;   // must not have been read
  } kCases[] = {
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><r>&x;</r>",
       "An external entity is not allowed: x", "root"},
      {"external parameter entity",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/p.dtd\"> %p;]><r/>",
       "An external entity is not allowed: %p", "root"},
      {"external DTD", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r><a/></r>",
       "An external DTD is not allowed: http://127.0.0.1:9/r.dtd", "root"},
      {"entity expansion beyond the bound",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
       "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f "
       "\"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
       "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]><r><a>&g;</a></r>",
       "Fatal Error at file \"fixture.xml\"", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"mismatched end tag", "<r><a>x</b></r>", "Fatal Error at file \"fixture.xml\", line 1",
       nullptr},
      {"text after the root element", "<r/>junk", "Fatal Error at file \"fixture.xml\"", nullptr},
      {"empty document", "", "Fatal Error at file \"fixture.xml\"", "root"},
  };
  // A mismatched tag or trailing junk has a null absent, because how much of the dump was written
  // before the stop is not checked.
  for (const auto& c : kCases) {
    CReadResult result = ReadChildren(c.document);
    EXPECT_FALSE(result.clean) << c.name;
    EXPECT_NE(result.console.find(c.message), std::string::npos)
        << c.name << ": " << result.console;
    if (c.absent) {
      EXPECT_EQ(result.records.find(c.absent), std::string::npos)
          << c.name << ": " << result.records;
    }
  }
}

}  // namespace

namespace {

// A document of many records, one per line: <a n="i">text i</a>, with the line of
// record i being i + 2.
std::string LongDocument(int records, const std::string& prefix = "",
                         const std::string& inject = "", int injectAt = -1) {
  std::string document = prefix + "<r>\n";
  for (int i = 0; i < records; ++i) {
    if (i == injectAt) document += inject;
    document += "<a n=\"" + std::to_string(i) + "\">text " + std::to_string(i) +
                " caf\xC3\xA9 &amp; more</a>\n";
  }
  return document + "</r>\n";
}

// Counts the <a> records of a long document and checks each one's text.
class CRecordCount : public CXmlWalker {
 public:
  // m_records is both the count so far and the n the next record must carry; a missing n leaves
  // the string empty, which never matches, so m_ordered turns false.
  void Start(int depth, const CXmlElement& element) override {
    if (depth == 2 && element.Is("a")) {
      std::string n;
      element.Attribute("n", &n);
      m_ordered &= n == std::to_string(m_records);
      m_inRecord = true;
    }
  }
  void Leaf(int depth, const CXmlLeaf& leaf) override {
    if (depth != 3 || !m_inRecord) return;
    // The text must arrive with &amp; resolved to & and the two-byte UTF-8 sequence passed through
    // unchanged.
    m_ordered &= leaf.m_value == "text " + std::to_string(m_records) + " caf\xC3\xA9 & more";
  }
  // A record is counted only when it ends, so one cut short by a fatal error is not counted.
  void End(int depth) override {
    if (depth == 2 && m_inRecord) {
      m_inRecord = false;
      ++m_records;
    }
  }

  int m_records = 0;
  bool m_ordered = true;
  bool m_inRecord = false;
};

TEST_F(XmlLibrary, EveryRecordOfALongDocumentArrivesOnceInOrder) {
  // 60000 lines of about 40 bytes come to a few megabytes, enough that the parser hands the text
  // over in many separate reads.
  constexpr int kRecords = 60000;  // a few megabytes: many steps of the parse
  CFakeConsole console;
  CFakeDebugChannel debug;
  MyErrorReporter errors(console, debug);
  CXmlStream stream(&errors);
  CRecordCount count;
  stream.ReadText(LongDocument(kRecords), "long.xml", count);
  EXPECT_EQ(count.m_records, kRecords);
  EXPECT_TRUE(count.m_ordered);
  EXPECT_EQ(stream.failure(), CXmlStream::Failure::kNone);
  EXPECT_FALSE(errors.m_sawErrors) << console.m_out;
}

// recordsRead equals the position of the fault: the records before the injected line all end, and
// none after it is read; an external DTD in the prefix stops the parse before any record.
TEST_F(XmlLibrary, FaultsFarIntoALongDocumentAreReportedWhereTheyAre) {
  static const struct {
    const char* name;
    std::string prefix;
    std::string inject;
    int at;
    const char* message;
    int recordsRead;  // records read before the parse stopped
  } kCases[] = {
      {"a mismatched end tag", "", "<b></c>\n", 40000,
       "Fatal Error at file \"long.xml\", line 40002", 40000},
      {"a text beyond the limit", "", "<b>" + std::string(4 * 1024 * 1024 + 1, 'x') + "</b>\n",
       30000, "line 30002", 30000},
      {"an external DTD before it all", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\">", "", -1,
       "An external DTD is not allowed", 0},
  };
  for (const auto& c : kCases) {
    CFakeConsole console;
    CFakeDebugChannel debug;
    MyErrorReporter errors(console, debug);
    CXmlStream stream(&errors);
    CRecordCount count;
    stream.ReadText(LongDocument(50000, c.prefix, c.inject, c.at), "long.xml", count);
    EXPECT_TRUE(errors.m_sawErrors) << c.name;
    EXPECT_NE(console.m_out.find(c.message), std::string::npos) << c.name << ": " << console.m_out;
    EXPECT_EQ(count.m_records, c.recordsRead) << c.name;
  }
}

// The reporter is created in every case, even the throwing one, so the second read's check of
// m_sawErrors has something to look at.
TEST_F(XmlLibrary, AStreamReadsAgainAfterAFailedRead) {
  // After a fatal error, after a refusal, after a throwing handler's failure and
  // after a file that is not there, the same stream reads the next document
  // whole and reports it clean.
  static const struct {
    const char* name;
    const char* document;  // nullptr: a file that does not exist
    bool throwing;         // the error handler throws what it gets
  } kCases[] = {
      {"mismatched end tag", "<r><a></b></r>", false},
      {"external DTD", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r/>", false},
      {"a throwing handler", "<r><a></b></r>", true},
      {"a missing file", nullptr, false},
  };
  for (const auto& c : kCases) {
    CFakeConsole console;
    CFakeDebugChannel debug;
    MyErrorReporter reporter(console, debug);
    xercesc::HandlerBase thrower;
    // With the throwing handler the reporter hears nothing, so the first read's failure shows only
    // in stream.failure().
    xercesc::ErrorHandler* errors = c.throwing ? static_cast<xercesc::ErrorHandler*>(&thrower)
                                               : &reporter;
    CXmlStream stream(errors);
    CDumpWalk first;
    if (c.document) {
      stream.ReadText(c.document, "bad.xml", first);
    } else {
      stream.ReadFile("/nonexistent/skyvarn/reply.xml", first);
    }
    EXPECT_TRUE(reporter.m_sawErrors || stream.failure() != CXmlStream::Failure::kNone) << c.name;
    // Clears the first read's errors, so the check below sees only what the second read reported.
    reporter.resetErrors();
    CDumpWalk second;
    stream.ReadText("<s><b x='1'>y</b></s>", "good.xml", second);
    EXPECT_EQ(second.m_out, "root s: <b x=[1]>T(y)</>") << c.name;
    // failure() and failureMessage() must both be back to empty after a successful read, whatever
    // the read before left.
    EXPECT_EQ(stream.failure(), CXmlStream::Failure::kNone) << c.name;
    EXPECT_EQ(stream.failureMessage(), "") << c.name;
    EXPECT_FALSE(reporter.m_sawErrors) << c.name << ": " << console.m_out;
  }
}

// Bytes of the C library's heap in use, every arena and mapped block counted.
size_t HeapInUse() {
  // uordblks is the bytes allocated from the arenas, hblkhd the bytes in separately mapped blocks;
  // their sum is the heap in use.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Notes the heap in use when the document element starts.
class CHeapAtRoot : public CDumpWalk {
 public:
  // The heap is sampled before the dump is extended, so the dump's own growth is not part of the
  // sample.
  void Start(int depth, const CXmlElement& element) override {
    if (depth == 1) m_heap = HeapInUse();
    CDumpWalk::Start(depth, element);
  }
  size_t m_heap = 0;
};

// 2000000 comments of 7 bytes make about 14 MB of document type, yet the heap at the root may grow
// by less than 4 MiB over the baseline.
TEST_F(XmlLibrary, ALongDocumentTypeIsNotHeldWhileItIsRead) {
#if defined(SKYVARN_OWN_ALLOCATOR)
  // Under that allocator mallinfo2 would not count the reader's allocations, so the comparison
  // would mean nothing.
  GTEST_SKIP() << "the sanitizer's allocator does not report through the C library";
#else
  // Comments of a document type are read and dropped: a reply made of millions
  // of them costs the reader no more memory than a short one.
  std::string document = "<!DOCTYPE r [";
  for (int i = 0; i < 2000000; ++i) document += "<!---->";
  document += "]>\n<r><a n=\"1\">x</a></r>\n";
  CTempDir dir;
  const std::string path = dir.Write("dtd.xml", document);
  // The document is read back from the file, so the in-memory copy is replaced by an empty string
  // to keep its buffer out of the measurement.
  document = std::string();

  CFakeConsole console;
  CFakeDebugChannel debug;
  MyErrorReporter errors(console, debug);
  CXmlStream stream(&errors);
  CHeapAtRoot walk;
  // The baseline is taken after the stream exists, so only what the parse allocates up to the root
  // is counted.
  const size_t before = HeapInUse();
  stream.ReadFile(path, walk);
  EXPECT_LT(walk.m_heap, before + 4 * 1024 * 1024) << "heap before " << before << ", at the root "
                                                   << walk.m_heap;
  EXPECT_EQ(walk.m_out, "root r: <a n=[1]>T(x)</>");
  EXPECT_EQ(stream.failure(), CXmlStream::Failure::kNone);
  EXPECT_FALSE(errors.m_sawErrors) << console.m_out;
#endif
}

// HandlerBase throws the fatal error it is given; the stream catches it, records
// kSaxParseException and keeps the library's message as it was thrown.
TEST_F(XmlLibrary, AnErrorHandlerThatThrowsEndsTheParseWithItsMessage) {
  // A SAX error handler may throw the fatal error it gets, as the library's
  // HandlerBase does: the parse fails with that error, and nothing escapes.
  static const struct {
    const char* name;
    const char* document;
    const char* message;
  } kCases[] = {
      {"in the document type", "<!DOCTYPE r [<!ELEMENT>]><r/>", "whitespace expected"},
      {"in an element", "<r><a></b></r>", "expected end of tag 'a'"},
      {"after the root", "<r/><r/>", "comment or processing instruction expected"},
  };
  for (const auto& c : kCases) {
    xercesc::HandlerBase errors;
    CXmlStream stream(&errors);
    CDumpWalk walk;
    stream.ReadText(c.document, "throwing.xml", walk);
    EXPECT_EQ(stream.failure(), CXmlStream::Failure::kSaxParseException) << c.name;
    EXPECT_EQ(stream.failureMessage(), c.message) << c.name;
  }
}

// 30000 characters beyond the BMP are 60000 UTF-16 units, every third written as a character
// reference and the rest as literal UTF-8; a pair split between two pieces of text would come out
// altered, and the comparison would fail.
TEST_F(XmlLibrary, TextSplitAroundCharactersBeyondTheBmpStaysWhole) {
  // Characters beyond the BMP are surrogate pairs in the library's text; a long
  // text of them arrives in several pieces, and no pair may be torn apart.
  std::string text;
  std::string want;
  for (int i = 0; i < 30000; ++i) {
    text += (i % 3 == 0) ? "&#x1F600;" : "\xF0\x9F\x98\x81";
    want += (i % 3 == 0) ? "\xF0\x9F\x98\x80" : "\xF0\x9F\x98\x81";
  }
  CReadResult result = ReadChildren("<r><d>" + text + "</d></r>");
  EXPECT_EQ(result.records, "root r: <d>T(" + want + ")</>");
  EXPECT_TRUE(result.clean) << result.console;
}

}  // namespace
