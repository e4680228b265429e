// XMLTV documents against XMLTV's DTD and the programs that write them: the golden
// document, a generated reply of 50 stations, Skyvarn's XmltvFile, and the
// grabber tv_grab_na_skyvarn against the simulator.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "download_support.h"
#include "e2e_support.h"
#include "listings/process_data.h"
#include "output/xmltv_writer.h"
#include "platform/version.h"
#include "testing/fakes.h"

namespace {

// Path to the XMLTV DTD that every validity check in these tests uses; xmllint needs it to be
// installed there.
const char* const kDtd = "/usr/share/xmltv/xmltv.dtd";

// xmllint's judgement of the document at path against XMLTV's DTD: "" when valid.
std::string DtdErrors(const std::string& path) {
  // xmllint with --noout prints no copy of the document, so its exit status and standard error
  // carry only the validation result.
  CProcessResult r =
      RunProcess("/usr/bin/xmllint", {"xmllint", "--noout", "--dtdvalid", kDtd, path});
  if (r.status == 0) return "";
  // The status is part of the message, so a failing exit with nothing on standard error still
  // differs from the empty string for a valid document. Errors are cut at 3000 characters to keep
  // a failed expectation readable.
  return "status " + std::to_string(r.status) + ": " + r.err.substr(0, 3000);
}

// Counts matches that may overlap, because each search resumes one character past the start of the
// last match: "<a><a>" holds "<a>" twice, and "aaaa" holds "aa" three times.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Only the bare names are kept, in no particular order; std::filesystem::directory_iterator throws
// if the directory cannot be opened.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The local date `days` days from today, as the listings request writes it.
std::string LocalDate(int days) {
  // mktime normalises the advanced day of the month, so the 31st plus one becomes the 1st of the
  // next month. Noon keeps a clock change from moving the time across midnight, and tm_isdst of -1
  // lets mktime choose daylight time itself. "YYYY-MM-DD" fills 10 of the 16 bytes.
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  local.tm_mday += days;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  mktime(&local);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

TEST(XmltvDtd, TheGoldenDocumentIsValid) {
  EXPECT_EQ(DtdErrors(SourceDir() + "/testdata/xmltv/golden.xml"), "");
}

TEST(XmltvDtd, TheDocumentOfAGeneratedFiftyStationReplyIsValid) {
  CTempDir dir;
  // Three days across the US spring clock change.
  CProcessResult generated =
      RunProcess(BuildDir() + "/skyvarn-sim",
                 {"skyvarn-sim", "generate", "--stations", "50", "--start", "2026-03-07", "--days",
                  "3", "--out", dir.path() + "/SkyvarnEPGData.xml"});
  ASSERT_EQ(generated.status, 0) << generated.err;
  CFakePlatform fake;
  CProcessData data(fake.platform);
  // The ini path names a file the test never writes, so the conversion runs without one.
  ASSERT_TRUE(data.ConvertDataDirectData(dir.path(), dir.path() + "/none.ini"));
  int error = 0;
  ASSERT_TRUE(WriteXmltvFile(data, {"http://127.0.0.1/", ""}, dir.path() + "/guide.xml", &error));
  EXPECT_EQ(DtdErrors(dir.path() + "/guide.xml"), "");
  // Every station and every airing of the reply.
  const std::string document = ReadFileOrMissing(dir.path() + "/guide.xml");
  EXPECT_EQ(Count(document, "<channel "), 50u);
  // One <programme> per converted schedule, so no airing may be dropped or doubled while the
  // document is written.
  EXPECT_EQ(Count(document, "<programme "), data.m_schedules.size());
  // Cleanup is called before data is destroyed, which is the end of the test.
  data.Cleanup();
}

TEST(SkyvarnXmltvFile, WrittenWithTheRunForEveryStation) {
  CSimulator sim({"--stations", "12"});
  CInstallation install;
  const std::string guide = install.Dir() + "/guide.xml";
  // DownloadZip=false and ServiceHost send the run to the simulator, and XmltvFile makes the run
  // write the document at guide.
  install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + sim.HostPort() +
                   "\nXmltvFile=" + guide + "\n");
  CProcessResult r = install.Run({"skyvarn", "skyvarn"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(DtdErrors(guide), "");
  const std::string document = ReadFileOrMissing(guide);
  // HD (digital sub-channels, "major-minor") and SD stations alike.
  EXPECT_EQ(Count(document, "<channel "), 12u);
  // A display name ending in "-1" or "-2" shows that at least one sub-channel station was written
  // with its major-minor number.
  EXPECT_GT(Count(document, "-1</display-name>") + Count(document, "-2</display-name>"), 0u);
  // Over 168 programmes, that is more than 14 airings a station on average across 12 stations.
  EXPECT_GT(Count(document, "<programme "), 12u * 14u);
  // The first source-info-url attribute in the document must name the simulator's host and its
  // xtvdService path.
  EXPECT_EQ(
      document.find("source-info-url=\"http://" + sim.HostPort() + "/tvlistings/xtvdService\""),
      document.find("source-info-url="));
  // Writing the XMLTV document does not replace the run's own database file.
  EXPECT_TRUE(PathExists(install.Database() + "/corvanaEPGDataSD.xml"));
}

TEST(SkyvarnXmltvFile, AFailedDownloadWritesTheLastGoodListings) {
  CInstallation install;
  const std::string guide = install.Dir() + "/guide.xml";
  std::string first;
  {
    // The first simulator lives only in this block, so it has stopped before the failing one
    // starts.
    CSimulator sim({"--stations", "4"});
    install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + sim.HostPort() +
                     "\nXmltvFile=" + guide + "\n");
    ASSERT_EQ(install.Run({"skyvarn", "skyvarn"}).status, 0);
    first = ReadFileOrMissing(guide);
  }
  // The guide is removed so that whatever the second run leaves there can only have come from that
  // run.
  ASSERT_EQ(remove(guide.c_str()), 0);
  CSimulator failing({"--stations", "4", "--fault", "status:500"});
  install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + failing.HostPort() +
                   "\nXmltvFile=" + guide + "\n");
  CProcessResult r = install.Run({"skyvarn", "skyvarn"});
  EXPECT_NE(r.out.find("Error downloading Zap2it DataDirect Data"), std::string::npos) << r.out;
  // The same channels and programmes; only the service named as the source differs.
  const std::string again = ReadFileOrMissing(guide);
  // Checked first, because substr of npos would throw instead of failing the test.
  ASSERT_NE(again.find("\n  <channel "), std::string::npos);
  // Both documents are compared from their first channel onward, so only the header, which names
  // the source, may differ.
  EXPECT_TRUE(again.substr(again.find("\n  <channel ")) ==
              first.substr(first.find("\n  <channel ")));
}

TEST(SkyvarnXmltvFile, AFailedWriteIsOneLineAndEndsTheRunWithItsErrno) {
  CSimulator sim({"--stations", "3"});
  CInstallation install;
  // The "missing" directory is never made, so the write fails with ENOENT.
  const std::string guide = install.Dir() + "/missing/guide.xml";
  install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + sim.HostPort() +
                   "\nXmltvFile=" + guide + "\n");
  CProcessResult r = install.Run({"skyvarn", "skyvarn"});
  // The run's exit status is the errno of the failed write, 2 for ENOENT.
  EXPECT_EQ(r.status, 2) << r.out;  // ENOENT
  EXPECT_NE(
      r.out.find("\nCannot write the XMLTV document [" + guide + "]: No such file or directory\n"),
      std::string::npos)
      << r.out;
  // No HD database file may be left, so the failed write has to end the run before that file is
  // written.
  EXPECT_FALSE(PathExists(install.Database() + "/corvanaEPGDataHD.xml"));
}

