// The listings download through the real exchange against the simulator.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "download_support.h"
#include "listings/process_data.h"
#include "platform/staged_file.h"
#include "testing/fakes.h"
#include "testing/zip_fixtures.h"
#include "xtvd_generator.h"

namespace {

// Set as the fake clock's time in SetUp, so the requested window in kBody starts at that day's
// midnight, the same day ReplyFor uses.
constexpr time_t kSept16 = 1158408000;  // 2006-09-16 12:00 UTC
// Sent as the Host header, while the connection itself goes to the simulator's own address.
constexpr const char* kVirtualHost = "webservices.zap2it.com";
// Written into the work directory before a download; the failure cases require these bytes to be
// there afterwards.
constexpr const char* kEarlier = "<earlier listings document/>";

// Every file name in dir.
std::set<std::string> Listing(const std::string& dir) {
  // The result is sorted by name, so two listings compare equal whatever order readdir returns.
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened gives an empty set, the same as an empty directory.
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // readdir also yields the entries "." and "..", which are left out.
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

// The document expected back from a simulator started with "--stations" set to stations: 14 days
// from the date of kSept16.
std::string ReplyFor(int stations) {
  CXtvdOptions options;
  options.stations = stations;
  options.year = 2006;
  options.month = 9;
  options.day = 16;
  options.days = 14;
  return GenerateXtvdText(options);
}

class DownloadExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    // UTC, so that the run's local dates are the fixed clock's UTC dates.
    setenv("TZ", "UTC0", 1);
    // Proxy variables from the outer environment would send the requests away from the simulator;
    // GoesThroughTheProxyOfTheEnvironment sets its own.
    unsetenv("http_proxy");
    unsetenv("all_proxy");
    unsetenv("ALL_PROXY");
    // Every run sees the same now, which fixes the requested window and so the request body.
    m_fakes.clock.m_now = kSept16;
  }
  void TearDown() override {
    // Cleared here as well, so no test's stall setting reaches the next test.
    unsetenv("SKYVARN_STALL_TIMEOUT");
    unsetenv("TZ");
  }

  bool Download(const CSimulator& sim, const std::string& dir, bool zip,
                const std::string& password = "skyvarn") {
    CProcessData run(m_fakes.platform);
    run.m_serviceHost = sim.HostPort();
    run.m_serviceVirtualHost = kVirtualHost;
    CStagedFile reply;
    // A failed exchange returns false before anything is committed.
    if (!run.CallDataDirectWebService(13, "skyvarn", password, dir, zip, &reply)) return false;
    // The run puts a reply in place once its parse accepted it; here every reply
    // that arrived whole is taken.
    int error = 0;
    return reply.Commit(&error);
  }

  // Fake clock, console and platform shared by every run within one test; console output collects
  // across runs until a test clears it.
  CFakePlatform m_fakes;
};

// The SOAP body both requests carry: from midnight of the fixed date to one second before midnight
// thirteen days later, 14 whole days.
const char kBody[] =
    "<?xml version='1.0' encoding='utf-8'?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/' "
    "xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
    "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
    "xmlns:SOAP-ENC='http://schemas.xmlsoap.org/soap/encoding/'><SOAP-ENV:Body>"
    "<tms:download xmlns:tms='urn:TMSWebServices'><startTime "
    "xsi:type='tms:dateTime'>2006-09-16T00:00:00Z</startTime><endTime "
    "xsi:type='tms:dateTime'>2006-09-29T23:59:59Z</endTime></tms:download>"
    "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// The request as sent, with the credentials line's value (which holds a fresh
// client nonce) replaced by its first words.
std::string WithoutClientNonce(const std::string& request) {
  size_t at = request.find("\r\nAuthorization: ");
  if (at == std::string::npos) return request;
  // The search starts past the leading CRLF, so end is the line break that closes the
  // Authorization line.
  size_t end = request.find("\r\n", at + 2);
  // E.g. "...\r\nAuthorization: Digest username=...\r\nUser-Agent..." becomes
  // "...\r\nAuthorization: Digest ...\r\nUser-Agent...".
  return request.substr(0, at) + "\r\nAuthorization: Digest ..." + request.substr(end);
}

