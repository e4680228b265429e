// Skyvarn run against the simulator: the whole download and parse of a lineup.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "download_support.h"
#include "e2e_support.h"
#include "xtvd_generator.h"

namespace {

// Both the simulator and the expected document use this count.
constexpr int kStations = 300;

// Today's local date and the date 13 days later, by the C library's own
// normalisation of a broken-down time.
void Window(int* y1, int* m1, int* d1, int* y2, int* m2, int* d2) {
  time_t now = time(nullptr);
  struct tm local;
  // The reentrant form fills local without the static buffer that localtime shares.
  localtime_r(&now, &local);
  *y1 = local.tm_year + 1900;
  *m1 = local.tm_mon + 1;
  *d1 = local.tm_mday;
  // mktime normalises an overflowing tm_mday: e.g. 25 September + 13 gives 38 September, which
  // becomes 8 October.
  local.tm_mday += 13;
  // Noon keeps a daylight-saving change from moving the normalised time onto another day.
  local.tm_hour = 12;
  // -1 lets mktime work out whether daylight saving applies on the later date.
  local.tm_isdst = -1;
  mktime(&local);
  *y2 = local.tm_year + 1900;
  *m2 = local.tm_mon + 1;
  *d2 = local.tm_mday;
}

std::string Date(int y, int m, int d) {
  // Zero-padded to four, two and two digits, e.g. 2006-09-05, the form of the request's dateTime
  // values.
  char text[40];
  snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

TEST(SkyvarnDownload, DownloadsAndParsesAFourteenDayLineup) {
  int y1, m1, d1, y2, m2, d2;
  Window(&y1, &m1, &d1, &y2, &m2, &d2);
  CXtvdOptions options;
  options.stations = kStations;
  options.year = y1;
  options.month = m1;
  options.day = d1;
  options.days = 14;
  // The document the simulator is expected to serve for today's 14-day window.
  const std::string want = GenerateXtvdText(options);

  for (bool zip : {false, true}) {
    // A fresh simulator per mode, started with the login and password that the run is given below.
    CSimulator sim(
        {"--stations", std::to_string(kStations), "--user", "login", "--password", "secret"});
    CInstallation install;
    // DownloadZip chooses the mode; ServiceVirtualHost is the name checked in the Host header
    // below.
    install.WriteIni(std::string("[Options]\nDownloadZip=") + (zip ? "true" : "false") +
                     "\nServiceHost=" + sim.HostPort() + "\nServiceVirtualHost=listings.example\n");
    // The arguments are the same login and password the simulator was started with.
    CProcessResult r = install.Run({"login", "secret"});
    const std::string saved =
        install.Database() + (zip ? "/SkyvarnEPGData.zip" : "/SkyvarnEPGData.xml");
    EXPECT_EQ(r.out.rfind("Saving Zap2it data to " + saved + "\r\n", 0), 0u) << zip << r.out;
    EXPECT_NE(r.out.find("Parse Complete."), std::string::npos) << zip << r.out.substr(0, 2000);
    EXPECT_EQ(r.status, 0) << zip;
    // EXPECT_TRUE on == keeps a mismatch from printing the whole large document.
    EXPECT_TRUE(ReadFileOrMissing(install.Database() + "/SkyvarnEPGData.xml") == want) << zip;

    // The window asked for is today and the 13th day after it.
    std::vector<std::string> requests = sim.Requests();
    // Two requests: the one met by the challenge and the authenticated one, whose body is checked.
    ASSERT_EQ(requests.size(), 2u) << zip;
    EXPECT_NE(requests[1].find("<startTime xsi:type='tms:dateTime'>" + Date(y1, m1, d1) +
                               "T00:00:00Z</startTime><endTime xsi:type='tms:dateTime'>" +
                               Date(y2, m2, d2) + "T23:59:59Z</endTime>"),
              std::string::npos)
        << zip;
    EXPECT_NE(requests[1].find("\r\nHost: listings.example\r\n"), std::string::npos) << zip;
  }
}

TEST(SkyvarnDownload, AFailedDownloadIsShownAndTheEarlierDocumentParsed) {
  CSimulator sim({"--stations", "5"});
  CInstallation install;
  // No ServiceVirtualHost here; the run below is given a password the simulator rejects.
  install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + sim.HostPort() + "\n");
  CXtvdOptions options;
  options.stations = 4;
  // 4 stations against the simulator's 5, so the earlier document is not what the simulator would
  // serve.
  const std::string earlier = GenerateXtvdText(options);
  const std::string path = install.Database() + "/SkyvarnEPGData.xml";
  {
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(earlier.data(), 1, earlier.size(), out);
    fclose(out);
  }
  // The download fails, but the run still goes on to parse the earlier document, shown by "Parse
  // Complete." and the unchanged file.
  CProcessResult r = install.Run({"skyvarn", "wrong password"});
  EXPECT_EQ(r.out.rfind("Error downloading Zap2it DataDirect Data\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Parse Complete."), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileOrMissing(path), earlier);
}

}  // namespace
