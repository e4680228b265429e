// Hands a written EPG document to the importer: reading it back, calling Import for each
// database, and the reports when either fails.

#include "import/import_data.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/fatal_report.h"
#include "platform/block_file.h"
#include "platform/console.h"
#include "platform/dispatch.h"
#include "platform/file_size.h"
#include "platform/wide_text.h"

namespace {

constexpr size_t kReadBlock = 65536;

// Keeps a reference to the importer for as long as it lives.
class CHeldReference {
 public:
  explicit CHeldReference(IDispatch* object) : m_object(object) { m_object->AddRef(); }
  ~CHeldReference() { m_object->Release(); }
  CHeldReference(const CHeldReference&) = delete;
  CHeldReference& operator=(const CHeldReference&) = delete;

 private:
  IDispatch* m_object;
};

// Reads the whole file at path in blocks into *text as the importer takes it:
// UTF-16, each byte one ISO-8859-1 character. The text is allocated once at the
// file's size and each block widened into it, so no 8-bit copy of the document
// is held beside it. On failure prints the errno report and returns its status;
// 0 otherwise.
int ReadDocument(CConsole& console, const std::string& path, std::u16string* text) {
  CBlockFile file;
  if (!file.Open(path)) return Handleerrno(console, "fopen");
  text->clear();
  uint64_t size = 0;
  try {
    // Only a hint: a file that changes meanwhile is read as it is then.
    if (FileSize(path, &size) && size < text->max_size()) text->reserve(size);
  } catch (...) {
    errno = ENOMEM;
    return Handleerrno(console, "Append");
  }
  char block[kReadBlock];
  for (;;) {
    long n = file.Read(block, sizeof block);
    if (n < 0) return Handleerrno(console, "fread");
    if (n == 0) break;
    try {
      AppendWideFromLatin1(std::string_view(block, static_cast<size_t>(n)), text);
    } catch (...) {
      errno = ENOMEM;
      return Handleerrno(console, "Append");
    }
  }
  file.Close();
  return 0;
}

int ImportEach(CConsole& console, std::u16string document,
               const std::vector<std::string>& databases, IDispatch* importer,
               DISPID importId) {
  // Arguments travel in reverse order: [0] the document, [1] the directory.
  std::u16string args[2];
  args[0] = std::move(document);
  for (const std::string& database : databases) {
    console.Printf("DB: %s  \r\n", database.c_str());
    args[1] = WideFromUtf8(database);
    std::u16string result;
    HRESULT hr =
        importer->Invoke(importId, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, args, 2, &result);
    if (FAILED(hr)) return HandleHR(console, hr, "Invoke");
    if (!result.empty()) {
      console.Write("ERROR: ");
      console.Write(Utf8FromWide(result));
      console.Write("\r\nPress any key to exit\r\n");
      console.WaitKey(false);
      return 2;
    }
  }
  return 0;
}

}  // namespace

int ImportData(CConsole& console, const std::string& directory, const std::string& fileName,
               const std::vector<std::string>& databases, IDispatch* importer,
               DISPID importId) {
  CHeldReference hold(importer);
  const std::string path = directory + "/" + fileName;
  console.Printf("\r\nReading corvana EPG Data from %s\r\n", path.c_str());

  std::u16string text;
  if (int rc = ReadDocument(console, path, &text); rc != 0) return rc;

  console.Write("Done Reading corvana EPG Data\n");
  console.Write("Importing corvana EPG Data Into Database(s)...\r\n");
  try {
    return ImportEach(console, std::move(text), databases, importer, importId);
  } catch (...) {
    // An importer that lets an exception escape, or a memory shortage while
    // converting: the run must not carry on as if this import had worked.
    console.Write("Error Importing corvana EPG Data Into Database(s)...  Press any key to exit\r\n");
    console.WaitKey(false);
    return E_UNEXPECTED;
  }
}
