// The record sections read from listings documents through the streaming reader and
// the document walk: what the parsers see of entity and character references, CDATA,
// comments and white space between records.

#include <gtest/gtest.h>

#include <string>

#include "listings/process_data.h"
#include "testing/fakes.h"

namespace {

// A listings reply around the given content of its xtvd element.
std::string Reply(const std::string& xtvd) {
  // The xtvd content sits inside a fixed SOAP envelope and download response, so only the sections
  // passed in vary between tests.
  return "<?xml version='1.0' encoding='UTF-8'?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/'>\n"
         "<SOAP-ENV:Body>\n"
         "<ns1:downloadResponse xmlns:ns1='urn:TMSWebServices'>\n"
         "<xtvdResponse>\n"
         "<xtvd from='2005-09-16T00:00:00Z' to='2005-09-30T00:00:00Z'>\n" +
         xtvd +
         "</xtvd>\n"
         "</xtvdResponse>\n"
         "</ns1:downloadResponse>\n"
         "</SOAP-ENV:Body>\n"
         "</SOAP-ENV:Envelope>\n";
}

class SectionsDocumentTest : public ::testing::Test {
 protected:
  // Writes the reply and an empty channel-mapping INI file into the temporary directory, then runs
  // the whole conversion. The result says whether it succeeded, and the console output is printed
  // when it did not.
  bool Convert(const std::string& xtvd) {
    dir.Write("SkyvarnEPGData.xml", Reply(xtvd));
    std::string ini = dir.Write("Skyvarn.ini", "");
    return data.ConvertDataDirectData(dir.path(), ini);
  }
  const CProgram& Program(const std::string& id) {
    const CProgram* program = data.FindProgram(id);
    // A missing program is recorded as a failure and answered with a static empty one, so the
    // remaining checks still run rather than dereferencing null.
    if (!program) {
      ADD_FAILURE() << "no program " << id;
      static const CProgram kNone;
      return kNone;
    }
    return *program;
  }