TEST_F(DownloadExchange, RequestBytesOnTheWire) {
  static const struct {
    const char* name;
    bool zip;
    const char* headers;  // after the request line, before the credentials
  } kCases[] = {
      {"plain", false, ""},
      {"zip", true, "Accept-Encoding: zip\r\n"},
  };
  for (const auto& c : kCases) {
    // A fresh simulator per case, so Requests() holds only this case's requests.
    CSimulator sim({"--stations", "3"});
    CTempDir dir;
    ASSERT_TRUE(Download(sim, dir.path(), c.zip)) << c.name << m_fakes.console.m_out;
    std::vector<std::string> requests = sim.Requests();
    ASSERT_EQ(requests.size(), 2u) << c.name;
    const std::string head = std::string("POST /tvlistings/xtvdService HTTP/1.1\r\n") +
                             "Host: webservices.zap2it.com\r\n";
    const std::string tail = std::string("User-Agent: corvana Zap2it DataDirect\r\n") + c.headers +
                             "Connection: close\r\n"
                             "Content-Type: text/xml; charset=utf-8\r\n"
                             "Content-Length:515\r\n"
                             "\r\n" +
                             kBody;
    // The first request meets the challenge; the second answers it.
    EXPECT_EQ(requests[0], head + tail) << c.name;
    // The credentials hold a fresh nonce each run, so they are masked here and only their fixed
    // start is looked for below.
    EXPECT_EQ(WithoutClientNonce(requests[1]), head + "Authorization: Digest ...\r\n" + tail)
        << c.name;
    EXPECT_NE(requests[1].find("Authorization: Digest username=\"skyvarn\", "
                               "realm=\"TMSWebServiceRealm\""),
              std::string::npos)
        << c.name;
  }
}

TEST_F(DownloadExchange, SavesTheListingsDocumentPlainOrZipped) {
  static const struct {
    const char* name;
    bool zip;
    std::vector<std::string> simArgs;
    const char* saved;
    std::set<std::string> files;
  } kCases[] = {
      {"plain", false, {}, "SkyvarnEPGData.xml", {"SkyvarnEPGData.xml"}},
      {"zipped", true, {}, "SkyvarnEPGData.zip", {"SkyvarnEPGData.xml", "SkyvarnEPGData.zip"}},
      {"basic authentication",
       false,
       {"--auth", "basic"},
       "SkyvarnEPGData.xml",
       {"SkyvarnEPGData.xml"}},
  };
  // One expected document for all three cases: plain, zipped and basic-authenticated replies must
  // all end up as the same bytes.
  const std::string want = ReplyFor(12);
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"--stations", "12"};
    args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
    CSimulator sim(args);
    CTempDir dir;
    // An earlier document is present, so each case also shows that a good reply replaces it.
    dir.Write("SkyvarnEPGData.xml", kEarlier);
    // Cleared so that the comparison below sees only this case's lines.
    m_fakes.console.m_out.clear();
    EXPECT_TRUE(Download(sim, dir.path(), c.zip)) << c.name << m_fakes.console.m_out;
    // In the zip case the named file is the archive; the document is unpacked beside it and the
    // archive is kept, as files shows.
    EXPECT_EQ(m_fakes.console.m_out, "Saving Zap2it data to " + dir.path() + "/" + c.saved + "\r\n")
        << c.name;
    EXPECT_EQ(ReadFileOrMissing(dir.path() + "/SkyvarnEPGData.xml"), want) << c.name;
    // An exact set, so any other file left in the directory fails the case.
    EXPECT_EQ(Listing(dir.path()), c.files) << c.name;
  }
}

// One failing exchange and what it must leave behind: the result, the console text, whether the
// Saving line came first, and which files remain.
struct FailureCase {
  const char* name;
  std::vector<std::string> simArgs;
  bool zip;
  const char* password;
  // The value for SKYVARN_STALL_TIMEOUT, or null to leave the variable unset.
  const char* stallTimeout;
  bool wantResult;
  const char* wantOut;  // after the "Saving" line when wantSaving; "~text": contains text
  bool wantSaving;
  bool wantArchive;  // the new archive stays (complete body, unpacking failed)
  // Whether the listings document is expected empty rather than holding the earlier bytes.
  bool wantEmptyDocument;
};

