#include "app/run.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>

#include <iterator>
#include <vector>

#include "platform/fatal_report.h"
#include "app/find_database.h"
#include "app/xmltv_option.h"
#include "import/import_data.h"
#include "listings/channel_line_check.h"
#include "listings/process_data.h"
#include "platform/console.h"
#include "platform/dispatch.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/stage_timing.h"
#include "platform/staged_file.h"
#include "platform/text_file.h"
#include "platform/version.h"

namespace {

constexpr size_t kMaxPath = 260;
constexpr int kDays = 13;
// sysexits.h's EX_TEMPFAIL: the listings were not renewed; cron and systemd see
// the failure while the guide goes on with the last good listings.
constexpr int kNotRenewed = 75;
// How much of a refused reply is shown.
constexpr size_t kReplyStartShown = 80;

struct EpgClass {
  const char* heading;
  const char* fileName;
  int providerId;
  bool hd;
  const char* failure;
};

const EpgClass kClasses[] = {
    {"Generating corvana XML Format for HD Channels and Shows\n", "corvanaEPGDataHD.xml", 2, true,
     "Error importing HD EPG Data into corvana\n"},
    {"Generating corvana XML Format for SD Channels and Shows\n", "corvanaEPGDataSD.xml", 3, false,
     "Error importing SD EPG Data into corvana\n"},
};

void PrintUsage(CConsole& console, const std::string& iniPath, const char* closing) {
  console.Printf(
      "Zap2it DataDirect Guide Data Feed for corvana v1.0.091605\r\n"
      "Imports EPG data from %s into corvana software.\r\n"
      "\r\n"
      "Usage: Skyvarn <LoginName> <Password> [DBPaths]\r\n"
      "\r\n"
      "Requires ini file to do digital channel translations.\r\n"
      "%s\r\n"
      "\r\n"
      "Run Sintrel.hta for configuration.\r\n"
      "\r\n"
      "INI Format:\r\n"
      "[Channels]\r\n"
      "{AnalogChannelNumber}={RF Channel},{SubChannel}\r\n"
      "\r\n"
      "%s",
      CProcessData::kDefaultServiceHost, iniPath.c_str(), closing);
}

// Shows the usage text and, when the user answers y, replaces the process with
// the configuration page's launcher. Returns the run's code when it comes back.
int ShowUsage(CConsole& console, const std::string& iniPath) {
  PrintUsage(console, iniPath, "Do you want to run Sintrel now?");
  int key = console.WaitKey(true);
  if (key == 'y' || key == 'Y') {
    std::string directory = iniPath.substr(0, iniPath.rfind('/'));
    std::string launcher = directory + "/Sintrel";
    ReplaceProcess(launcher, {"Sintrel", directory + "/Sintrel.hta"});
    console.Printf("\r\nSintrel could not be started: %s: %s\r\n", launcher.c_str(),
                   ErrnoText(errno).c_str());
  }
  return 1;
}

// The first bytes of a file in printable form: printable ASCII as it is, the
// rest as C escapes, so that an HTML page or binary noise shows for what it is.
std::string PrintableStart(const std::string& path) {
  std::string bytes;
  int error = 0;
  if (!ReadFileStart(path, kReplyStartShown, &bytes, &error)) return "";
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Reads the password argument: "-" takes the first line of standard input. False
// (reported) when that line is missing or empty.
bool ReadPassword(CConsole& console, const char* argument, std::string* password) {
  *password = argument;
  if (*password != "-") return true;
  if (console.ReadLine(password) && !password->empty()) return true;
  console.WriteError(
      "Skyvarn: the password argument is \"-\" but standard input holds no password line\n");
  return false;
}

// Creates the importer and looks up its Import method. Returns 0, or the code of
// the HandleHR report that ended it (with *importer released).
int ConnectImporter(CPlatform& platform, IDispatch** importer, DISPID* importId) {
  std::string clsid;
  HRESULT hr = platform.com.CLSIDFromProgID(u"Zaz.XmlImporter", &clsid);
  if (SUCCEEDED(hr)) hr = platform.com.CoCreateInstance(clsid, 7, importer);
  if (FAILED(hr)) {
    return HandleHR(platform.console, hr,
                    "Connect to corvana\r\nThe software is probably not installed "
                    "correctly\r\nCoCreateInstance");
  }
  const char16_t* name = u"Import";
  hr = (*importer)->GetIDsOfNames(&name, 1, LOCALE_SYSTEM_DEFAULT, importId);
  if (FAILED(hr)) {
    (*importer)->Release();
    *importer = nullptr;
    return HandleHR(platform.console, hr, "GetIDsOfNames");
  }
  return 0;
}

}  // namespace

bool DownloadZipOption(CProfileReader& profile, const std::string& iniPath, CConsole* console) {
  std::string text = profile.GetString(iniPath, "Options", "DownloadZip", "true", kMaxPath);
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (console && upper != "TRUE" && upper != "FALSE") {
    console->Printf("Warning: %s: DownloadZip=%s is neither true nor false; true is used.\r\n",
                    iniPath.c_str(), text.c_str());
  }
  return upper != "FALSE";
}

std::string IniPathFor(const std::string& argv0) {
  std::string path = ProgramPath(argv0);
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && strcasecmp(path.c_str() + dot, ".exe") == 0) {
    path.resize(dot);
  }
  return path + ".ini";
}

