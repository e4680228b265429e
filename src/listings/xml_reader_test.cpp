#include "listings/xml_reader.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "listings/my_error_reporter.h"
#include "testing/fakes.h"
#include "testing/memory_probe.h"

namespace {

class XmlLibrary : public ::testing::Test {
 protected:
  void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
  void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};

// A compact, unambiguous picture of a record tree.
std::string Dump(const CXmlNode& node) {
  switch (node.m_kind) {
    case CXmlNode::Kind::kText:
      return "T(" + node.m_value + ")";
    case CXmlNode::Kind::kCData:
      return "C(" + node.m_value + ")";
    case CXmlNode::Kind::kComment:
      return "!(" + node.m_value + ")";
    case CXmlNode::Kind::kProcessingInstruction:
      return "?(" + node.m_name + "|" + node.m_value + ")";
    case CXmlNode::Kind::kElement:
      break;
  }
  std::string out = "<" + node.m_name;
  for (const auto& [name, value] : node.m_attributes) out += " " + name + "=[" + value + "]";
  out += node.m_value.empty() ? ">" : " VALUE>";
  for (const auto& child : node.m_children) out += Dump(*child);
  return out + "</>";
}

struct CReadResult {
  std::string records;  // every child record of the root, dumped
  std::string console;  // what the error handler printed
  bool clean = true;
};

CReadResult ReadChildren(const std::string& document) {
  CReadResult result;
  CFakeConsole console;
  CFakeDebugChannel debug;
  MyErrorReporter errors(console, debug);
  CXmlPullReader reader(&errors);
  if (reader.OpenText(document, "fixture.xml")) {
    CXmlPullReader::Event event;
    while (reader.Next(&event) && event.m_type != CXmlPullReader::Event::Type::kStart) {
    }
    if (event.m_type == CXmlPullReader::Event::Type::kStart) {
      result.records = "root " + event.m_name + ":";
      CXmlReaderSection section(reader, std::move(event));
      std::unique_ptr<CXmlNode> child;
      while (section.Next(&child)) result.records += " " + Dump(*child);
    }
    reader.Drain();
  }
  result.console = console.m_out;
  result.clean = !errors.m_sawErrors && reader.failure() == CXmlPullReader::Failure::kNone;
  return result;
}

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

TEST_F(XmlLibrary, LongTextSpanningManyReadsIsOneNode) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "ab&amp;cd ";
  std::string want;
  for (int i = 0; i < 20000; ++i) want += "ab&cd ";
  CReadResult result = ReadChildren("<r><d>" + text + "</d></r>");
  EXPECT_EQ(result.records, "root r: <d>T(" + want + ")</>");
}

TEST_F(XmlLibrary, ATextBeyondFourMegaCharactersIsRefused) {
  for (size_t length : {size_t{4} << 20, (size_t{4} << 20) + 1}) {
    std::string text(length, 'x');
    CReadResult result = ReadChildren("<r><d>" + text + "</d><e>after</e></r>");
    bool fits = length <= (size_t{4} << 20);
    EXPECT_EQ(fits, result.clean) << length;
    EXPECT_EQ(fits ? std::string::npos : 0,
              result.console.find("Fatal Error at file \"fixture.xml\""))
        << length;
    EXPECT_EQ(fits, result.console.find("A text longer than 4194304 characters is not allowed") ==
                        std::string::npos)
        << length;
    EXPECT_EQ(fits, result.records.find("after") != std::string::npos) << length;
  }
}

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
// record i being i + 2. Long enough that the parser runs far ahead of the reader.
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

TEST_F(XmlLibrary, EveryRecordOfALongDocumentArrivesOnceInOrder) {
  constexpr int kRecords = 60000;  // a few megabytes: many hand-overs of the parse
  CFakeConsole console;
  CFakeDebugChannel debug;
  MyErrorReporter errors(console, debug);
  CXmlPullReader reader(&errors);
  ASSERT_TRUE(reader.OpenText(LongDocument(kRecords), "long.xml"));
  CXmlPullReader::Event event;
  ASSERT_TRUE(reader.Next(&event));
  ASSERT_EQ(event.m_type, CXmlPullReader::Event::Type::kStart);
  CXmlReaderSection section(reader, std::move(event));
  std::unique_ptr<CXmlNode> child;
  int next = 0;
  while (section.Next(&child)) {
    if (!child->IsElement()) continue;
    const std::string want = "<a n=[" + std::to_string(next) + "]>T(text " +
                             std::to_string(next) + " caf\xC3\xA9 & more)</>";
    ASSERT_EQ(Dump(*child), want);
    ++next;
  }
  reader.Drain();
  EXPECT_EQ(next, kRecords);
  EXPECT_EQ(reader.failure(), CXmlPullReader::Failure::kNone);
  EXPECT_FALSE(errors.m_sawErrors) << console.m_out;
}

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
    CXmlPullReader reader(&errors);
    int read = 0;
    if (reader.OpenText(LongDocument(50000, c.prefix, c.inject, c.at), "long.xml")) {
      CXmlPullReader::Event event;
      while (reader.Next(&event) && event.m_type != CXmlPullReader::Event::Type::kStart) {
      }
      if (event.m_type == CXmlPullReader::Event::Type::kStart) {
        CXmlReaderSection section(reader, std::move(event));
        std::unique_ptr<CXmlNode> child;
        while (section.Next(&child)) {
          if (child->IsElement("a")) ++read;
        }
      }
      reader.Drain();
    }
    EXPECT_TRUE(errors.m_sawErrors) << c.name;
    EXPECT_NE(console.m_out.find(c.message), std::string::npos) << c.name << ": " << console.m_out;
    EXPECT_EQ(read, c.recordsRead) << c.name;
  }
}

