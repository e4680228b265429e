/*
 * Path and process helpers over POSIX: a purely textual absolute path, the search for the
 * program's own file along PATH, stat-based lookups, and replacing the process through execvp.
 * ProgramPath hands every path it finds to FullPath, so none of its results resolve symbolic
 * links.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

std::string FullPath(const std::string& path) {
  std::string joined;
  if (!path.empty() && path[0] == '/') {
    joined = path;
  } else {
    // getcwd fails when the directory name does not fit in 4096 bytes; on success the string is
    // cut at its first null.
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return std::string();
    cwd.resize(cwd.find('\0'));
    joined = cwd + "/" + path;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // The <= reads the segment after the last slash; e.g. "/a/./b/../c" keeps a, skips ".", pushes
  // b, pops it at "..", and gives "/a/c".
  while (i <= joined.size()) {
    size_t slash = joined.find('/', i);
    if (slash == std::string::npos) slash = joined.size();
    std::string part = joined.substr(i, slash - i);
    if (part == "..") {
      // ".." at the root stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  // A path that reduces to no segments is the root.
  return out.empty() ? "/" : out;
}

std::string ProgramPath(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) return FullPath(argv0);
  if (!argv0.empty()) {
    std::string path;
    if (const char* value = getenv("PATH")) {
      path = value;
    } else {
      size_t n = confstr(_CS_PATH, nullptr, 0);
      if (n > 0) {
        path.resize(n);
        confstr(_CS_PATH, path.data(), n);
        // confstr's length counts the terminating null, which the resize drops.
        path.resize(n - 1);
      }
    }
    size_t start = 0;
    for (;;) {
      size_t colon = path.find(':', start);
      std::string folder = path.substr(start, colon == std::string::npos ? colon : colon - start);
      // An empty entry searches the current directory, as execvp does.
      std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + argv0;
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return FullPath(candidate);
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  char target[4096];
  ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
  // When /proc/self/exe cannot be read, argv0 made absolute is the answer.
  if (n <= 0) return FullPath(argv0);
  return std::string(target, static_cast<size_t>(n));
}

bool FileModificationTime(const std::string& path, time_t* t) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *t = st.st_mtime;
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void ReplaceProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Buffered output would be lost on exec, so it is flushed first.
  fflush(stdout);
  execvp(program.c_str(), argv.data());
}
