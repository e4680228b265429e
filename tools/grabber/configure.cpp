// --configure: questions, answers and the configuration file.

#include "configure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grabber_config.h"
#include "platform/text_file.h"

namespace {

// One line of in without its line end; false at the end of input without a line.
bool ReadLine(FILE* in, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

// The answer to a question, or fallback for an empty one. A secret is not echoed
// when in is a terminal.
std::string Ask(FILE* in, FILE* err, const std::string& question, const std::string& fallback,
                bool secret) {
  fputs(question.c_str(), err);
  fflush(err);
  termios saved{};
  const bool hide = secret && isatty(fileno(in)) && tcgetattr(fileno(in), &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(in), TCSAFLUSH, &quiet);
  }
  std::string answer;
  ReadLine(in, &answer);
  if (hide) {
    tcsetattr(fileno(in), TCSAFLUSH, &saved);
    fputc('\n', err);
  }
  return answer.empty() ? fallback : answer;
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writes text to path through a temporary file beside it (mode 0600) renamed into
// place. False with *error set to the errno value; path is then as it was.
bool WriteConfigFile(const std::string& path, const std::string& text, int* error) {
  const std::string directory = Directory(path);
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = errno;
    return false;
  }
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = errno;
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : EIO;
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
    *error = errno;
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int RunConfigure(const std::string& configFile, FILE* in, FILE* err) {
  std::string earlier;
  int error = 0;
  const bool hadFile = ReadWholeFile(configFile, &earlier, &error);
  CGrabberConfig config = GrabberConfigFromText(hadFile ? earlier : "");

  const std::string shown = config.m_loginName.empty() ? "" : " [" + config.m_loginName + "]";
  config.m_loginName = Ask(in, err, "User name" + shown + ": ", config.m_loginName, false);
  if (config.m_loginName.empty()) {
    fputs("tv_grab_na_skyvarn: a user name is needed\n", err);
    return 1;
  }
  const std::string kept = config.m_password.empty() ? "" : " [keep the saved one]";
  config.m_password = Ask(in, err, "Password" + kept + ": ", config.m_password, true);
  if (config.m_password.empty()) {
    fputs("tv_grab_na_skyvarn: a password is needed\n", err);
    return 1;
  }
  const std::string service = Ask(
      in, err,
      "Listings service (host, host:port or http://host:port/path) [" + ServiceText(config) + "]: ",
      ServiceText(config), false);
  std::string reason;
  if (!SetService(service, &config, &reason)) {
    fprintf(err, "tv_grab_na_skyvarn: %s\n", reason.c_str());
    return 1;
  }

  const std::string text = GrabberConfigText(config, hadFile ? ChannelLines(earlier) : "");
  if (!WriteConfigFile(configFile, text, &error)) {
    fprintf(err, "tv_grab_na_skyvarn: cannot write the configuration [%s]: %s\n",
            configFile.c_str(), strerror(error));
    return 1;
  }
  fprintf(err, "The configuration is in %s\n", configFile.c_str());
  return 0;
}
