// Skyvarn run unattended (cron, a systemd timer): every failure shows in the exit
// status, the last good listings and the guide survive whatever the service
// sends, and a run ended by a signal leaves nothing of its own behind.

#include <pty.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "download_support.h"
#include "e2e_support.h"
#include "hardening_support.h"
#include "platform/version.h"
#include "testing/fakes.h"
#include "testing/zip_fixtures.h"
#include "xtvd_generator.h"

namespace {

// Exit status of a run that kept the earlier listings; the console line it goes with starts with
// kRenewedNot and then gives when those listings were saved.
constexpr int kNotRenewed = 75;
const char kRenewedNot[] = "The listings were not renewed: the guide holds the listings saved ";

// The same stations and seed always give the same document, so this can be compared with what a
// simulator given those arguments sends.
std::string Reply(int stations, int seed) {
  CXtvdOptions options;
  options.stations = stations;
  options.seed = static_cast<uint64_t>(seed);
  return GenerateXtvdText(options);
}

// The work directory's files that a run may leave: anything else (a temporary
// file, an unpacked entry) is a fault.
bool OnlyTheRunsOwnFiles(const std::string& workDir, std::string* listing) {
  *listing = TreeListing(workDir);
  // Each line of the listing is one path; the leading '/' is stripped, and the empty piece after
  // the final newline passes the check.
  for (size_t start = 0; start < listing->size();) {
    size_t end = listing->find('\n', start);
    std::string name = listing->substr(start, end - start);
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    start = end == std::string::npos ? listing->size() : end + 1;
    if (name != "SkyvarnEPGData.xml" && name != "SkyvarnEPGData.zip" && name != "epgx.dat" &&
        name != "corvanaEPGDataHD.xml" && name != "corvanaEPGDataSD.xml" && !name.empty()) {
      return false;
    }
  }
  return true;
}

// A run of the installation against a simulator with a good reply.
CProcessResult GoodRun(const CGuideInstallation& install, int stations, int seed, bool zip = false) {
  // The simulator lives only for this one run; EXPECT rather than ASSERT lets the caller go on
  // after a failed good run.
  CSimulator sim({"--stations", std::to_string(stations), "--seed", std::to_string(seed)});
  install.UseService(sim.HostPort(), zip);
  CProcessResult r = install.base().Run(install.Args());
  EXPECT_EQ(r.status, 0) << r.out;
  return r;
}

TEST(Unattended, EveryDownloadFailureEndsWith75AndKeepsTheLastGoodListingsAndGuide) {
  CTempDir fixtures;
  std::string noise;
  // Fills 4096 bytes the same way on every run, so the "random bytes" case can be reproduced; the
  // first byte is 0, which the console shows escaped, and the expected text looks for that "\x"
  // escape.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 2654435761u) >> 13));
  const std::string random = fixtures.Write("random.bin", noise);
  const std::string html = fixtures.Write(
      "portal.html",
      "<!DOCTYPE html>\n<html><head><title>Sign in to the hotel network</title></head>"
      "<body><form action=\"/login\"></form></body></html>\n");
  const std::string fault = fixtures.Write(
      "fault.xml",
      "<?xml version='1.0' encoding='utf-8'?><SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/'><SOAP-ENV:Body>"
      "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Invalid "
      "subscription</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>");
  static const struct {
    const char* name;
    std::vector<std::string> simArgs;  // nullptr-free; "" stands for a stopped service
    const char* file;                  // --serve-file: "random", "html", "fault"
    const char* shown;                 // a text the console shows
  } kCases[] = {
      {"wrong password", {"--password", "other"}, nullptr, "Error downloading"},
      {"refused connection", {}, nullptr, "Couldn't connect to server"},
      {"status 500", {"--fault", "status:500"}, nullptr, "Error downloading"},
      {"stall", {"--fault", "stall"}, nullptr, "Operation too slow"},
      {"cut body", {"--fault", "cut:20000"}, nullptr, "Connection reset by peer"},
      {"empty body", {"--fault", "empty"}, nullptr, "Error downloading"},
      {"random bytes", {}, "random", "It begins: \"\\x"},
      {"an HTML page", {}, "html", "It begins: \"<!DOCTYPE html>\\n<html><head><title>Sign in"},
      {"a SOAP fault", {}, "fault", "The reply was not listings and is not kept."},
  };
  // The guide in second's folder is dumped here and compared after each case, just like the work
  // directory's guide.
  CTempDir second;
  CGuideInstallation install({"", second.path()});
  // The baseline is 8 stations with seed 1, while each failing service is given 12 stations with
  // seed 2, so any change to the listings or the guide would show.
  GoodRun(install, 8, 1);
  const std::string listings = ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml");
  const std::string guide = DumpGuide(install.WorkDir());
  const std::string otherGuide = DumpGuide(second.path());
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"--stations", "12", "--seed", "2"};
    args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
    if (c.file) {
      args.push_back("--serve-file");
      args.push_back(std::string(c.file) == "random" ? random
                     : std::string(c.file) == "html" ? html
                                                     : fault);
    }
    // Held by pointer so the "refused connection" case can end the simulator after its host and
    // port are written, leaving a port that nothing listens on.
    std::unique_ptr<CSimulator> sim(new CSimulator(args));
    install.UseService(sim->HostPort(), false);
    if (std::string(c.name) == "refused connection") sim.reset();
    CProcessResult r =
        install.base().Run(install.Args(), {{"SKYVARN_STALL_TIMEOUT", "1"}, {"TZ", "UTC0"}});
    EXPECT_EQ(r.status, kNotRenewed) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.name << "\n" << r.out;
    // The line before the end says when the listings in use were saved.
    size_t line = r.out.find(kRenewedNot);
    EXPECT_NE(line, std::string::npos) << c.name << "\n" << r.out;
    // The "Done" line must come after the not-renewed line and end the output exactly.
    EXPECT_EQ(r.out.find("\r\nDone Updating corvana EPG Data\r\n", line),
              r.out.size() - strlen("\r\nDone Updating corvana EPG Data\r\n"))
        << c.name;
    EXPECT_TRUE(ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml") == listings)
        << c.name << ": the last good listings changed";
    EXPECT_TRUE(DumpGuide(install.WorkDir()) == guide) << c.name << ": the guide changed";
    EXPECT_TRUE(DumpGuide(second.path()) == otherGuide) << c.name << ": the guide changed";
    std::string files;
    EXPECT_TRUE(OnlyTheRunsOwnFiles(install.WorkDir(), &files)) << c.name << "\n" << files;
  }
  // The next good reply takes over again, with status 0.
  GoodRun(install, 12, 2);
  EXPECT_FALSE(ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml") == listings);
}

TEST(Unattended, AFirstRunWithoutListingsImportsNothing) {
  CGuideInstallation install;
  const std::string empty = DumpGuide(install.WorkDir());
  CSimulator sim({"--fault", "status:500"});
  install.UseService(sim.HostPort(), false);
  CProcessResult r = install.base().Run(install.Args());
  EXPECT_EQ(r.status, kNotRenewed) << r.out;
  EXPECT_NE(r.out.find("The listings were not renewed, and there are no earlier listings: nothing "
                       "was imported.\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(DumpGuide(install.WorkDir()), empty);
  // A failed first run leaves only epgx.dat: no listings file, no EPG documents and no temporary
  // file.
  EXPECT_EQ(TreeListing(install.WorkDir()), "/epgx.dat\n");
}

// For each name, the archive holds one entry with that name; whatever it is called, its content
// must end up only as SkyvarnEPGData.xml and must not land on the file it is named after.
TEST(Unattended, AZippedEntryNamedLikeAFileOfTheWorkDirectoryReplacesOnlyTheListings) {
  static const char* const kNames[] = {"epgx.dat", "corvanaEPGDataHD.xml", "corvanaEPGDataSD.xml",
                                       "SkyvarnEPGData.zip", "Skyvarn.ini", "sub/epgx.dat"};
  const std::string reply = Reply(6, 3);
  for (const char* name : kNames) {
    CGuideInstallation install;
    GoodRun(install, 5, 1);
    CTempDir fixtures;
    const std::string archive = fixtures.path() + "/reply.zip";
    WriteZipArchive(archive, {{name, reply}});
    CSimulator sim({"--serve-file", archive});
    install.UseService(sim.HostPort(), true);
    CProcessResult r = install.base().Run(install.Args());
    EXPECT_EQ(r.status, 0) << name << "\n" << r.out;
    EXPECT_TRUE(ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml") == reply) << name;
    // The downloaded archive is kept byte for byte as SkyvarnEPGData.zip.
    EXPECT_EQ(ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.zip"),
              ReadFileOrMissing(archive))
        << name;
    const std::string guide = DumpGuide(install.WorkDir());
    EXPECT_EQ(guide.find("<unusable"), std::string::npos) << name << ": " << guide.substr(0, 200);
    std::string files;
    EXPECT_TRUE(OnlyTheRunsOwnFiles(install.WorkDir(), &files)) << name << "\n" << files;
    // The "Skyvarn.ini" entry must not overwrite the installation's INI in bin.
    EXPECT_NE(ReadFileOrMissing(install.Dir() + "/bin/Skyvarn.ini"), reply) << name;
  }
}

// A run whose output (standard output and error in one file) the test reads
// while it runs, and signals at a chosen moment.
CChildProcess::COptions Watched(std::map<std::string, std::string> env,
                                const std::string& cwd) {
  CChildProcess::COptions options;
  options.env = std::move(env);
  options.cwd = cwd;
  // With standard error merged into the same output, the test can read all of the run's lines in
  // order while it runs.
  options.mergeErrors = true;
  return options;
}

std::map<std::string, std::string> RunEnvironment(const CGuideInstallation& install) {
  return {{"CORVANA_REGISTRY", install.base().RegistryPath()}};
}

// The program and its arguments, argv[0] first.
std::vector<std::string> CommandLine(const CGuideInstallation& install) {
  std::vector<std::string> argv = {install.base().Program()};
  for (const std::string& a : install.Args()) argv.push_back(a);
  return argv;
}

// A ".partial" file anywhere in the work directory means a file was being written and never
// finished.
bool HasTemporaryFile(const std::string& workDir) {
  return TreeListing(workDir).find(".partial") != std::string::npos;
}

TEST(Unattended, SigtermDuringAStalledTransferLeavesNothingBehind) {
  for (int signal : {SIGTERM, SIGINT}) {
    CGuideInstallation install;
    GoodRun(install, 5, 1);
    const std::string listings = ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml");
    const std::string guide = DumpGuide(install.WorkDir());
    // 30 stations with a stall: the transfer starts, creates its .partial file and then hangs,
    // which gives a fixed moment to signal.
    CSimulator sim({"--stations", "30", "--fault", "stall"});
    install.UseService(sim.HostPort(), false);
    const std::vector<std::string> argv = CommandLine(install);
    CChildProcess run(argv[0], argv, Watched(RunEnvironment(install), install.Dir()));
    // Waiting for the temporary file makes the signal land during the transfer, not before it
    // starts.
    ASSERT_TRUE(run.WaitFor([&] { return HasTemporaryFile(install.WorkDir()); })) << run.Output();
    run.Signal(signal);
    // The run must end by the signal itself; for SIGTERM (15) that is 128 + 15 = 143.
    EXPECT_EQ(run.Wait(), 128 + signal);
    EXPECT_FALSE(HasTemporaryFile(install.WorkDir())) << TreeListing(install.WorkDir());
    EXPECT_TRUE(ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml") == listings);
    EXPECT_TRUE(DumpGuide(install.WorkDir()) == guide);
    // Output is out line by line, also into a file: the log holds the run so far.
    EXPECT_NE(run.Output().find("Saving Zap2it data to "), std::string::npos) << run.Output();
  }
}

TEST(Unattended, SigtermDuringTheParseOfALargeReplyLeavesNoTemporaryFile) {
  CGuideInstallation install;
  GoodRun(install, 5, 1);
  const std::string oldListings = ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml");
  const std::string oldGuide = DumpGuide(install.WorkDir());
  // 300 stations make the reply large enough for the parse to be running when the signal is sent.
  CSimulator sim({"--stations", "300", "--seed", "4"});
  install.UseService(sim.HostPort(), false);
  const std::vector<std::string> argv = CommandLine(install);
  CChildProcess run(argv[0], argv, Watched(RunEnvironment(install), install.Dir()));
  ASSERT_TRUE(run.WaitFor([&] { return run.Output().find("Parsing DataDirect data") !=
                                       std::string::npos; }))
      << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM) << run.Output();
  EXPECT_FALSE(HasTemporaryFile(install.WorkDir())) << TreeListing(install.WorkDir());
  // The signal may land in the parse or just after it: the listings and the guide
  // are the old ones or wholly the new ones, never a mixture.
  const std::string listings = ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml");
  const std::string guide = DumpGuide(install.WorkDir());
  EXPECT_EQ(guide.find("<unusable"), std::string::npos) << guide.substr(0, 200);
  // Old listings must come with the old guide; new listings must be whole, with the same size as
  // the document for 300 stations and seed 4.
  if (listings == oldListings) {
    EXPECT_TRUE(guide == oldGuide) << "old listings, new guide";
  } else {
    EXPECT_EQ(listings.size(), Reply(300, 4).size()) << "the new listings are whole";
  }
}

TEST(Unattended, TheIniFileIsFoundBesideTheProgramOnThePath) {
  CGuideInstallation install;
  CSimulator sim({"--stations", "5"});
  CTempDir path;
  CTempDir elsewhere;
  // The PATH folder holds a link to the program and the INI that names the service.
  ASSERT_EQ(0, symlink((BuildDir() + "/Skyvarn").c_str(), (path.path() + "/Skyvarn").c_str()));
  path.Write("Skyvarn.ini", "[Options]\nDownloadZip=false\nServiceHost=" + sim.HostPort() + "\n");
  // A decoy in the current directory names a closed port.
  elsewhere.Write("Skyvarn.ini", "[Options]\nServiceHost=127.0.0.1:9\n");
  CChildProcess run(path.path() + "/Skyvarn", {"Skyvarn", "skyvarn", "skyvarn"},
                    Watched({{"CORVANA_REGISTRY", install.base().RegistryPath()},
                             {"PATH", elsewhere.path() + "-missing:" + path.path() + ":/usr/bin:/bin"}},
                            elsewhere.path()));
  // Status 0 shows that the INI next to the program was used, not the decoy in the current
  // directory, whose port is closed.
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_NE(run.Output().find("Saving Zap2it data to "), std::string::npos) << run.Output();
}

TEST(Unattended, ThePasswordComesFromStandardInput) {
  CGuideInstallation install;
  CSimulator sim({"--stations", "5", "--user", "login", "--password", "s3cret"});
  install.UseService(sim.HostPort(), false);
  static const struct {
    const char* input;
    int status;
  } kCases[] = {{"s3cret\n", 0}, {"s3cret\r\n", 0}, {"\n", 1}, {"", 1}};
  for (const auto& c : kCases) {
    // Counting the requests before each run lets a refused run show that it sent nothing.
    const size_t before = sim.Requests().size();
    CProcessResult r = install.base().Run({"login", "-"}, {}, c.input);
    EXPECT_EQ(r.status, c.status) << c.input << r.out << r.err;
    if (c.status == 1) {
      EXPECT_EQ(r.err,
                "Skyvarn: the password argument is \"-\" but standard input holds no password "
                "line\n");
      EXPECT_EQ(sim.Requests().size(), before) << "nothing is sent without a password";
    }
  }
}

TEST(Unattended, HelpAndVersionAnswerAsAUnixTool) {
  CInstallation install;
  CProcessResult help = RunProcess(install.Program(), {install.Program(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Zap2it DataDirect Guide Data Feed for corvana", 0), 0u) << help.out;
  EXPECT_EQ(help.out.find("Do you want to run Sintrel now?"), std::string::npos);
  EXPECT_EQ(help.err, "");
  CProcessResult version = RunProcess(install.Program(), {install.Program(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Skyvarn " SKYVARN_VERSION "\n");
}

}  // namespace

namespace {

// Runs the program with a pseudo-terminal as its standard output; everything it
// wrote there, as the terminal received it.
std::string RunAtATerminal(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, int* status) {
  int master = -1;
  // forkpty gives the child a new pseudo-terminal as its controlling terminal and standard
  // streams; master is the parent's end of it.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // The variables are set in the child before execv, on top of the environment it inherited.
    for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit leaves without running the test binary's exit handlers
    // in the child.
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  int raw = 0;
  // Reaped only after the read loop ends, once the child has closed the terminal.
  waitpid(pid, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return out;
}

TEST(Unattended, TheDownloadAndTheParseShowTheirProgressAtATerminalOnly) {
  CGuideInstallation install;
  CSimulator sim({"--stations", "60"});
  install.UseService(sim.HostPort(), false);
  const std::vector<std::string> argv = CommandLine(install);
  int status = -1;
  std::string shown =
      RunAtATerminal(install.base().Program(), argv, RunEnvironment(install), &status);
  EXPECT_EQ(status, 0) << shown;
  // A progress line starts with "\r" to return to the start of the line and ends with ESC [K,
  // which erases the rest of the line, so each update writes over the last one.
  size_t progress = shown.find("\rDownloading: ");
  ASSERT_NE(progress, std::string::npos) << shown;
  EXPECT_NE(shown.find(" MB/s\x1b[K", progress), std::string::npos) << shown;
  // The line is erased before the next line of the run.
  size_t parsing = shown.find("Parsing DataDirect data");
  ASSERT_NE(parsing, std::string::npos);
  // The erase sequence comes directly before "Parsing DataDirect data", so no progress text is
  // left on that line.
  EXPECT_EQ(shown.rfind("\r\x1b[K", parsing), parsing - strlen("\r\x1b[K")) << shown;
  // The parse shows how far it has read, and that line is gone before the parse's lines.
  size_t percent = shown.find("\rParsing: ", parsing);
  ASSERT_NE(percent, std::string::npos) << shown;
  EXPECT_NE(shown.find("%\x1b[K", percent), std::string::npos);
  size_t messages = shown.find("Zap2it Message(s):", percent);
  ASSERT_NE(messages, std::string::npos);
  EXPECT_NE(shown.rfind("\r\x1b[K", messages), std::string::npos);
  // The last parse-progress update comes before the last erase, which comes before the messages.
  EXPECT_LT(shown.rfind("\rParsing: ", messages), shown.rfind("\r\x1b[K", messages));

  // Into a pipe the output is the run's lines alone.
  CProcessResult piped = install.base().Run(install.Args());
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out.find("Downloading: "), std::string::npos);
  EXPECT_EQ(piped.out.find("Parsing: "), std::string::npos);
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
}

}  // namespace

namespace {

TEST(Unattended, WarningsNameEachMistakeAndTheRunGoesOn) {
  CGuideInstallation install;
  CSimulator sim({"--stations", "5"});
  // Three mistakes here: DownloadZip=maybe and the lines "55=abc,def" and "12". The comment,
  // "7=52,1" and "9|WXYZ=40,3" pass without a warning.
  install.base().WriteIni("[Options]\nDownloadZip=maybe\nServiceHost=" + sim.HostPort() +
                          "\n\n[Channels]\n; a comment\n7=52,1\n55=abc,def\n9|WXYZ=40,3\n12\n");
  CProcessResult r = install.base().Run(install.Args(), {{"SKYVARN_STALL_TIMEOUT", "abc"}});
  EXPECT_EQ(r.status, 0) << r.out;
  // The INI warnings end with "\r\n" while the [Channels] lines end with "\n" alone; the expected
  // text holds each exactly as the program writes it.
  const std::string want =
      "Warning: " + install.base().IniPath() +
      ": DownloadZip=maybe is neither true nor false; true is used.\r\n"
      "Skyvarn.ini [Channels]: \"55=abc,def\" is not {channel}[|{call sign}]={RF "
      "channel}[,{reference channel}],{sub-channel}\n"
      "Skyvarn.ini [Channels]: \"12\" is not {channel}[|{call sign}]={RF channel}[,{reference "
      "channel}],{sub-channel}\n"
      "Warning: SKYVARN_STALL_TIMEOUT=abc is not a positive whole number of seconds; 300 is "
      "used.\r\n"
      "Saving Zap2it data to ";
  // Only the start of the output is compared, up to the first line of the download.
  EXPECT_EQ(r.out.substr(0, want.size()), want) << r.out;
}

}  // namespace
