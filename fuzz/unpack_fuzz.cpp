// The zipped listings reply: any bytes as an archive unpack to one entry inside
// the archive's folder or to a clear failure that leaves nothing behind.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/unpack_file.h"
#include "platform/staged_file.h"
#include "testing/fakes.h"

namespace {

// Every path below root (files and folders), relative to root.
void List(const std::string& root, const std::string& rel, std::vector<std::string>* out) {
  DIR* dir = opendir((root + rel).c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel + "/" + name;
    out->push_back(path);
    struct stat st;
    if (lstat((root + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) List(root, path, out);
  }
  closedir(dir);
}

void RemoveBelow(const std::string& root) {
  std::vector<std::string> paths;
  List(root, "", &paths);
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    std::string path = root + *it;
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // The archive sits in work/ below the fuzzer's folder: nothing may appear beside work/.
  static CTempDir* dir = new CTempDir;
  static const std::string work = dir->path() + "/work";
  RemoveBelow(dir->path());
  mkdir(work.c_str(), 0755);
  const std::string archive =
      dir->Write("work/listings.zip", std::string(reinterpret_cast<const char*>(bytes), size));

  CFakeConsole console;
  CStagedFile reply;
  std::string error;
  bool ok = UnpackFile(console, archive, work + "/listings.xml", &reply, &error);
  const std::string unpacked = ok ? reply.TempPath() : "<unset>";

  std::vector<std::string> paths;
  List(dir->path(), "", &paths);
  for (const std::string& path : paths) {
    if (path != "/work" && path.rfind("/work/", 0) != 0) abort();  // written outside work/
  }
  if (ok) {
    if (!error.empty() || !console.m_out.empty()) abort();
    // The archive and the pending reply, nothing else.
    if (paths.size() != 3) abort();
    if (unpacked.rfind(work + "/", 0) != 0) abort();
    struct stat st;
    if (stat(unpacked.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) abort();
  } else {
    if (unpacked != "<unset>") abort();
    if (error.empty() == console.m_out.empty()) abort();  // exactly one kind of report
    for (const std::string& path : paths) {
      struct stat st;
      // Only the archive may remain: an entry's name never becomes a path.
      (void)st;
      if (path != "/work" && path != "/work/listings.zip") abort();
    }
  }
  return 0;
}
