// The page's station list: the program's reader and mapping on a listings
// document, the mapping asked for again, and documents the run would refuse.

#include "stations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "testing/fakes.h"
#include "testing/hostile_xml.h"
#include "testing/memory_probe.h"

namespace {

// The XML declaration, then dtd, then a SOAP download reply around xtvd, so a DOCTYPE passed as
// dtd sits before the root as it must.
std::string Reply(const std::string& xtvd, const std::string& dtd = "") {
  return "<?xml version=\"1.0\"?>\n" + dtd +
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
         "<SOAP-ENV:Body>\n<ns1:downloadResponse xmlns:ns1=\"urn:TMSWebServices\">\n"
         "<xtvdResponse>\n<xtvd xmlns=\"urn:TMSWebServices\">" +
         xtvd + "</xtvd></xtvdResponse></ns1:downloadResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Stations out of channel order; KDEF's channelMinor 2 shows up as sub channel 2, KDEF is the one
// HD station with no mapping, and WXYZ's name tests entity decoding.
const char kLineup[] =
    "<stations>"
    "<station id=\"1\"><callSign>WXYZ</callSign><name>A &amp; B</name>"
    "<fccChannelNumber>9</fccChannelNumber><affiliate>ABC</affiliate></station>"
    "<station id=\"2\"><callSign>KDEF</callSign><fccChannelNumber>7</fccChannelNumber></station>"
    "<station id=\"3\"><callSign>KLMN</callSign><fccChannelNumber>12</fccChannelNumber></station>"
    "</stations><lineups>"
    "<lineup id=\"L1\"><map station=\"1\" channel=\"9\"/><map station=\"2\" channel=\"7\" "
    "channelMinor=\"2\"/><map station=\"3\" channel=\"12\"/></lineup>"
    "</lineups>";

// fcc is the channel before the mapping; rf, reference and sub are after it.
struct CWant {
  const char* callSign;
  int fcc, rf, reference, sub;
  bool hd;
};

void ExpectStations(const std::vector<CListedStation>& got, const std::vector<CWant>& want,
                    const std::string& what) {
  // ASSERT returns on a size mismatch, so got is never indexed past its end.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const CListedStation& s = got[i];
    EXPECT_EQ(s.m_callSign, want[i].callSign) << what << " #" << i;
    EXPECT_EQ(s.m_fccChannel, want[i].fcc) << what << " " << s.m_callSign;
    EXPECT_EQ(s.m_rfChannel, want[i].rf) << what << " " << s.m_callSign;
    EXPECT_EQ(s.m_referenceChannel, want[i].reference) << what << " " << s.m_callSign;
    EXPECT_EQ(s.m_subChannel, want[i].sub) << what << " " << s.m_callSign;
    EXPECT_EQ(s.m_hd, want[i].hd) << what << " " << s.m_callSign;
  }
}

TEST(ListingsReader, ShowsEachStationAsTheMappingOfTheIniTextMakesIt) {
  CTempDir dir;
  CListingsReader reader(dir.Write("SkyvarnEPGData.xml", Reply(kLineup)));
  // Run in order on one reader, so each new INI text replaces the cached mapped result while the
  // unmapped one is reused.
  static const struct {
    const char* name;
    const char* ini;
    std::vector<CWant> want;  // by channel before the mapping
  } kCases[] = {
      {"no mapping", "",
       {{"KDEF", 7, 7, 7, 2, true}, {"WXYZ", 9, 9, 9, 0, false}, {"KLMN", 12, 12, 12, 0, false}}},
      {"by call sign, by channel, three fields",
       "[Channels]\r\n9|WXYZ=36,3\r\n7=52,0\r\n12= 40 , 11 , 4 \r\n",
       {{"KDEF", 7, 52, 7, 0, false}, {"WXYZ", 9, 36, 9, 3, true}, {"KLMN", 12, 40, 11, 4, true}}},
      {"the call sign's entry wins; other sections and other call signs do not count",
       "[Other]\r\n9=1,1\r\n[Channels]\r\n9=20,1\r\n9|wxyz=21,2\r\n12|KXXX=5,5\r\n",
       {{"KDEF", 7, 7, 7, 2, true}, {"WXYZ", 9, 21, 9, 2, true}, {"KLMN", 12, 12, 12, 0, false}}},
  };
  // In the second case "9|WXYZ=36,3" gives WXYZ RF 36 and sub 3 with reference still 9, and "12=
  // 40 , 11 , 4 " shows spaces are allowed and a third field sets the sub channel after the
  // reference; in the third, lowercase "9|wxyz" still matches WXYZ and beats "9=20,1".
  for (const auto& c : kCases) {
    std::vector<CListedStation> stations;
    std::string err;
    ASSERT_TRUE(reader.Stations(c.ini, &stations, &err)) << c.name << ": " << err;
    ExpectStations(stations, c.want, c.name);
  }
  std::vector<CListedStation> stations;
  std::string err;
  // The empty text again after a mapping reads the mapped result anew; stations[1] is WXYZ, second
  // by channel 9.
  ASSERT_TRUE(reader.Stations("", &stations, &err)) << err;
  EXPECT_EQ(stations[1].m_name, "A & B");
  EXPECT_EQ(stations[1].m_affiliate, "ABC");
  EXPECT_EQ(stations[1].m_id, "1");

  // A new document is read again, also when the mapping stays.
  dir.Write("SkyvarnEPGData.xml",
            Reply("<stations><station id=\"5\"><callSign>KNEW</callSign><fccChannelNumber>4"
                  "</fccChannelNumber></station></stations><lineups><lineup id=\"L\">"
                  "<map station=\"5\" channel=\"4\"/></lineup></lineups>"));
  // Same INI text, but the rewritten document is shorter, so the size check clears both cached
  // results.
  ASSERT_TRUE(reader.Stations("", &stations, &err)) << err;
  ExpectStations(stations, {{"KNEW", 4, 4, 4, 0, false}}, "new document");
}

// True once some process opened the FIFO at path for reading, while watching.
class CFifoWatch {
 public:
  // Opening a FIFO for writing with O_NONBLOCK fails while no process has it open for reading, so
  // each successful open marks that a reader appeared.
  explicit CFifoWatch(const std::string& path) : m_path(path) {
    m_thread = std::thread([this] {
      while (!m_stop) {
        int fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {  // a reader is there: let it see the end of the file
          m_opened = true;
          close(fd);
        }
        // Polls once a millisecond until Stop.
        usleep(1000);
      }
    });
  }
  // Must run before destruction, since a joinable std::thread terminates the program when
  // destroyed.
  bool Stop() {
    m_stop = true;
    m_thread.join();
    return m_opened;
  }