TEST_F(DownloadExchange, FailuresKeepTheEarlierListingsDocument) {
  CTempDir fixtures;
  // An archive with no entries, served whole as the reply.
  const std::string none = fixtures.Write("none.zip", EmptyZipArchive());
  const std::string climbing = fixtures.path() + "/climbing.zip";
  // An archive whose only entry name climbs out of the directory it is unpacked in; the listing of
  // root below catches any write there.
  WriteZipArchive(climbing, {{"../SkyvarnEPGData.xml", "<evil/>"}});

  // The first four cases fail before any body arrives, so they have no Saving line; in every later
  // case the body started and the Saving line comes first.
  const std::vector<FailureCase> kCases = {
      {"wrong password",
       {},
       false,
       "wrong",
       nullptr,
       false,
       "Error downloading Zap2it DataDirect Data\n",
       false,
       false,
       false},
      {"status 500",
       {"--fault", "status:500"},
       false,
       "skyvarn",
       nullptr,
       false,
       "Error downloading Zap2it DataDirect Data\n",
       false,
       false,
       false},
      {"status 401 after the login",
       {"--fault", "status:401"},
       true,
       "skyvarn",
       nullptr,
       false,
       "Error downloading Zap2it DataDirect Data\n",
       false,
       false,
       false},
      {"a redirect is not followed",
       {"--fault", "status:302"},
       false,
       "skyvarn",
       nullptr,
       false,
       "Error downloading Zap2it DataDirect Data\n",
       false,
       false,
       false},
      {"connection reset mid-body",
       {"--fault", "cut:20000"},
       false,
       "skyvarn",
       nullptr,
       false,
       "~Connection reset by peer",
       true,
       false,
       false},
      {"body shorter than announced",
       {"--fault", "short:20000"},
       false,
       "skyvarn",
       nullptr,
       false,
       "~transfer closed with",
       true,
       false,
       false},
      {"zipped body cut short",
       {"--fault", "cut:20000"},
       true,
       "skyvarn",
       nullptr,
       false,
       "~Connection reset by peer",
       true,
       false,
       false},
      {"stall",
       {"--fault", "stall"},
       false,
       "skyvarn",
       "1",
       false,
       "~Operation too slow",
       true,
       false,
       false},
      {"plain answer to a zip request",
       {"--fault", "plain-for-zip"},
       true,
       "skyvarn",
       nullptr,
       false,
       "Error reading zip file contents.\n",
       true,
       true,
       false},
      {"archive without entries",
       {"--serve-file", none},
       true,
       "skyvarn",
       nullptr,
       false,
       "Error downloading Zap2it DataDirect Data\n",
       true,
       true,
       false},
      {"archive entry climbing out",
       {"--serve-file", climbing},
       true,
       "skyvarn",
       nullptr,
       false,
       "Error getting zip file name.\n",
       true,
       true,
       false},
      // An empty reply holds no listings: nothing is saved in place of the earlier ones.
      {"empty body asked zipped",
       {"--fault", "empty"},
       true,
       "skyvarn",
       nullptr,
       false,
       "Error downloading Zap2it DataDirect Data\n",
       true,
       false,
       false},
      {"empty body",
       {"--fault", "empty"},
       false,
       "skyvarn",
       nullptr,
       false,
       "Error downloading Zap2it DataDirect Data\n",
       true,
       false,
       false},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"--stations", "40"};
    args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
    CSimulator sim(args);
    CTempDir root;
    // The work directory sits inside root, so anything written beside it shows up in root's
    // listing.
    const std::string dir = root.path() + "/work";
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    root.Write("work/SkyvarnEPGData.xml", kEarlier);
    // Only the stall case sets it, to 1, so that the stalled transfer is given up on quickly.
    if (c.stallTimeout) setenv("SKYVARN_STALL_TIMEOUT", c.stallTimeout, 1);
    m_fakes.console.m_out.clear();
    // Counts the waits for a key press; each case must start from zero.
    m_fakes.console.m_silentWaits = 0;

    EXPECT_EQ(Download(sim, dir, c.zip, c.password), c.wantResult) << c.name;
    // Unset right after the call, so the later cases run with the default.
    unsetenv("SKYVARN_STALL_TIMEOUT");

    // The Saving line names the archive for a zip request and the document otherwise.
    const std::string saving = std::string("Saving Zap2it data to ") + dir +
                               (c.zip ? "/SkyvarnEPGData.zip" : "/SkyvarnEPGData.xml") + "\r\n";
    const std::string out = m_fakes.console.m_out;
    // "~" marks a transport message whose wording is not this program's, so only containment is
    // checked, together with the Saving prefix and a final line break.
    if (c.wantOut[0] == '~') {
      // Without a Saving line both sides are empty, so only the containment check below counts.
      EXPECT_EQ(out.substr(0, c.wantSaving ? saving.size() : 0), c.wantSaving ? saving : "")
          << c.name;
      EXPECT_NE(out.find(c.wantOut + 1), std::string::npos) << c.name << ": " << out;
      EXPECT_EQ(out.back(), '\n') << c.name;
    } else {
      EXPECT_EQ(out, (c.wantSaving ? saving : "") + c.wantOut) << c.name;
    }
    // A message box waits for its key; the unpacking messages are console lines.
    bool alert =
        !c.wantResult && (c.wantOut[0] == '~' || std::string(c.wantOut).rfind("Error d", 0) == 0);
    // E.g. "Error downloading ..." and every "~" message wait once; "Error reading zip file
    // contents." and "Error getting zip file name." wait for nothing, since they start "Error r"
    // and "Error g".
    EXPECT_EQ(m_fakes.console.m_silentWaits, alert ? 1 : 0) << c.name;

    // The document's name is always there; with wantArchive the received archive is as well.
    std::set<std::string> wantFiles = {"SkyvarnEPGData.xml"};
    if (c.wantArchive) wantFiles.insert("SkyvarnEPGData.zip");
    EXPECT_EQ(Listing(dir), wantFiles) << c.name;
    EXPECT_EQ(ReadFileOrMissing(dir + "/SkyvarnEPGData.xml"), c.wantEmptyDocument ? "" : kEarlier)
        << c.name;
    // Nothing is created beside work, which catches an entry written to "../SkyvarnEPGData.xml".
    EXPECT_EQ(Listing(root.path()), std::set<std::string>{"work"}) << c.name;
  }
}