  CTempDir dir;
  CFakePlatform fake;
  CProcessData data{fake.platform};
};

TEST_F(SectionsDocumentTest, ReadsTheRecordSectionsOfAReply) {
  ASSERT_TRUE(Convert(
      "<schedules>\n"
      "  <!-- first airing -->\n"
      "  <schedule program='EP0001' station='10021' time='2005-09-16T04:00:00Z'"
      " duration='PT01H30M' tvRating='tv-14' stereo='true' repeat='True' hdtv='false'"
      " dolby='Dolby Digital' subTitled='&quot;x&quot;'>\n"
      "    <part number='1' total='2'/>\n"
      "  </schedule>\n"
      "  <schedule program='EP0001' station='10021' time='2005-09-16T04:00:00Z'/>\n"
      "</schedules>\n"
      "<programs>\n"
      "  <program id='EP0001'>\n"
      "    <title>Tom &amp; Jerry&apos;s Caf&#233; &#8364;</title>\n"
      "    <subtitle/>\n"
      "    <description>One &lt;two&gt; three &amp; four, <![CDATA[not read]]></description>\n"
      "    <originalAirDate>2005-01-02</originalAirDate>\n"
      "    <mpaaRating>nr</mpaaRating>\n"
      "    <starRating>***+</starRating>\n"
      "    <advisories>\n"
      "      <advisory>Mild Violence</advisory>\n"
      "      <advisory>brief nudity</advisory>\n"
      "    </advisories>\n"
      "  </program>\n"
      "</programs>\n"
      "<productionCrew>\n"
      "  <crew program='EP0001'>\n"
      "    <member><role>Actor</role><givenname>Ann</givenname><surname>O&apos;Neil</surname>"
      "</member>\n"
      "    <member><role>Actor</role><surname>Lee</surname></member>\n"
      "    <member><role>Host</role><givenname>J&#252;rgen</givenname><surname>M</surname>"
      "</member>\n"
      "  </crew>\n"
      "</productionCrew>\n"
      "<genres>\n"
      "  <programGenre program='EP0001'>\n"
      "    <genre><class>Reality</class><relevance>0</relevance></genre>\n"
      "    <genre><class>beach VOLLEYBALL</class><relevance>1</relevance></genre>\n"
      "    <genre><class>Track/field &amp; more</class><relevance>2</relevance></genre>\n"
      "  </programGenre>\n"
      "</genres>\n"))
      << fake.console.m_out;

  ASSERT_EQ(2u, data.m_schedules.size());
  const CSchedule& first = data.m_schedules[0];
  EXPECT_EQ("EP0001", first.m_programId);
  EXPECT_EQ("10021", first.m_stationId);
  EXPECT_EQ("2005-09-16T04:00:00Z", first.m_time);
  EXPECT_EQ("PT01H30M", first.m_duration);
  // The lower-case "tv-14" matches the TV-14 row once case is folded.
  EXPECT_EQ("TV14", first.m_tvRating);
  // repeat='True' sets its flag, and hdtv='false' leaves its flag clear.
  EXPECT_TRUE(first.m_repeat);
  EXPECT_FALSE(first.m_hdtv);
  EXPECT_EQ("Dolby Digital", first.m_dolby);
  // The &quot; references are resolved before the value reaches the reader.
  EXPECT_EQ("\"x\"", first.m_subTitled);
  EXPECT_EQ("1", first.m_partNumber);
  EXPECT_EQ("2", first.m_partTotal);
  // The second airing carries neither a rating nor a part, so both stay empty.
  EXPECT_EQ("", data.m_schedules[1].m_tvRating);
  EXPECT_EQ("", data.m_schedules[1].m_partNumber);

  ASSERT_EQ(1u, data.m_programs.size());
  const CProgram& program = Program("EP0001");
  EXPECT_EQ("EP0001", program.m_id);
  // Character references come out as UTF-8: &#233; as two bytes and &#8364; as three.
  EXPECT_EQ("Tom & Jerry's Caf\xc3\xa9 \xe2\x82\xac", program.m_title);
  EXPECT_EQ("", program.m_subtitle);
  // The description's value is its first child node, the text with its references merged. The
  // CDATA section after it is not read, and the trailing ", " stays.
  EXPECT_EQ("One <two> three & four, ", program.m_description);
  EXPECT_EQ("2005-01-02", program.m_originalAirDate);
  // The stored MPAA rating is not the text as written: "nr" comes out as "PG".
  EXPECT_EQ("PG", program.m_mpaaRating);
  EXPECT_EQ("***+", program.m_starRating);
  EXPECT_FALSE(program.m_sexAdvisory);
  // "Mild Violence" and "brief nudity" set the violence and nudity flags, and the other two stay
  // false.
  EXPECT_TRUE(program.m_nudityAdvisory);
  EXPECT_FALSE(program.m_languageAdvisory);
  EXPECT_TRUE(program.m_violenceAdvisory);
  // Actors are joined with ", " in document order, and a member without a givenname gives the
  // surname alone.
  EXPECT_EQ("Ann O'Neil, Lee", program.m_actors);
  EXPECT_EQ("J\xc3\xbcrgen M", program.m_hosts);
  EXPECT_EQ("", program.m_directors);
  // The category comes from the genres section alone. The extended category joins every class in
  // document order, keeping its case and its resolved &amp;.
  EXPECT_EQ("Sports", program.m_category);
  EXPECT_EQ("Reality, beach VOLLEYBALL, Track/field & more", program.m_extendedCategory);
}

TEST_F(SectionsDocumentTest, SectionsInAnyOrderFillOneProgram) {
  ASSERT_TRUE(Convert(
      "<genres><programGenre program='SH1'><genre><class>Sitcom</class>"
      "<relevance>0</relevance></genre></programGenre></genres>\n"
      "<productionCrew><crew program='SH1'><member><role>Writer</role>"
      "<surname>Lee</surname></member></crew></productionCrew>\n"
      "<programs><program id='SH1'><title>Show</title></program>"
      "<program id='sh1'><title>other</title></program></programs>\n"
      "<productionCrew><crew program='SH1'><member><role>Director</role>"
      "<surname>Dee</surname></member></crew></productionCrew>\n"))
      << fake.console.m_out;
  // Ids are compared exactly, so "sh1" is a second program beside "SH1".
  ASSERT_EQ(2u, data.m_programs.size());
  const CProgram& program = Program("SH1");
  // Genres and crews read before the programs section still land on SH1, and its title from the
  // later section sits beside them.
  EXPECT_EQ("Show", program.m_title);
  EXPECT_EQ("Comedy", program.m_category);
  EXPECT_EQ("Sitcom", program.m_extendedCategory);
  EXPECT_EQ("", program.m_writers) << "the second crew replaces every list";
  EXPECT_EQ("Dee", program.m_directors);
  EXPECT_EQ("other", Program("sh1").m_title);
  // No genre was given for "sh1", so its category is empty.
  EXPECT_EQ("", Program("sh1").m_category);
}

}  // namespace