int RunSkyvarn(int argc, const char* const* argv, CPlatform& platform) {
  CConsole& console = platform.console;

  if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
    console.WriteError("Fatal Error: MFC initialization failed\n");
    return 1;
  }
  const std::string iniPath = IniPathFor(argv[0]);
  if (argc == 2 && std::string(argv[1]) == "--help") {
    PrintUsage(console, iniPath, "");
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    console.Write("Skyvarn " SKYVARN_VERSION "\n");
    return 0;
  }
  CProcessData run(platform);
  if (argc < 3) return ShowUsage(console, iniPath);

  const std::string loginName = argv[1];
  std::string password;
  if (!ReadPassword(console, argv[2], &password)) return 1;
  std::string workDirectory;
  long found = FindDatabase(platform.registry, console, &workDirectory);
  if (found != 0) return static_cast<int>(found);
  workDirectory = RemoveTrailingSlashes(workDirectory);

  platform.com.CoInitialize();
  IDispatch* importer = nullptr;
  DISPID importId = 0;
  if (int rc = ConnectImporter(platform, &importer, &importId); rc != 0) {
    platform.com.CoUninitialize();
    return rc;
  }

  std::vector<std::string> databases;
  if (argc == 3) databases.push_back(workDirectory);
  for (int i = 3; i < argc; ++i) {
    databases.push_back(RemoveTrailingSlashes(argv[i]));
    if (!PathExists(databases.back() + "/epgx.dat")) {
      console.Printf("Database %s does not exist!\r\n", databases.back().c_str());
      console.WaitKey(false);
      importer->Release();
      platform.com.CoUninitialize();
      return 3;
    }
  }

  CProfileReader& profile = platform.profile;
  bool zip = DownloadZipOption(profile, iniPath, &console);
  // A mapping line of another form is still read by the mapping's rules; the
  // user is told which line, once a run.
  const std::string iniName = iniPath.substr(iniPath.rfind('/') + 1);
  for (const std::string& line : profile.GetSectionLines(iniPath, "Channels")) {
    console.Write(ChannelLineWarning(iniName, line));
  }
  run.m_serviceUrl = profile.GetString(iniPath, "Options", "ServiceURL", "", kMaxPath);
  run.m_serviceHost = profile.GetString(iniPath, "Options", "ServiceHost",
                                        CProcessData::kDefaultServiceHost, kMaxPath);
  // With a whole URL the Host line is the URL's own, unless the INI names another.
  run.m_serviceVirtualHost =
      profile.GetString(iniPath, "Options", "ServiceVirtualHost",
                        run.m_serviceUrl.empty() ? CProcessData::kDefaultServiceVirtualHost : "",
                        kMaxPath);

  // The reply stays under a temporary name until its parse has accepted it: only
  // listings ever take the place of the last good listings.
  const std::string listingsPath = workDirectory + "/SkyvarnEPGData.xml";
  CStagedFile reply;
  bool downloaded;
  {
    CStageTiming timing("download");
    downloaded = run.CallDataDirectWebService(kDays, loginName, password, workDirectory, zip, &reply);
  }
  bool renewed = false;
  bool parsed = false;
  int saveError = 0;
  {
    CStageTiming timing("parse");
    if (downloaded) {
      if (run.ConvertDataDirectData(workDirectory, iniPath, reply.TempPath())) {
        renewed = parsed = true;
        if (!reply.Commit(&saveError)) {
          // The guide still gets the new listings; the run says it could not keep them.
          console.Printf("The new listings could not be saved as %s: %s\r\n", listingsPath.c_str(),
                         ErrnoText(saveError).c_str());
        }
      } else {
        console.Printf("The reply was not listings and is not kept. It begins: \"%s\"\r\n",
                       PrintableStart(reply.TempPath()).c_str());
        reply.Discard();
      }
    }
    if (!renewed) {
      if (!PathExists(listingsPath)) {
        console.Write("The listings were not renewed, and there are no earlier listings: "
                      "nothing was imported.\r\n");
        importer->Release();
        platform.com.CoUninitialize();
        return kNotRenewed;
      }
      parsed = run.ConvertDataDirectData(workDirectory, iniPath);
    }
  }

  // The XMLTV document of every station, when the INI file asks for one. A failure
  // (reported) ends the run before the EPG documents.
  int result = parsed ? WriteXmltvOption(platform, run, iniPath) : 0;
  for (const EpgClass& epg : kClasses) {
    if (result != 0) break;
    console.Write(epg.heading);
    bool written;
    {
      CStageTiming timing(epg.hd ? "output-hd" : "output-sd");
      written = run.GenerateXMLOutput(workDirectory, epg.fileName, epg.providerId, epg.hd);
    }
    // After the last document the model has served its purpose: the imports
    // should not carry it.
    if (&epg == &kClasses[std::size(kClasses) - 1]) run.ReleaseRecords();
    if (!written && run.m_outputError != 0) {
      // The document could not be written (reported): nothing is imported, and
      // the run does not end as if it had worked.
      result = run.m_outputError;
      break;
    }
    if (written) {
      CStageTiming timing(epg.hd ? "import-hd" : "import-sd");
      int imported = ImportData(console, workDirectory, epg.fileName, databases, importer, importId);
      if (imported != 0) {
        result = imported;
        console.Write(epg.failure);
        break;
      }
    }
  }

  if (result == 0) result = saveError;
  run.Cleanup();
  importer->Release();
  platform.com.CoUninitialize();
  if (!renewed) {
    time_t saved = 0;
    std::string when = FileModificationTime(listingsPath, &saved)
                           ? LocalTimeText(saved, "%Y-%m-%d %H:%M:%S %Z")
                           : std::string("at an unknown time");
    console.Printf("The listings were not renewed: the guide holds the listings saved %s.\r\n",
                   when.c_str());
    if (result == 0) result = kNotRenewed;
  }
  console.Write("Done Updating corvana EPG Data\r\n");
  return result;
}