TEST_F(DownloadExchange, TheArchivesFirstEntryBecomesTheListingsDocument) {
  static const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::set<std::string> files;
  } kCases[] = {
      {"two entries",
       {{"first.xml", "<first/>"}, {"second.xml", "<second/>"}},
       {"SkyvarnEPGData.xml", "SkyvarnEPGData.zip"}},
      // An entry that already has the listings document's name is not moved away
      // and then lost: it is the document.
      {"entry named as the listings document",
       {{"SkyvarnEPGData.xml", "<first/>"}},
       {"SkyvarnEPGData.xml", "SkyvarnEPGData.zip"}},
  };
  for (const auto& c : kCases) {
    CTempDir fixtures;
    const std::string archive = fixtures.path() + "/reply.zip";
    // A fresh archive per case, served as the whole body.
    WriteZipArchive(archive, c.entries);
    CSimulator sim({"--serve-file", archive});
    CTempDir dir;
    dir.Write("SkyvarnEPGData.xml", kEarlier);
    // The document gets the first entry's content; files shows that the second entry is not
    // unpacked under its own name.
    EXPECT_TRUE(Download(sim, dir.path(), true)) << c.name << m_fakes.console.m_out;
    EXPECT_EQ(ReadFileOrMissing(dir.path() + "/SkyvarnEPGData.xml"), "<first/>") << c.name;
    EXPECT_EQ(Listing(dir.path()), c.files) << c.name;
  }
}

