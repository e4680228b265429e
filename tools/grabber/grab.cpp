// One grab: download, parse, XMLTV document.

#include "grab.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "download/exchange_settings.h"
#include "download/listings_window.h"
#include "grabber_config.h"
#include "interrupt_cleanup.h"
#include "listings/process_data.h"
#include "output/xmltv_writer.h"
#include "platform/staged_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug_channel.h"
#include "platform/dispatch.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text_file.h"

namespace {

// The program's console lines go to standard error, standard output being the
// document's. Quiet, they are held back and shown only when the grab fails. No
// one waits for a key.
class CGrabberConsole : public CConsole {
 public:
  CGrabberConsole(FILE* err, bool quiet) : m_err(err), m_quiet(quiet) {}
  void Write(std::string_view text) override {
    if (m_quiet) {
      m_held.append(text);
    } else {
      fwrite(text.data(), 1, text.size(), m_err);
    }
  }
  void WriteError(std::string_view text) override { Write(text); }
  int WaitKey(bool) override { return -1; }
  // What was held back, shown.
  void ShowHeld() {
    fwrite(m_held.data(), 1, m_held.size(), m_err);
    m_held.clear();
  }

 private:
  FILE* m_err;
  bool m_quiet;
  std::string m_held;
};

// The grab's one "now": the time it started, or noon of the local date `days`
// days from then. The listings window starts on the clock's local date.
class CGrabClock : public CClock {
 public:
  explicit CGrabClock(int days) : m_now(time(nullptr)) {
    if (days == 0) return;
    tm local{};
    localtime_r(&m_now, &local);
    local.tm_mday += days;
    local.tm_hour = 12;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    m_now = mktime(&local);
  }
  time_t Now() override { return m_now; }

 private:
  time_t m_now;
};

// The first instant of the window asked for, as "YYYYMMDDhhmmss". The service also
// sends the airings in progress then, which belong to the grab of the day before.
std::string FirstStart(const CListingsWindow& window) {
  std::string digits;
  for (char c : window.startTime) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

// A directory of the grab's own, removed with everything in it when the grab ends.
class CPrivateDirectory {
 public:
  CPrivateDirectory() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tv_grab_na_skyvarn.XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
    m_error = errno;
  }
  ~CPrivateDirectory() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  CPrivateDirectory(const CPrivateDirectory&) = delete;
  CPrivateDirectory& operator=(const CPrivateDirectory&) = delete;

  const std::string& Path() const { return m_path; }  // empty when it could not be made
  int Error() const { return m_error; }

 private:
  std::string m_path;
  int m_error = 0;
};

}  // namespace

int RunGrab(const CGrabberOptions& options, FILE* out, FILE* err) {
  std::string text;
  int error = 0;
  if (!ReadWholeFile(options.m_configFile, &text, &error)) {
    fprintf(err,
            "tv_grab_na_skyvarn: cannot read the configuration [%s]: %s\n"
            "Run tv_grab_na_skyvarn --configure first.\n",
            options.m_configFile.c_str(), strerror(error));
    return 1;
  }
  const CGrabberConfig config = GrabberConfigFromText(text);
  if (config.m_loginName.empty()) {
    fprintf(err, "tv_grab_na_skyvarn: the configuration [%s] names no user; run --configure\n",
            options.m_configFile.c_str());
    return 1;
  }

  CPrivateDirectory directory;
  if (directory.Path().empty()) {
    fprintf(err, "tv_grab_na_skyvarn: cannot make a temporary directory: %s\n",
            strerror(directory.Error()));
    return 1;
  }

  // From here on a signal that ends the grab takes the directory with it.
  CInterruptCleanup cleanup({directory.Path()});
  CGrabberConsole console(err, options.m_quiet);
  std::unique_ptr<CRegistryStore> registry(NewFileRegistry(RegistryFilePath()));
  std::unique_ptr<CComRuntime> com(NewRegistryComRuntime(*registry));
  CGrabClock clock(options.m_offset);
  CPlatform platform{console, *registry, DefaultProfileReader(), *com, DefaultDebugChannel(),
                     clock};
  CProcessData run(platform);
  run.m_serviceHost = config.m_serviceHost;
  if (config.m_servicePath != CProcessData::kServicePath) {
    run.m_serviceUrl = "http://" + config.m_serviceHost + config.m_servicePath;
  }
  run.m_serviceVirtualHost = config.m_serviceVirtualHost;

  // The window is today and the days after it: N days are today and N - 1 more.
  // The reply is parsed where it was downloaded: the grab's directory is its own.
  CStagedFile reply;
  const bool ok = run.CallDataDirectWebService(options.m_days - 1, config.m_loginName,
                                               config.m_password, directory.Path(), config.m_zip,
                                               &reply) &&
                  run.ConvertDataDirectData(directory.Path(), options.m_configFile, reply.TempPath());
  if (!ok) {
    console.ShowHeld();
    fputs("tv_grab_na_skyvarn: no listings: nothing was written\n", err);
    run.ReleaseRecords();
    return 1;
  }

  CXmltvSettings settings;
  std::string urlError;
  ServiceUrlFor(run.m_serviceUrl, run.m_serviceHost, CProcessData::kServicePath,
                &settings.m_sourceUrl, &urlError);
  settings.m_firstStart = FirstStart(ListingsWindowFor(clock.Now(), options.m_days - 1));
  int status = 0;
  if (!options.m_output.empty()) {
    if (!WriteXmltvFile(run, settings, options.m_output, &error)) {
      fprintf(err, "tv_grab_na_skyvarn: cannot write the XMLTV document [%s]: %s\n",
              options.m_output.c_str(), strerror(error));
      status = 1;
    }
  } else {
    WriteXmltv(run, settings,
               [out](std::string_view piece) { fwrite(piece.data(), 1, piece.size(), out); });
    if (fflush(out) != 0 || ferror(out)) {
      fprintf(err, "tv_grab_na_skyvarn: cannot write the XMLTV document: %s\n", strerror(errno));
      status = 1;
    }
  }
  run.ReleaseRecords();
  return status;
}