std::string Grabber() { return BuildDir() + "/tv_grab_na_skyvarn"; }

CProcessResult Grab(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {},
                    const std::string& input = "") {
  // argv[0] is prepended, so callers pass only the options.
  std::vector<std::string> all = {"tv_grab_na_skyvarn"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(Grabber(), all, env, input);
}

TEST(Grabber, InformationalOptions) {
  static const struct {
    const char* option;
    std::string out;
  } kCases[] = {
      {"--version", "tv_grab_na_skyvarn " SKYVARN_VERSION "\n"},
      {"--description", "North America (DataDirect listings service)\n"},
      {"--capabilities", "baseline\nmanualconfig\n"},
  };
  // Each informational option must print exactly its text on standard output, leave standard error
  // empty and exit 0.
  for (const auto& c : kCases) {
    CProcessResult r = Grab({c.option});
    EXPECT_EQ(r.status, 0) << c.option;
    EXPECT_EQ(r.out, c.out) << c.option;
    EXPECT_EQ(r.err, "") << c.option;
  }
  CProcessResult help = Grab({"--help"});
  EXPECT_EQ(help.status, 0);
  // An rfind anchored at 0 checks that the help text starts with "Usage:".
  EXPECT_EQ(help.out.rfind("Usage:\n", 0), 0u) << help.out;
  // A zero day count is a usage error: status 2, nothing on standard output, and the option named
  // on standard error.
  CProcessResult wrong = Grab({"--days", "0"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("--days"), std::string::npos) << wrong.err;
}

TEST(Grabber, ConfiguresFromScriptedInput) {
  CTempDir home;
  // The default file, under HOME, in a directory that --configure makes.
  CProcessResult r =
      Grab({"--configure"}, {{"HOME", home.path()}}, "viewer\nse;cret\n127.0.0.1:8080\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = home.path() + "/.xmltv/tv_grab_na_skyvarn.conf";
  const std::string text = ReadFileOrMissing(file);
  EXPECT_NE(text.find("\nLoginName=viewer\nPassword=se;cret\nServiceHost=127.0.0.1:8080\n"),
            std::string::npos)
      << text;
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // Only the owner may read or write the file; mkstemp creates the temporary file with mode 0600
  // before it is renamed into place.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Again, with a channel mapping added by hand: empty answers keep the user and the
  // password, a URL names the service, and the mapping stays.
  {
    // Appended in binary mode, so the line reaches the file byte for byte.
    FILE* f = fopen(file.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    fputs("7|WXYZ=52,1\n", f);
    fclose(f);
  }
  // Two empty answers keep the saved user and password. The URL is split into host, path and
  // virtual host.
  r = Grab({"--configure", "--config-file", file}, {}, "\n\nhttp://127.0.0.1:9/dd\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string again = ReadFileOrMissing(file);
  EXPECT_NE(again.find("\nLoginName=viewer\nPassword=se;cret\nServiceHost=127.0.0.1:9\n"
                       "ServicePath=/dd\nServiceVirtualHost=127.0.0.1:9\n"),
            std::string::npos)
      << again;
  EXPECT_NE(again.find("\n7|WXYZ=52,1\n"), std::string::npos) << again;

  // No answers and nothing to keep: refused, nothing written.
  const std::string other = home.path() + "/other.conf";
  // Empty input leaves the first answer empty with no saved user name to fall back on, so
  // configuration stops before any file is written.
  r = Grab({"--configure", "--config-file", other}, {}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a user name is needed"), std::string::npos) << r.err;
  EXPECT_FALSE(PathExists(other));
}

// A configured grabber against a running simulator, its temporary directories
// kept in a folder of the test's own.
struct CGrabSetup {
  // dir must stay the first member: members are initialised in declaration order, and config and
  // tmp are built from dir.path().
  CTempDir dir;
  std::string config = dir.path() + "/grab.conf";
  std::string tmp = dir.path() + "/tmp";

  explicit CGrabSetup(const CSimulator& sim, const std::string& password = "skyvarn") {
    // The grabber's temporary files go here, so the tests can check that it is left empty.
    mkdir(tmp.c_str(), 0700);
    dir.Write("grab.conf", "[Options]\nLoginName=skyvarn\nPassword=" + password +
                               "\nServiceHost=" + sim.HostPort() + "\n");
  }
  CProcessResult Run(std::vector<std::string> args) const {
    // The configuration option goes before the caller's arguments, so every run uses this setup's
    // file.
    args.insert(args.begin(), {"--config-file", config});
    // TMPDIR redirects the grabber's temporary directories into tmp.
    return Grab(args, {{"TMPDIR", tmp}});
  }
};

TEST(Grabber, DownloadsTheWindowAskedForToStandardOutput) {
  CSimulator sim({"--stations", "6"});
  CGrabSetup setup(sim);
  // An offset of 1 with 2 days asks for a window from tomorrow through the day after.
  CProcessResult r = setup.Run({"--days", "2", "--offset", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Progress goes to standard error, so standard output holds only the document.
  EXPECT_NE(r.err.find("Parse Complete."), std::string::npos) << r.err;
  setup.dir.Write("out.xml", r.out);
  EXPECT_EQ(DtdErrors(setup.dir.path() + "/out.xml"), "");
  EXPECT_EQ(Count(r.out, "<channel "), 6u);
  const std::vector<std::string> requests = sim.Requests();
  ASSERT_FALSE(requests.empty());
  // The last request must start at 00:00:00Z on the first local date of the window and end at
  // 23:59:59Z on its last.
  EXPECT_NE(requests.back().find(LocalDate(1) + "T00:00:00Z</startTime>"), std::string::npos)
      << requests.back();
  EXPECT_NE(requests.back().find(LocalDate(2) + "T23:59:59Z</endTime>"), std::string::npos)
      << requests.back();
  // No temporary files may remain after a run that succeeds.
  EXPECT_TRUE(Entries(setup.tmp).empty());

  // Quiet, to a file: nothing on standard error, the same document.
  CProcessResult quiet = setup.Run(
      {"--days", "2", "--offset", "1", "--quiet", "--output", setup.dir.path() + "/file.xml"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  // A quiet run to --output must write the same bytes the first run sent to standard output.
  EXPECT_EQ(ReadFileOrMissing(setup.dir.path() + "/file.xml"), r.out);
}

TEST(Grabber, AiringsBeforeTheWindowAreLeftToTheDayBefore) {
  // A service that also sends yesterday's airings.
  CTempDir dir;
  const std::string reply = dir.path() + "/reply.xml";
  // The reply starts a day early, so the service sends airings from before the asked-for window.
  CProcessResult generated = RunProcess(BuildDir() + "/skyvarn-sim",
                                        {"skyvarn-sim", "generate", "--stations", "4", "--start",
                                         LocalDate(-1), "--days", "2", "--out", reply});
  ASSERT_EQ(generated.status, 0) << generated.err;
  CSimulator sim({"--serve-file", reply});
  CGrabSetup setup(sim);
  // The setup's configuration is replaced to add DownloadZip=false for the simulator that serves
  // the file.
  setup.dir.Write("grab.conf", "[Options]\nLoginName=skyvarn\nPassword=skyvarn\nServiceHost=" +
                                   sim.HostPort() + "\nDownloadZip=false\n");
  CProcessResult r = setup.Run({"--days", "1", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string today = LocalDate(0);
  // The dashes are removed so the date matches the XMLTV start attribute: YYYY-MM-DD becomes
  // YYYYMMDD.
  today.erase(std::remove(today.begin(), today.end(), '-'), today.end());
  size_t programmes = 0;
  for (size_t at = r.out.find("<programme start=\""); at != std::string::npos;
       at = r.out.find("<programme start=\"", at + 1)) {
    ++programmes;
    // Offset 18 skips `<programme start="`, and the next 8 characters are the airing's date.
    // Fixed-width digits compare correctly as strings.
    EXPECT_GE(r.out.substr(at + 18, 8), today) << r.out.substr(at, 80);
  }
  EXPECT_GT(programmes, 4u);
  // Fewer programmes than schedules in the reply shows that the earlier airings were dropped.
  EXPECT_LT(programmes, Count(ReadFileOrMissing(reply), "<schedule "));
}

TEST(Grabber, AFailedDownloadLeavesNoOutput) {
  static const struct {
    const char* name;
    std::vector<std::string> simArgs;
    const char* password;
  } kCases[] = {
      {"wrong password", {"--stations", "3"}, "wrong"},
      {"service error", {"--stations", "3", "--fault", "status:500"}, "skyvarn"},
      {"cut reply", {"--stations", "3", "--fault", "cut:2000"}, "skyvarn"},
  };
  // Each fault must fail the same way: status 1, an empty standard output, and a note that nothing
  // was written.
  for (const auto& c : kCases) {
    CSimulator sim(c.simArgs);
    CGrabSetup setup(sim, c.password);
    CProcessResult r = setup.Run({});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << c.name << r.err;

    // Quiet, to a file that holds an earlier document: kept as it was, and what
    // went wrong is still shown.
    setup.dir.Write("file.xml", "earlier");
    r = setup.Run({"--quiet", "--output", setup.dir.path() + "/file.xml"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(ReadFileOrMissing(setup.dir.path() + "/file.xml"), "earlier") << c.name;
    const size_t last = r.err.find("tv_grab_na_skyvarn: no listings: nothing was written\n");
    EXPECT_NE(last, std::string::npos) << c.name << r.err;
    // The final message must not be the first text on standard error, so even with --quiet the
    // cause is reported before it.
    EXPECT_GT(last, 0u) << c.name << r.err;
    EXPECT_TRUE(Entries(setup.tmp).empty()) << c.name;
  }
}

TEST(Grabber, EndedBySignalItRemovesItsTemporaryFiles) {
  CSimulator sim({"--stations", "3", "--fault", "stall"});
  CGrabSetup setup(sim);
  CChildProcess::COptions options;
  options.env = {{"TMPDIR", setup.tmp}};
  // Started as a child process rather than through Grab, so the test can signal it while it is
  // still downloading.
  CChildProcess grab(Grabber(), {"tv_grab_na_skyvarn", "--config-file", setup.config}, options);
  // The reply's first bytes are in the grab's directory while the service stalls.
  const bool downloading = grab.WaitFor(
      [&] {
        for (const std::string& name : Entries(setup.tmp)) {
          // True once some entry in tmp is a non-empty directory, that is, once download bytes
          // have landed while the service stalls.
          if (!Entries(setup.tmp + "/" + name).empty()) return true;
        }
        return false;
      },
      10);
  EXPECT_TRUE(downloading) << grab.Errors();
  grab.Signal(SIGTERM);
  // The grabber ends itself, with the status a shell gives a run ended by SIGTERM.
  EXPECT_EQ(grab.Wait(), 128 + SIGTERM);
  // A normal exit, not death by the signal, shows the handler ran to its end.
  EXPECT_FALSE(grab.endedBySignal());
  EXPECT_TRUE(Entries(setup.tmp).empty());
}

TEST(Grabber, WithoutAConfigurationItAsksForOne) {
  CTempDir dir;
  // The named configuration file does not exist, so the grabber points the user to --configure and
  // writes no document.
  CProcessResult r = Grab({"--config-file", dir.path() + "/none.conf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--configure"), std::string::npos) << r.err;
}

}  // namespace