TEST_F(DownloadExchange, WorkDirectoryThatCannotTakeTheFile) {
  CTempDir root;
  root.Write("plain-file", "not a directory");
  ASSERT_EQ(mkdir((root.path() + "/read-only").c_str(), 0777), 0);
  // 0555: the directory can be listed and entered, but no file can be created in it.
  chmod((root.path() + "/read-only").c_str(), 0555);
  static const struct {
    const char* name;
    const char* dir;
    // The number expected at the end of the "could not be opened" line.
    int cause;
    bool needsUnprivileged;
  } kCases[] = {
      {"missing", "/missing", 3, false},
      {"below a regular file", "/plain-file", 3, false},
      {"read-only", "/read-only", 5, true},
  };
  for (const auto& c : kCases) {
    if (c.needsUnprivileged && geteuid() == 0) continue;  // root writes anywhere
    // The plain document and the archive must both fail the same way.
    for (bool zip : {false, true}) {
      CSimulator sim({"--stations", "2"});
      const std::string dir = root.path() + c.dir;
      m_fakes.console.m_out.clear();
      EXPECT_FALSE(Download(sim, dir, zip)) << c.name;
      EXPECT_EQ(m_fakes.console.m_out, "Saving Zap2it data to " + dir +
                                           (zip ? "/SkyvarnEPGData.zip" : "/SkyvarnEPGData.xml") +
                                           "\r\nOutput file could not be opened " +
                                           std::to_string(c.cause) + "\n")
          << c.name;
    }
  }
  // Neither name was left behind in the read-only directory.
  EXPECT_EQ(Listing(root.path() + "/read-only"), std::set<std::string>{});
}

TEST_F(DownloadExchange, NoServiceListening) {
  int port = 0;
  {
    // The simulator stops when the block closes, leaving a port that was just in use and now has
    // no listener.
    CSimulator sim;
    port = sim.Port();
  }
  CTempDir dir;
  dir.Write("SkyvarnEPGData.xml", kEarlier);
  CProcessData run(m_fakes.platform);
  run.m_serviceHost = "127.0.0.1:" + std::to_string(port);
  run.m_serviceVirtualHost = kVirtualHost;
  CStagedFile reply;
  EXPECT_FALSE(run.CallDataDirectWebService(13, "skyvarn", "skyvarn", dir.path(), false, &reply));
  EXPECT_NE(m_fakes.console.m_out.find("Couldn't connect to server"), std::string::npos)
      << m_fakes.console.m_out;
  // The earlier document is untouched when no connection was made.
  EXPECT_EQ(ReadFileOrMissing(dir.path() + "/SkyvarnEPGData.xml"), kEarlier);
}

TEST_F(DownloadExchange, GoesThroughTheProxyOfTheEnvironment) {
  // The simulator stands in for the proxy: it records the request in proxy form
  // and answers 404 for a target it does not serve.
  CSimulator proxy;
  setenv("http_proxy", ("http://" + proxy.HostPort()).c_str(), 1);
  CTempDir dir;
  CProcessData run(m_fakes.platform);
  // ".invalid" is a reserved top-level domain that never resolves, so the request can only get
  // anywhere through the proxy.
  run.m_serviceHost = "listings.invalid:8080";
  run.m_serviceVirtualHost = kVirtualHost;
  CStagedFile reply;
  EXPECT_FALSE(run.CallDataDirectWebService(13, "skyvarn", "skyvarn", dir.path(), false, &reply));
  // Unset at once, so nothing after this call goes through the proxy.
  unsetenv("http_proxy");
  std::vector<std::string> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Through a proxy, the request line carries the full URL with the service host, while Host stays
  // the virtual host.
  EXPECT_EQ(
      requests[0].rfind("POST http://listings.invalid:8080/tvlistings/xtvdService HTTP/1.1\r\n"
                        "Host: webservices.zap2it.com\r\n",
                        0),
      0u)
      << requests[0];
  // The 404 from the proxy counts as a failed download and is shown with the general message.
  EXPECT_EQ(m_fakes.console.m_out, "Error downloading Zap2it DataDirect Data\n");
}

TEST(Simulator, EndsCleanlyOnTerm) {
  CSimulator sim;
  // The simulator must end on SIGTERM with exit status 0; ending by the signal would give 128 +
  // 15.
  EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
