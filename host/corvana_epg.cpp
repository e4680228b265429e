// corvana-epg: see epg_tool.h.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/epg_tool.h"

namespace {

// The directory of this program, from /proc/self/exe.
std::string ToolDirectory() {
  // readlink writes no terminating NUL, so the string is built from the returned length n; a
  // failed read falls back to the current directory.
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  // For /opt/x/corvana-epg this gives /opt/x, for a program at the root "/", and for a bare name
  // ".".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, err;
  int status = RunEpgTool(argc, argv, ToolDirectory(), &out, &err);
  fwrite(out.data(), 1, out.size(), stdout);
  fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
