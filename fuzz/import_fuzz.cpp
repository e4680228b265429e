// The importer's document: any text is stored whole or refused with a reason,
// and a refused document leaves the guide database byte for byte as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/epg_import.h"
#include "host/guide_database.h"
#include "testing/fakes.h"

namespace {

// A guide with one provider, channel and show, stored before every input.
const char16_t kSeed[] =
    u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    u"<corvanaEPG><Provider ID=\"9\"><Channel ID=\"1\"/>"
    u"<Show ChannelID=\"1\" StartTime=\"2006-04-01T10:00:00\" EndTime=\"2006-04-01T11:00:00\">"
    u"<Title>Seed</Title></Show></Provider></corvanaEPG>";

void Put(const std::string& path, const std::string& bytes) {
  FILE* out = fopen(path.c_str(), "wb");
  if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) abort();
  fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static CTempDir* dir = new CTempDir;
  static const std::string pristine = [] {
    std::string err;
    if (!CreateGuideDatabase(dir->path(), &err)) abort();
    if (!ImportEpgDocument(dir->path(), kSeed, 1000).empty()) abort();
    return ReadFileOrMissing(GuideFilePath(dir->path()));
  }();
  const std::string file = GuideFilePath(dir->path());

  // The first byte chooses the reading: ISO-8859-1 as the import reads a written
  // document, or raw UTF-16 (lone surrogates and all) as any caller may hand it.
  std::u16string document;
  if (size > 0 && (bytes[0] & 1)) {
    for (size_t i = 1; i + 1 < size; i += 2) {
      document.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
  } else {
    for (size_t i = size > 0 ? 1 : 0; i < size; ++i) document.push_back(bytes[i]);
  }

  std::string result = ImportEpgDocument(dir->path(), document, 1000);
  if (!result.empty()) {
    if (result.rfind("Guide database ", 0) != 0 || result.find('\n') != std::string::npos) {
      abort();  // not the one-line report
    }
    if (ReadFileOrMissing(file) != pristine) abort();  // a refused document changed the guide
    if (ReadFileOrMissing(file + "-journal") != "<missing>") abort();
  } else {
    Put(file, pristine);
  }
  return 0;
}
