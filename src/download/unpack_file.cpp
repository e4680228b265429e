#include "download/unpack_file.h"

#include <zip.h>

#include <memory>

#include "platform/console.h"
#include "platform/staged_file.h"

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Writes the entry's data into out, a temporary file beside target. False on any
// read error (including a CRC mismatch), a write error, or data beyond maxSize
// bytes (whatever size the archive declares); nothing is left behind then.
bool ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& target,
                  uint64_t maxSize, CStagedFile* out) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
      stat.size > maxSize) {
    return false;
  }
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return false;
  int error = 0;
  if (!out->Create(target, &error)) return false;
  char buffer[65536];
  uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) break;
    if (n == 0) return out->Finish(&error);
    total += static_cast<uint64_t>(n);
    if (total > maxSize) break;
    out->Write(buffer, static_cast<size_t>(n));
    if (out->error() != 0) break;
  }
  out->Discard();
  return false;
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

bool UnpackFile(CConsole& console, const std::string& archivePath,
                const std::string& listingsPath, CStagedFile* reply, std::string* error,
                uint64_t maxSize) {
  error->clear();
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
  // A name that would leave the folder or names a folder marks a hostile or
  // broken archive, even though the name is not used.
  if (!IsSafeEntryName(entryName) || !ExtractEntry(archive.get(), 0, listingsPath, maxSize, reply)) {
    console.Write("Error getting zip file name.\n");
    return false;
  }
  return true;
}
