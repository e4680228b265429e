// Sintrel: serves the configuration page Sintrel.hta on 127.0.0.1 and opens it
// in the desktop's browser. Usage: see kUsage. The page defaults to Sintrel.hta
// beside the launcher, the INI file to Skyvarn.ini beside the page.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/find_database.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "server.h"

// The process environment, handed to xdg-open so that it sees DISPLAY, WAYLAND_DISPLAY and the
// desktop's settings.
extern char** environ;

namespace {

// The text starts with "Usage: Sintrel [--ini PATH]", which the launcher test checks on --help and
// on every refused argument.
const char kUsage[] =
    "Usage: Sintrel [--ini PATH] [--idle-seconds N] [--no-open] [Sintrel.hta]\n"
    "       Sintrel --help | --version\n"
    "Serves the Skyvarn settings page on 127.0.0.1 and opens it in the desktop's browser.\n"
    "  --ini PATH        the INI file to edit (default: Skyvarn.ini beside the page)\n"
    "  --idle-seconds N  end after N seconds without a request from the page (default 600)\n"
    "  --no-open         print the page's address instead of opening a browser\n"
    "  Sintrel.hta       the page to serve (default: Sintrel.hta beside the launcher)\n";

// FindDatabase reports a failed lookup and waits for a key; the launcher only
// wants to know whether there is a work directory.
class CQuietConsole : public CConsole {
 public:
  void Write(std::string_view) override {}
  void WriteError(std::string_view) override {}
  int WaitKey(bool) override { return -1; }
};

// The part of path before its last slash: "/a/b" gives "/a", "/x" gives "/", and "x" with no slash
// gives ".".
std::string Directory(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The listings file in the work directory, or "" when FindDatabase finds none. An empty path makes
// the server report that the work directory is not known instead of listing stations.
std::string ListingsPath() {
  std::unique_ptr<CRegistryStore> registry(NewFileRegistry(RegistryFilePath()));
  CQuietConsole console;
  std::string directory;
  if (FindDatabase(*registry, console, &directory) != 0) return "";
  return RemoveTrailingSlashes(directory) + "/SkyvarnEPGData.xml";
}

// True when either an X or a Wayland display is named and non-empty. The launcher test clears
// DISPLAY so that nothing is opened.
bool HasDesktop() {
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Hands url to the desktop's opener through a private redirect file, so that
// the token never shows in a process list. Returns false when nothing opened it.
bool OpenInBrowser(const std::string& url, std::string* redirectDir) {
  // mkdtemp makes the directory readable only by this user, so the redirect file holding the token
  // stays private.
  char dirTemplate[] = "/tmp/sintrel-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return false;
  *redirectDir = dirTemplate;
  std::string file = *redirectDir + "/open.html";
  FILE* f = fopen(file.c_str(), "w");
  if (f == nullptr) return false;
  // The page redirects at once, and the link is a fallback for a browser that ignores the refresh.
  // The url is written unescaped into both attributes.
  fprintf(f,
          "<!DOCTYPE html><meta charset=\"utf-8\"><title>IniEdit</title>"
          "<meta http-equiv=\"refresh\" content=\"0;url=%s\"><a href=\"%s\">IniEdit</a>\n",
          url.c_str(), url.c_str());
  if (fclose(f) != 0) return false;
  std::string target = "file://" + file;
  char* argv[] = {const_cast<char*>("xdg-open"), target.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp looks xdg-open up on PATH. A missing opener fails here and the caller prints the
  // address instead.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // Only a normal exit with status 0 counts as opened.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Exit status 0 follows help, version or a normal end, 1 a failed token or bind, and 2 a wrong
// argument.
int main(int argc, char** argv) {
  CSintrelOptions options;
  bool open = true;
  std::string page;
  // Arguments are taken in order, and --help or --version returns as soon as it is reached. So
  // "--no-open --version" prints the version, while "--bogus --version" fails on --bogus first.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      printf("Sintrel %s\n", SKYVARN_VERSION);
      return 0;
    } else if (arg == "--ini" && i + 1 < argc) {
      options.m_iniPath = FullPath(argv[++i]);
    } else if (arg == "--idle-seconds" && i + 1 < argc) {
      char* end = nullptr;
      // An empty or trailing-junk number is refused: "" leaves end at the terminator with 0, which
      // fails seconds <= 0, and "10s" leaves end at 's'.
      long seconds = strtol(argv[++i], &end, 10);
      if (*end != '\0' || seconds <= 0) {
        fprintf(stderr, "Sintrel: --idle-seconds needs a whole number above 0\n");
        return 2;
      }
      options.m_idle = std::chrono::seconds(seconds);
    } else if (arg == "--no-open") {
      open = false;
    } else if (!arg.empty() && arg[0] != '-' && page.empty()) {
      page = FullPath(arg);
    } else {
      fprintf(stderr, "Sintrel: unknown or incomplete argument '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (page.empty()) {
    char self[4096];
    // readlink does not terminate the buffer, so n is used as the length. A failure falls back to
    // argv[0] made absolute.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = n > 0 ? std::string(self, static_cast<size_t>(n)) : FullPath(argv[0]);
    page = Directory(program) + "/Sintrel.hta";
  }
  options.m_pagePath = page;
  if (options.m_iniPath.empty()) options.m_iniPath = Directory(page) + "/Skyvarn.ini";
  options.m_listingsPath = ListingsPath();

  std::string err;
  // The token must exist before the server is built, because every request is checked against it.
  std::string token = NewToken(&err);
  if (token.empty()) {
    fprintf(stderr, "Sintrel: %s\n", err.c_str());
    return 1;
  }
  CSintrelServer server(options, token);
  // The port is chosen here, so Url can only be printed or opened after a successful Bind.
  if (server.Bind(&err) < 0) {
    fprintf(stderr, "Sintrel: %s\n", err.c_str());
    return 1;
  }
  printf("Sintrel edits %s\n", options.m_iniPath.c_str());
  std::string redirectDir;
  // Short-circuit order matters: with --no-open or no desktop, no redirect file is written and
  // redirectDir stays empty.
  bool opened = open && HasDesktop() && OpenInBrowser(server.Url(), &redirectDir);
  if (!opened) printf("Open this address in a browser: %s\n", server.Url().c_str());
  printf("Sintrel ends when the page is closed.\n");
  // The lines must reach a pipe or file before Run blocks, or a caller reading standard output
  // would wait until the end.
  fflush(stdout);
  server.Run();
  // The redirect file and its directory exist only when OpenInBrowser got past mkdtemp. Both are
  // removed after the server stops.
  if (!redirectDir.empty()) {
    unlink((redirectDir + "/open.html").c_str());
    rmdir(redirectDir.c_str());
  }
  return 0;
}
