/*
 * Builds zip archives for tests, either through libzip from named entries or as the raw bytes of
 * an archive with no entry.
 */
#include "testing/zip_fixtures.h"

#include <zip.h>

#include <cstdlib>

void WriteZipArchive(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // Each failure aborts the whole binary, so a test never goes on with a half-written archive.
  if (archive == nullptr) abort();
  for (const auto& entry : entries) {
    // With freep 0 the source neither copies nor frees the entry's bytes; libzip reads them at
    // zip_close, while entries is still alive.
    zip_source_t* source = zip_source_buffer(archive, entry.second.data(), entry.second.size(), 0);
    if (source == nullptr) abort();
    zip_int64_t index = zip_file_add(archive, entry.first.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) abort();
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) abort();
}

std::string EmptyZipArchive() {
  // The end-of-central-directory record alone: zero entries, zero sizes.
  return std::string("PK\x05\x06", 4) + std::string(18, '\0');
}
