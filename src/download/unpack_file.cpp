#include "download/unpack_file.h"

#include <zip.h>

#include <memory>

#include "platform/console.h"
#include "platform/download_file.h"

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The folder part of the archive path: up to, not including, the last '/' found
// from the last character back to the second one; empty when there is none.
std::string TargetFolder(const std::string& archivePath) {
  for (size_t i = archivePath.size(); i-- > 1;) {
    if (archivePath[i] == '/') return archivePath.substr(0, i);
  }
  return std::string();
}

// Creates the folders of a relative entry name below folder.
bool MakeEntryFolders(const std::string& folder, const std::string& name) {
  for (size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    int unused = 0;
    if (!MakeDirectory(folder + "/" + name.substr(0, slash), &unused)) return false;
  }
  return true;
}

// Writes the entry's data to target through a temporary file. False on any read
// error (including a CRC mismatch), a write error, or data beyond maxSize bytes
// (whatever size the archive declares); nothing is left behind then.
bool ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& target,
                  uint64_t maxSize) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
      stat.size > maxSize) {
    return false;
  }
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return false;
  CDownloadFile out;
  int error = 0;
  if (!out.Create(target, &error)) return false;
  char buffer[65536];
  uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > maxSize) return false;
    if (!out.Write(buffer, static_cast<size_t>(n), &error)) return false;
  }
  return out.Commit(&error);
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.back() == '/') return false;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool UnpackFile(CConsole& console, const std::string& archivePath, std::string* unpackedPath,
                std::string* error, uint64_t maxSize) {
  error->clear();
  const std::string folder = TargetFolder(archivePath);

  int openError = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
  if (!archive) {
    console.Write("Error reading zip file contents.\n");
    return false;
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count <= 0) {
    *error = "The zip archive has no entries.";
    return false;
  }
  const char* entryName = zip_get_name(archive.get(), 0, ZIP_FL_ENC_RAW);
  if (entryName == nullptr) {
    *error = "The zip archive's first entry has no name.";
    return false;
  }
  const std::string name = entryName;
  const std::string target = folder + "/" + name;
  if (!IsSafeEntryName(name) || !MakeEntryFolders(folder, name) ||
      !ExtractEntry(archive.get(), 0, target, maxSize)) {
    console.Write("Error getting zip file name.\n");
    return false;
  }
  *unpackedPath = target;
  return true;
}