TEST_F(XmlLibrary, AReaderLeftAnywhereInALongDocumentEndsAtOnce) {
  const std::string document = LongDocument(60000);
  for (int records : {0, 1, 5000}) {
    CFakeConsole console;
    CFakeDebugChannel debug;
    MyErrorReporter errors(console, debug);
    auto reader = std::make_unique<CXmlPullReader>(&errors);
    ASSERT_TRUE(reader->OpenText(document, "long.xml"));
    CXmlPullReader::Event event;
    for (int i = 0; i < records; ++i) ASSERT_TRUE(reader->Next(&event)) << records;
    // The parser is ahead, waiting for the reader: it must let go now.
    reader.reset();
    EXPECT_EQ(console.m_out, "") << records;
  }
  // And a reader opened again reads its new document from the start.
  CFakeConsole console;
  CFakeDebugChannel debug;
  MyErrorReporter errors(console, debug);
  CXmlPullReader reader(&errors);
  ASSERT_TRUE(reader.OpenText(document, "first.xml"));
  CXmlPullReader::Event event;
  ASSERT_TRUE(reader.Next(&event));
  ASSERT_TRUE(reader.OpenText("<s><b/></s>", "second.xml"));
  ASSERT_TRUE(reader.Next(&event));
  EXPECT_EQ(event.m_name, "s");
  reader.Drain();
  EXPECT_EQ(reader.failure(), CXmlPullReader::Failure::kNone);
  EXPECT_FALSE(errors.m_sawErrors) << console.m_out;
}

// Bytes of the C library's heap in use, every arena and mapped block counted.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST_F(XmlLibrary, ALongDocumentTypeIsNotHeldWhileItIsRead) {
#if defined(SKYVARN_OWN_ALLOCATOR)
  GTEST_SKIP() << "the sanitizer's allocator does not report through the C library";
#else
  // Comments of a document type are read and dropped: a reply made of millions
  // of them costs the reader no more memory than a short one.
  std::string document = "<!DOCTYPE r [";
  for (int i = 0; i < 2000000; ++i) document += "<!---->";
  document += "]>\n<r><a n=\"1\">x</a></r>\n";
  CTempDir dir;
  const std::string path = dir.Write("dtd.xml", document);
  document = std::string();

  CFakeConsole console;
  CFakeDebugChannel debug;
  MyErrorReporter errors(console, debug);
  CXmlPullReader reader(&errors);
  const size_t before = HeapInUse();
  ASSERT_TRUE(reader.OpenFile(path));
  const size_t after = HeapInUse();
  EXPECT_LT(after, before + 4 * 1024 * 1024) << "heap before " << before << ", after " << after;

  CXmlPullReader::Event event;
  ASSERT_TRUE(reader.Next(&event));
  ASSERT_EQ(event.m_name, "r");
  CXmlReaderSection section(reader, std::move(event));
  std::unique_ptr<CXmlNode> child;
  ASSERT_TRUE(section.Next(&child));
  EXPECT_EQ(Dump(*child), "<a n=[1]>T(x)</>");
  reader.Drain();
  EXPECT_EQ(reader.failure(), CXmlPullReader::Failure::kNone);
  EXPECT_FALSE(errors.m_sawErrors) << console.m_out;
#endif
}

TEST_F(XmlLibrary, AReaderLeftBeforeALongStepOfTheParserEndsAtOnce) {
  // The comments after the root are one step of the parser, which is waiting
  // for the walk in the middle of it when the reader goes.
  std::string document = "<r><a/></r>\n";
  for (int i = 0; i < 1000000; ++i) document += "<!-- c -->";
  for (int taken : {1, 2}) {
    CFakeConsole console;
    CFakeDebugChannel debug;
    MyErrorReporter errors(console, debug);
    auto reader = std::make_unique<CXmlPullReader>(&errors);
    ASSERT_TRUE(reader->OpenText(document, "tail.xml"));
    CXmlPullReader::Event event;
    for (int i = 0; i < taken; ++i) ASSERT_TRUE(reader->Next(&event)) << taken;
    reader.reset();
    EXPECT_EQ(console.m_out, "") << taken;
  }
}

TEST_F(XmlLibrary, AnErrorHandlerThatThrowsEndsTheParseWithItsMessage) {
  // A SAX error handler may throw the fatal error it gets, as the library's
  // HandlerBase does: the parse fails with that error, and nothing escapes.
  static const struct {
    const char* name;
    const char* document;
    bool opens;
    const char* message;
  } kCases[] = {
      {"in the document type", "<!DOCTYPE r [<!ELEMENT>]><r/>", false, "whitespace expected"},
      {"in an element", "<r><a></b></r>", true, "expected end of tag 'a'"},
      {"after the root", "<r/><r/>", true, "comment or processing instruction expected"},
  };
  for (const auto& c : kCases) {
    xercesc::HandlerBase errors;
    CXmlPullReader reader(&errors);
    EXPECT_EQ(reader.OpenText(c.document, "throwing.xml"), c.opens) << c.name;
    CXmlPullReader::Event event;
    while (reader.Next(&event)) {
    }
    reader.Drain();
    EXPECT_EQ(reader.failure(), CXmlPullReader::Failure::kSaxParseException) << c.name;
    EXPECT_EQ(reader.failureMessage(), c.message) << c.name;
  }
}

}  // namespace