 private:
  std::string m_path;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_opened{false};
  std::thread m_thread;
};

TEST(ListingsReader, ADocumentTheRunRefusesIsAnErrorInTheRunsWords) {
  CTempDir dir;
  const std::string secret = dir.path() + "/secret";
  // The secret file is a FIFO, so any open of it for reading shows up in CFifoWatch.
  ASSERT_EQ(mkfifo(secret.c_str(), 0600), 0);
  // Used only by the external-entity case, whose DOCTYPE defines x as the secret file.
  const std::string station =
      "<stations><station id=\"1\"><callSign>WXYZ</callSign><name>&x;</name>"
      "<fccChannelNumber>9</fccChannelNumber></station></stations>";
  const struct {
    const char* name;
    std::string document;
    const char* message;
  } kCases[] = {
      {"entity bomb",
       Reply("<stations><station id=\"1\"><name>&lol9;</name></station></stations>",
             BillionLaughs()),
       "Parsing error for file"},
      {"external entity naming a local file",
       Reply(station,
             "<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY x SYSTEM \"file://" + secret + "\">]>"),
       "An external entity is not allowed: x"},
      {"external DTD",
       Reply(kLineup, "<!DOCTYPE SOAP-ENV:Envelope SYSTEM \"file://" + secret + "\">"),
       "An external DTD is not allowed"},
      {"not well-formed", Reply("<stations><station id=\"1\"></stations>"),
       "unterminated end tag 'station'"},
      {"another envelope", "<Envelope><Body/></Envelope>", "Wrong root node"},
  };
  for (const auto& c : kCases) {
    const std::string path = dir.Write("SkyvarnEPGData.xml", c.document);
    CListingsReader reader(path);
    // One element, so the size check below shows that a failure leaves the vector unchanged.
    std::vector<CListedStation> stations(1);
    std::string err;
    // The watch runs for the whole read, so an open during parsing is seen.
    CFifoWatch watch(secret);
    // VmHWM is the process's peak resident memory in KiB, read before and after the parse.
    long before = ProcStatusKiB("VmHWM");
    EXPECT_FALSE(reader.Stations("", &stations, &err)) << c.name;
    long after = ProcStatusKiB("VmHWM");
    EXPECT_FALSE(watch.Stop()) << c.name << ": the local file was opened";
    EXPECT_EQ(err.rfind("The listings document cannot be used. The run says:\n", 0), 0u)
        << c.name << ": " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    // No expanded entity text may reach the message.
    EXPECT_EQ(err.find("lollollol"), std::string::npos) << c.name;
    EXPECT_EQ(stations.size(), 1u) << c.name;
#ifndef SKYVARN_OWN_ALLOCATOR
    // The bomb's 10^9 characters never exist; the peak stays near where it was.
    if (before > 0 && after > 0) {
      // Growth must stay under 64 * 1024 KiB, that is 64 MiB; a reading of zero or less skips the
      // check.
      EXPECT_LT(after - before, 64 * 1024) << c.name;
    }
#endif
  }

  CListingsReader none(dir.path() + "/none.xml");
  std::vector<CListedStation> stations;
  std::string err;
  EXPECT_FALSE(none.Stations("", &stations, &err));
  // A missing file fails at the stat check, so the message has no run output.
  EXPECT_EQ(err, "No listings document at " + dir.path() + "/none.xml");
}

}  // namespace
