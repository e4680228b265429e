#include "app/run.h"

#include <strings.h>

#include <iterator>
#include <vector>

#include "app/fatal_report.h"
#include "app/find_database.h"
#include "app/xmltv_option.h"
#include "import/import_data.h"
#include "listings/process_data.h"
#include "platform/console.h"
#include "platform/dispatch.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/stage_timing.h"

namespace {

constexpr size_t kMaxPath = 260;
constexpr int kDays = 13;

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

// Shows the usage text and, when the user answers y, replaces the process with
// the configuration page's launcher. Returns the run's code when it comes back.
int ShowUsage(CConsole& console, const std::string& iniPath) {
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
      "Do you want to run Sintrel now?",
      CProcessData::kDefaultServiceHost, iniPath.c_str());
  int key = console.WaitKey(true);
  if (key == 'y' || key == 'Y') {
    std::string directory = iniPath.substr(0, iniPath.rfind('/'));
    ReplaceProcess(directory + "/Sintrel", {"Sintrel", directory + "/Sintrel.hta"});
  }
  return 1;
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

bool DownloadZipOption(CProfileReader& profile, const std::string& iniPath) {
  std::string text = profile.GetString(iniPath, "Options", "DownloadZip", "true", kMaxPath);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text != "FALSE";
}

std::string IniPathFor(const std::string& argv0) {
  std::string path = FullPath(argv0);
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && strcasecmp(path.c_str() + dot, ".exe") == 0) {
    path.resize(dot);
  }
  return path + ".ini";
}

int RunSkyvarn(int argc, const char* const* argv, CPlatform& platform) {
  CConsole& console = platform.console;
  CProcessData run(platform);

  if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
    console.WriteError("Fatal Error: MFC initialization failed\n");
    return 1;
  }
  const std::string iniPath = IniPathFor(argv[0]);
  if (argc < 3) return ShowUsage(console, iniPath);

  const std::string loginName = argv[1];
  const std::string password = argv[2];
  std::string workDirectory;
  long found = FindDatabase(platform.registry, console, &workDirectory);
  if (found != 0) return static_cast<int>(found);
  workDirectory = RemoveTrailingSlashes(workDirectory);

  platform.com.CoInitialize();
  IDispatch* importer = nullptr;
  DISPID importId = 0;
  if (int rc = ConnectImporter(platform, &importer, &importId); rc != 0) return rc;

  std::vector<std::string> databases;
  if (argc == 3) databases.push_back(workDirectory);
  for (int i = 3; i < argc; ++i) {
    databases.push_back(RemoveTrailingSlashes(argv[i]));
    if (!PathExists(databases.back() + "/epgx.dat")) {
      console.Printf("Database %s does not exist!\r\n", databases.back().c_str());
      console.WaitKey(false);
      importer->Release();
      return 3;
    }
  }

  CProfileReader& profile = platform.profile;
  bool zip = DownloadZipOption(profile, iniPath);
  run.m_serviceHost = profile.GetString(iniPath, "Options", "ServiceHost",
                                        CProcessData::kDefaultServiceHost, kMaxPath);
  run.m_serviceVirtualHost = profile.GetString(iniPath, "Options", "ServiceVirtualHost",
                                               CProcessData::kDefaultServiceVirtualHost, kMaxPath);

  {
    CStageTiming timing("download");
    run.CallDataDirectWebService(kDays, loginName, password, workDirectory, zip);
  }
  bool parsed;
  {
    CStageTiming timing("parse");
    parsed = run.ConvertDataDirectData(workDirectory, iniPath);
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
      result = ImportData(console, workDirectory, epg.fileName, databases, importer, importId);
      if (result != 0) {
        console.Write(epg.failure);
        break;
      }
    }
  }

  run.Cleanup();
  importer->Release();
  platform.com.CoUninitialize();
  console.Write("Done Updating corvana EPG Data\r\n");
  return result;
}
