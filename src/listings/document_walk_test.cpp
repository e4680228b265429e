// The listings document from file to model: envelope, dispatch, reports.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "listings/process_data.h"
#include "testing/fakes.h"

namespace {

// The ini path handed to each conversion; the lineups test puts its profile file under this same
// key, so the lineup values come from there.
constexpr const char* kIni = "/opt/skyvarn/Skyvarn.ini";
// 2005-09-16 04:05:06 UTC; the tests run with TZ=UTC.
constexpr time_t kNow = 1126843506;

// Each test writes its reply as SkyvarnEPGData.xml in a temporary directory, because the
// conversion reads directory + "/SkyvarnEPGData.xml", and then compares the exact console and
// debug text.
class DocumentWalk : public ::testing::Test {
 protected:
  // The stage lines print the clock's time of day, so TZ is pinned to UTC and the fake clock to
  // kNow; both Head and kComplete expect 04:05:06.
  void SetUp() override {
    const char* tz = getenv("TZ");
    if (tz) m_savedTz = tz;
    // A separate flag tells an unset TZ from an empty one, so TearDown can unset it again instead
    // of leaving an empty value behind.
    m_hadTz = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // tzset makes the C library reread TZ; without it a zone cached before setenv could stay in
    // effect.
    tzset();
    fake.clock.m_now = kNow;
  }
  // Restores the caller's TZ so later tests in the same process see the zone they started with.
  void TearDown() override {
    if (m_hadTz) {
      setenv("TZ", m_savedTz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // Writes the reply and parses it; returns the result.
  bool Convert(const std::string& document) {
    // The returned path is kept for Head and the report lines; it must equal the path the
    // conversion builds, or every exact comparison fails.
    m_path = dir.Write("SkyvarnEPGData.xml", document);
    return data.ConvertDataDirectData(dir.path(), kIni);
  }
  // The two lines printed before any parse output. The start-time line appears only after the XML
  // library has started.
  std::string Head() const {
    return "Parsing DataDirect data [" + m_path +
           "]\nParsing Zap2it DataDirect Data.  Start Time: 04:05:06\n";
  }

  CFakePlatform fake;
  // Declared after fake because it is built from fake.platform; members are initialised in
  // declaration order.
  CProcessData data{fake.platform};
  CTempDir dir;
  // Set by Convert, or directly by a test that writes no file, so Head still names the expected
  // path.
  std::string m_path;
  std::string m_savedTz;
  bool m_hadTz = false;
};

// Printed only when the conversion succeeded, after the library has been shut down.
const char* const kComplete = "Parse Complete.  End Time: 04:05:06\n";

// A reply whose xtvdResponse holds inner.
std::string Reply(const std::string& inner) {
  // Each level's first child node is the "\n" text and its second is the next level's element,
  // which is the shape the envelope walk demands.
  return "<?xml version='1.0' encoding='utf-8'?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
         "<SOAP-ENV:Body>\n"
         "<ns1:downloadResponse xmlns:ns1=\"urn:TMSWebServices\">\n"
         "<xtvdResponse xsi:type=\"ns1:xtvdResponse\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
         inner +
         "\n</xtvdResponse>\n</ns1:downloadResponse>\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
}

// The messages element sits beside xtvd, and the sections sit one level deeper. The &amp; checks
// that values reach the model decoded.
const char* const kSections =
    "<messages><message>Hello</message></messages>\n"
    "<xtvd from='2005-09-16T00:00:00Z'>\n"
    "<stations><station id='S1'><callSign>WXYZ</callSign><fccChannelNumber>7"
    "</fccChannelNumber></station></stations>\n"
    "<lineups><lineup><map station='S1' channel='4' channelMinor='1'/></lineup></lineups>\n"
    "<schedules><schedule program='P1' station='S1' time='2005-09-16T04:00:00Z' "
    "duration='PT01H30M'/></schedules>\n"
    "<programs><program id='P1'><title>Tom &amp; Jerry</title></program></programs>\n"
    "<productionCrew><crew program='P1'><member><role>Actor</role><givenname>A</givenname>"
    "<surname>B</surname></member></crew></productionCrew>\n"
    "<genres><programGenre program='P1'><genre><class>News</class><relevance>0</relevance>"
    "</genre></programGenre></genres>\n"
    "</xtvd>";

// The messages block and the progress lines come through the held console and show only on
// success, in document order; debug stays empty because nothing was reported.
TEST_F(DocumentWalk, SectionsInDocumentOrderWithTheirProgressLines) {
  ASSERT_TRUE(Convert(Reply(kSections)));
  EXPECT_EQ(fake.console.m_out, Head() +
                                    "\nZap2it Message(s):\nHello\r\n\n"
                                    "Parsing stations\nParsing lineups\nParsing schedules\n"
                                    "Parsing programs\nParsing productionCrew\nParsing genres\n" +
                                    kComplete);
  ASSERT_NE(data.FindStation("S1"), nullptr);
  EXPECT_EQ(data.FindStation("S1")->m_callSign, "WXYZ");
  EXPECT_EQ(data.FindStation("S1")->m_subChannel, 1);
  ASSERT_EQ(data.m_schedules.size(), 1u);
  EXPECT_EQ(data.m_schedules[0].m_duration, "PT01H30M");
  ASSERT_NE(data.FindProgram("P1"), nullptr);
  EXPECT_EQ(data.FindProgram("P1")->m_title, "Tom & Jerry");
  EXPECT_EQ(data.FindProgram("P1")->m_category, "News");
  EXPECT_EQ(data.FindProgram("P1")->m_actors.empty(), false);
  EXPECT_EQ(fake.debug.m_out, "");
}

// Sections are read only as direct children of an xtvd. The stations before it (X) and inside
// other (Y) are skipped, as is a messages inside xtvd. A second xtvd is entered again, and the
// empty messages element after it still prints its header.
TEST_F(DocumentWalk, SectionsAreRecognisedOnlyAtTheirLevelAndRepeat) {
  ASSERT_TRUE(Convert(Reply(
      "<!-- c --><stations><station id='X'/></stations>\n"
      "<xtvd><messages><message>inner</message></messages>"
      "<stations><station id='A'/></stations><other><stations><station id='Y'/></stations></other>"
      "</xtvd>\n"
      "<xtvd><stations><station id='B'/></stations></xtvd>"
      "<messages/>")));
  EXPECT_EQ(fake.console.m_out, Head() +
                                    "Parsing stations\nParsing stations\n"
                                    "\nZap2it Message(s):\n\n" +
                                    kComplete);
  EXPECT_EQ(data.m_stations.size(), 2u);
  EXPECT_NE(data.FindStation("A"), nullptr);
  EXPECT_NE(data.FindStation("B"), nullptr);
}

// The expected reference channel 2 appears only in the 0| row, not in the WXYZ row: the lineup was
// read while S1 had no call sign or channel yet. The stations section then sets rfChannel 7.
TEST_F(DocumentWalk, LineupsBeforeStationsSeeNoCallSign) {
  fake.profile.m_files[kIni] = "[Channels]\n7|WXYZ=52,9,3\n0|=1,2,3\n";
  ASSERT_TRUE(
      Convert(Reply("<xtvd><lineups><lineup><map station='S1' channel='4'/></lineup></lineups>"
                    "<stations><station id='S1'><callSign>WXYZ</callSign><fccChannelNumber>7"
                    "</fccChannelNumber></station></stations></xtvd>")));
  const CStation* s = data.FindStation("S1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_rfChannel, 7);
  EXPECT_EQ(s->m_referenceChannel, 2);
  EXPECT_EQ(s->m_subChannel, 3);
}

// Each case's report goes to both the console and the debug channel. A level that ends after a
// single child fails just like one whose second child node has the wrong name. Prefixes are
// compared as written, so soap:Envelope fails even with the right namespace.
TEST_F(DocumentWalk, EnvelopeRejections) {
  const std::string env =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";
  static const struct {
    const char* name;
    std::string document;
    const char* report;
  } kCases[] = {
      {"wrong root", "<Envelope><x/><SOAP-ENV:Body/></Envelope>",
       "Wrong root node, must be SOAP-ENV:Envelope.\n"},
      {"right namespace, other prefix",
       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
       "<soap:Body/></soap:Envelope>",
       "Wrong root node, must be SOAP-ENV:Envelope.\n"},
      {"body is the first child node", env + "<SOAP-ENV:Body/>\n</SOAP-ENV:Envelope>",
       "Wrong child node, must be SOAP-ENV:Body.\n"},
      {"header before the body", env + "\n<SOAP-ENV:Header/>\n<SOAP-ENV:Body/></SOAP-ENV:Envelope>",
       "Wrong child node, must be SOAP-ENV:Body.\n"},
      {"body alone, nothing after it", env + "<SOAP-ENV:Body/></SOAP-ENV:Envelope>",
       "Wrong child node, must be SOAP-ENV:Body.\n"},
      {"empty envelope", env + "</SOAP-ENV:Envelope>",
       "Wrong child node, must be SOAP-ENV:Body.\n"},
      {"download response is the first child node",
       env + "\n<SOAP-ENV:Body><ns1:downloadResponse>\n<xtvdResponse/></ns1:downloadResponse>"
             "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
       "Wrong child node, must be ns1:downloadResponse.\n"},
      {"xtvdResponse is the first child node",
       env + "\n<SOAP-ENV:Body>\n<ns1:downloadResponse><xtvdResponse/>\n</ns1:downloadResponse>"
             "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
       "Wrong child node, must be xtvdResponse.\n"},
      {"a comment as second child node",
       env + "\n<SOAP-ENV:Body>\n<ns1:downloadResponse>\n<!-- x --><xtvdResponse/>"
             "</ns1:downloadResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       "Wrong child node, must be xtvdResponse.\n"},
      {"second child node is an element of the wrong name",
       env + "<x>skipped whole<SOAP-ENV:Body/></x><SOAP-ENV:Bodyy/></SOAP-ENV:Envelope>",
       "Wrong child node, must be SOAP-ENV:Body.\n"},
  };
  // Each case builds its own platform and model because console and debug output accumulate; TZ is
  // still UTC from SetUp.
  for (const auto& c : kCases) {
    CFakePlatform fake;
    CProcessData data(fake.platform);
    fake.clock.m_now = kNow;
    CTempDir dir;
    std::string path = dir.Write("SkyvarnEPGData.xml", c.document);
    EXPECT_FALSE(data.ConvertDataDirectData(dir.path(), kIni)) << c.name;
    EXPECT_EQ(fake.console.m_out, "Parsing DataDirect data [" + path +
                                      "]\nParsing Zap2it DataDirect Data.  Start Time: "
                                      "04:05:06\n" +
                                      c.report)
        << c.name;
    // Debug holds exactly the report: nothing else was printed to it, and held section output was
    // dropped.
    EXPECT_EQ(fake.debug.m_out, c.report) << c.name;
  }
}

// The document declares no namespaces and is still expected to convert. The Header's messages lie
// two levels below the envelope and are never dispatched; only the one under xtvdResponse is
// printed.
TEST_F(DocumentWalk, FirstChildNodeOfAnyKindIsPassedOver) {
  // The node before the body may be an element, a comment or text; its content
  // is never read.
  EXPECT_TRUE(
      Convert("<SOAP-ENV:Envelope><SOAP-ENV:Header><messages><message>no</message></messages>"
              "</SOAP-ENV:Header><SOAP-ENV:Body><!-- c --><ns1:downloadResponse>"
              "<x/><xtvdResponse><messages><message>yes</message></messages></xtvdResponse>"
              "</ns1:downloadResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
  EXPECT_EQ(fake.console.m_out, Head() + "\nZap2it Message(s):\nyes\r\n\n" + kComplete);
}

// An unknown element under xtvdResponse is passed over; the run succeeds with no section lines and
// an empty model.
TEST_F(DocumentWalk, NoXtvdStillCompletes) {
  EXPECT_TRUE(Convert(Reply("<notxtvd/>")));
  EXPECT_EQ(fake.console.m_out, Head() + kComplete);
  EXPECT_TRUE(data.m_stations.empty());
}

// The reporter writes the error text straight to the real console and to debug, and the same text
// returns as the report's message, so it appears twice. The section lines were held and are
// dropped, and nothing is swapped into the model.
TEST_F(DocumentWalk, ParseErrorLeavesModelAndPrintsNoSectionLine) {
  data.m_stations.Add("S1").first->m_callSign = "KEPT";
  // The error lies after every section: the sections were read, but nothing of
  // them may show.
  std::string document = Reply(kSections);
  // The mismatched end tag goes after xtvdResponse, so every section has already been read when
  // the error is found.
  document.insert(document.rfind("</ns1:downloadResponse>"), "<broken></brokn>");
  EXPECT_FALSE(Convert(document));
  const std::string out = fake.console.m_out;
  ASSERT_EQ(out.compare(0, Head().size(), Head()), 0) << out;
  const std::string tail = "].";
  const std::string middle = "Parsing error for file [" + m_path + "] message [";
  size_t at = out.find(middle);
  ASSERT_NE(at, std::string::npos) << out;
  // The reporter's own output is whatever lies between Head and the report line.
  std::string error = out.substr(Head().size(), at - Head().size());
  EXPECT_EQ(error.rfind("Fatal Error at file \"" + m_path + "\", line ", 0), 0u) << error;
  EXPECT_NE(error.find("\n   Message: "), std::string::npos) << error;
  EXPECT_EQ(out, Head() + error + middle + error + tail);
  EXPECT_EQ(fake.debug.m_out, error + middle + error + tail);
  // The model is untouched: only the pre-set station remains, with its old call sign.
  ASSERT_EQ(data.m_stations.size(), 1u);
  EXPECT_EQ(data.FindStation("S1")->m_callSign, "KEPT");
  EXPECT_TRUE(data.m_schedules.empty());
  EXPECT_TRUE(data.m_programs.empty());
}

// The root is wrong and a tag is mismatched. The parse error is checked first and the envelope
// failure only when there was none, so only the parse error is printed.
TEST_F(DocumentWalk, ParseErrorTakesPrecedenceOverTheEnvelope) {
  EXPECT_FALSE(Convert("<Wrong><a></b></Wrong>"));
  EXPECT_EQ(fake.console.m_out.find("Wrong root node"), std::string::npos) << fake.console.m_out;
  EXPECT_NE(fake.console.m_out.find("Parsing error for file ["), std::string::npos);
}

// No file is written, so m_path is set by hand for Head. The missing file comes back through the
// error reporter, and the completion line never appears.
TEST_F(DocumentWalk, MissingFileIsAParseError) {
  m_path = dir.path() + "/SkyvarnEPGData.xml";
  EXPECT_FALSE(data.ConvertDataDirectData(dir.path(), kIni));
  const std::string& out = fake.console.m_out;
  EXPECT_EQ(out.rfind(Head(), 0), 0u) << out;
  EXPECT_NE(out.find("Parsing error for file [" + m_path + "] message ["), std::string::npos)
      << out;
  EXPECT_EQ(out.find(kComplete), std::string::npos);
}

// The entity names a real file holding SECRET. The test expects a reported error naming the entity
// and no trace of the file's content on the console.
TEST_F(DocumentWalk, ExternalEntityIsRefusedAndNothingIsRead) {
  std::string secret = dir.Write("secret.txt", "SECRET");
  EXPECT_FALSE(Convert("<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY x SYSTEM \"file://" + secret +
                       "\">]>" + Reply("<messages><message>&x;</message></messages>")));
  EXPECT_EQ(fake.console.m_out.find("SECRET"), std::string::npos) << fake.console.m_out;
  EXPECT_NE(fake.console.m_out.find("An external entity is not allowed: x"), std::string::npos)
      << fake.console.m_out;
  EXPECT_NE(fake.console.m_out.find("Parsing error for file ["), std::string::npos);
}

TEST_F(DocumentWalk, ExistingModelIsUpdatedNotReplaced) {
  // A station the model already holds is looked up like one read earlier in the
  // same document: its lineup fields stay when the stations section updates it.
  data.m_stations.Add("S1").first->m_subChannel = 5;
  ASSERT_TRUE(
      Convert(Reply("<xtvd><stations><station id='S1'><callSign>NEW</callSign>"
                    "</station><station id='S2'/></stations></xtvd>")));
  // S2 is added beside the pre-set S1, which is updated rather than duplicated. Its sub channel 5
  // survives because the fresh model starts as a copy of the existing stations.
  ASSERT_EQ(data.m_stations.size(), 2u);
  EXPECT_EQ(data.FindStation("S1")->m_callSign, "NEW");
  EXPECT_EQ(data.FindStation("S1")->m_subChannel, 5);
}

}  // namespace
