/*
 * Tests the generator's determinism by seed, the shape of a parsed reply and the date helpers. The
 * reply is parsed by a Xerces SAX2 reader into a CCounter, which tallies element names, collects
 * attribute values per element and records parse errors. The tests then assert on those tallies
 * and on raw substrings of the text. Xerces is initialized once for the suite and terminated after
 * it.
 */
#include "xtvd_generator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

namespace {

using namespace xercesc;

// Converts a Xerces string to a char string and releases the buffer that transcode allocated.
std::string Narrow(const XMLCh* text) {
  char* n = XMLString::transcode(text);
  std::string out = n;
  XMLString::release(&n);
  return out;
}

// Counts elements by qualified name and keeps a few attribute values.
class CCounter : public DefaultHandler {
 public:
  // Counts each element by its qualified name. order records names with consecutive repeats
  // collapsed, so a run of siblings appears once, and values keeps each distinct, sorted value
  // under an element@attribute key.
  void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname,
                    const Attributes& attributes) override {
    std::string name = Narrow(qname);
    ++counts[name];
    if (order.empty() || order.back() != name) order.push_back(name);
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
      std::string attribute = name + "@" + Narrow(attributes.getQName(i));
      values[attribute].insert(Narrow(attributes.getValue(i)));
    }
  }
  // Fatal and recoverable errors both go into errors, one line each, so a test can require it to
  // stay empty.
  void fatalError(const SAXParseException& e) override {
    errors += Narrow(e.getMessage()) + " at line " + std::to_string(e.getLineNumber()) + "\n";
  }
  void error(const SAXParseException& e) override { fatalError(e); }

  std::map<std::string, long> counts;
  std::map<std::string, std::set<std::string>> values;
  std::vector<std::string> order;
  std::string errors;
};

class XtvdGenerator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { XMLPlatformUtils::Initialize(); }
  static void TearDownTestSuite() { XMLPlatformUtils::Terminate(); }

  static void Parse(const std::string& text, CCounter* counter) {
    std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
    // Namespace processing is off, so qualified names keep their prefixes, such as
    // SOAP-ENV:Envelope, as the tests expect.
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    reader->setContentHandler(counter);
    reader->setErrorHandler(counter);
    // Parses the string's bytes in place; the encoding comes from the XML declaration.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "reply");
    reader->parse(source);
  }
};

// The same options must reproduce the reply exactly, and changing only the seed must change it.
TEST_F(XtvdGenerator, SameSeedSameBytesOtherSeedOtherBytes) {
  CXtvdOptions options;
  options.stations = 7;
  options.days = 2;
  const std::string first = GenerateXtvdText(options);
  EXPECT_EQ(GenerateXtvdText(options), first);
  options.seed = 2;
  EXPECT_NE(GenerateXtvdText(options), first);
}

TEST_F(XtvdGenerator, WellFormedReplyWithEverySection) {
  CXtvdOptions options;
  options.stations = 30;
  options.year = 2006;
  options.month = 12;
  options.day = 25;
  options.days = 14;
  const std::string text = GenerateXtvdText(options);
  CCounter counter;
  Parse(text, &counter);
  ASSERT_EQ(counter.errors, "");

  const std::vector<std::string> wantOrder = {"SOAP-ENV:Envelope",
                                              "SOAP-ENV:Body",
                                              "ns1:downloadResponse",
                                              "xtvdResponse",
                                              "messages",
                                              "message",
                                              "xtvd",
                                              "stations"};
  ASSERT_GE(counter.order.size(), wantOrder.size());
  // The first eight distinct names in document order must run from the envelope down to the
  // stations section.
  EXPECT_EQ(std::vector<std::string>(counter.order.begin(), counter.order.begin() + 8), wantOrder);
  EXPECT_EQ(counter.counts["station"], 30);
  EXPECT_EQ(counter.counts["map"], 30);
  for (const char* section : {"lineups", "schedules", "programs", "productionCrew", "genres"}) {
    EXPECT_EQ(counter.counts[section], 1) << section;
  }
  EXPECT_GT(counter.counts["advisory"], 0);
  EXPECT_GT(counter.counts["member"], 0);
  EXPECT_GT(counter.counts["genre"], 0);
  EXPECT_GT(counter.counts["part"], 0);
  // Digital sub-channels and ratings, the known ones and one that has no translation.
  EXPECT_GT(counter.values["map@channelMinor"].size(), 1u);
  EXPECT_TRUE(counter.values["schedule@tvRating"].count("TV-Y7-FV"));
  EXPECT_TRUE(counter.values["schedule@tvRating"].count("TV-MA"));
  // The window: every airing starts inside it, the first at its first minute, and
  // the window crosses the year end.
  const auto& times = counter.values["schedule@time"];
  // The time strings sort lexically in time order, so the set's first and last entries are the
  // earliest and latest starts. Each station's first airing is at minute 0, and the latest start
  // lies within the last day.
  EXPECT_EQ(*times.begin(), "2006-12-25T00:00:00Z");
  EXPECT_LT(*times.rbegin(), "2007-01-08T00:00:00Z");
  EXPECT_GE(*times.rbegin(), "2007-01-07T00:00:00Z");
  EXPECT_EQ(*counter.values["xtvd@to"].begin(), "2007-01-07T23:59:59Z");
  // Every airing's program is in the programs section.
  for (const std::string& id : counter.values["schedule@program"]) {
    // Holds because both sections derive program IDs from the same seed and program numbers.
    EXPECT_TRUE(counter.values["program@id"].count(id)) << id;
  }

  // The reply's texts as the service wrote them.
  EXPECT_NE(text.find("<station id='"), std::string::npos);
  EXPECT_NE(text.find("&apos;"), std::string::npos);
  EXPECT_NE(text.find("&amp;"), std::string::npos);
  EXPECT_NE(text.find("&quot;"), std::string::npos);
  EXPECT_NE(text.find("xmlns='urn:TMSWebServices'"), std::string::npos);
  EXPECT_NE(text.find("\xE2\x80\x94"), std::string::npos);  // an em dash, beyond Latin-1
}

// Parsing takes the date prefix of a full timestamp and rejects month 13 and text without dashes;
// day counts include both ends, across a year end and across a leap day.
TEST_F(XtvdGenerator, DatesAndDays) {
  int y = 0, m = 0, d = 0;
  EXPECT_TRUE(ParseXtvdDate("2006-09-16T00:00:00Z", &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 20060916);
  EXPECT_FALSE(ParseXtvdDate("2006-13-01", &y, &m, &d));
  EXPECT_FALSE(ParseXtvdDate("20060916", &y, &m, &d));
  EXPECT_EQ(DaysInclusive(2006, 9, 16, 2006, 9, 29), 14);
  EXPECT_EQ(DaysInclusive(2006, 12, 25, 2007, 1, 7), 14);
  EXPECT_EQ(DaysInclusive(2008, 2, 28, 2008, 3, 1), 3);
}

}  // namespace
