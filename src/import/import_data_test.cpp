// ImportData against fake importers and consoles: the document as the importer gets it,
// the order of the databases, and the report of each failure.

#include "import/import_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "platform/dispatch.h"
#include "testing/fakes.h"

namespace {

constexpr DISPID kImportId = 7;  // what CFakeImporter answers for "Import"

// The lines ImportData prints before any database. "%s" is a placeholder for Head to fill, never
// handed to a printf.
const char kHead[] =
    "\r\nReading corvana EPG Data from %s/corvanaEPGDataHD.xml\r\n"
    "Done Reading corvana EPG Data\n"
    "Importing corvana EPG Data Into Database(s)...\r\n";

std::string Head(const CTempDir& dir) {
  std::string head = kHead;
  // E.g. a folder "/t/d" gives "...from /t/d/corvanaEPGDataHD.xml".
  head.replace(head.find("%s"), 2, dir.path());
  return head;
}

TEST(ImportData, EveryDatabaseInOrderGetsTheSameDocument) {
  CTempDir dir;
  // A percent sign, a Latin-1 byte and a line end that must all arrive unchanged.
  const std::string doc = "<x a=\"100% %s %d\">caf\xE9\r\n</x>";
  dir.Write("corvanaEPGDataHD.xml", doc);
  CFakeConsole console;
  CFakeImporter importer;

  // The second database name is given in UTF-8 bytes; the console line echoes those bytes, and the
  // importer gets them as UTF-16.
  int rc = ImportData(console, dir.path(), "corvanaEPGDataHD.xml", {"/db/one", "/db/tw\xC3\xB6"},
                      &importer, kImportId);

  EXPECT_EQ(0, rc);
  EXPECT_EQ(Head(dir) + "DB: /db/one  \r\nDB: /db/tw\xC3\xB6  \r\n", console.m_out);
  ASSERT_EQ(2u, importer.m_calls.size());
  EXPECT_TRUE(importer.m_calls[0].database == u"/db/one");
  EXPECT_TRUE(importer.m_calls[1].database == u"/db/tw\u00F6");
  // Each document byte becomes one UTF-16 unit, so "\xE9" arrives as u00E9, and the percent signs
  // and "\r\n" arrive untouched.
  EXPECT_TRUE(importer.m_calls[0].document == u"<x a=\"100% %s %d\">caf\u00E9\r\n</x>");
  EXPECT_TRUE(importer.m_calls[1].document == importer.m_calls[0].document);
  // A successful run never waits for a key.
  EXPECT_EQ(0, console.m_silentWaits);
  // The reference ImportData took for itself has been given back by the time it returns.
  EXPECT_EQ(1u, importer.m_refs);
}

// 1300000 bytes are more than ImportData's 65536-byte read block: about 20 blocks, with lines cut
// across block ends, must join into one document.
TEST(ImportData, DocumentLargerThanTheStartBufferArrivesWhole) {
  CTempDir dir;
  std::string doc;
  for (int i = 0; doc.size() < 1300000; ++i) {
    doc += "<Show n=\"" + std::to_string(i) + "\" t=\"\xFF\"/>\n";
  }
  dir.Write("corvanaEPGDataHD.xml", doc);
  CFakeConsole console;
  CFakeImporter importer;

  EXPECT_EQ(0, ImportData(console, dir.path(), "corvanaEPGDataHD.xml", {"/db"}, &importer,
                          kImportId));
  ASSERT_EQ(1u, importer.m_calls.size());
  EXPECT_TRUE(importer.m_calls[0].document == WideFromLatin1(doc));
}

// The heading is still printed and 0 returned, but the importer is never called.
TEST(ImportData, EmptyDatabaseListCallsNothing) {
  CTempDir dir;
  dir.Write("corvanaEPGDataHD.xml", "<x/>");
  CFakeConsole console;
  CFakeImporter importer;
  EXPECT_EQ(0, ImportData(console, dir.path(), "corvanaEPGDataHD.xml", {}, &importer, kImportId));
  EXPECT_EQ(Head(dir), console.m_out);
  EXPECT_TRUE(importer.m_calls.empty());
}

// A missing file fails at fopen with errno 2. A directory opens, then fails at fread with errno
// 21.
TEST(ImportData, UnreadableDocumentIsAnErrnoReport) {
  static const struct {
    const char* name;
    bool makeDirectory;  // a directory in place of the document
    int status;
    const char* report;
  } kCases[] = {
      {"missing", false, 2,
       "Error during fopen errno = 2 (0x00000002) No such file or directory\r\n"
       "Press any key to exit"},
      {"directory", true, 21,
       "Error during fread errno = 21 (0x00000015) Is a directory\r\n"
       "Press any key to exit"},
  };
  for (const auto& c : kCases) {
    CTempDir dir;
    if (c.makeDirectory) mkdir((dir.path() + "/corvanaEPGDataHD.xml").c_str(), 0700);
    CFakeConsole console;
    CFakeImporter importer;
    int rc = ImportData(console, dir.path(), "corvanaEPGDataHD.xml", {"/db/one"}, &importer,
                        kImportId);
    EXPECT_EQ(c.status, rc) << c.name;
    std::string head = Head(dir);
    // Only the "Reading" line comes before the report; nothing after it is printed.
    head.resize(head.find("Done"));
    EXPECT_EQ(head + c.report, console.m_out) << c.name;
    // Each failure report waits for exactly one key.
    EXPECT_EQ(1, console.m_silentWaits) << c.name;
    EXPECT_TRUE(importer.m_calls.empty()) << c.name;
    EXPECT_EQ(1u, importer.m_refs) << c.name;
  }
}

TEST(ImportData, FirstFailureEndsTheLoop) {
  static const struct {
    const char* name;
    HRESULT failure;         // or S_OK
    const char16_t* answer;  // or nullptr
    int status;
    const char* tail;
  } kCases[] = {
      {"error text", S_OK, u"Database /db/one: locked \u00E9 100%s", 2,
       "ERROR: Database /db/one: locked \xC3\xA9 100%s\r\nPress any key to exit\r\n"},
      {"failed call", DISP_E_EXCEPTION, nullptr, static_cast<int>(DISP_E_EXCEPTION),
       "Error during Invoke HRESULT = -2147352567 (0x80020009) "},
  };
  for (const auto& c : kCases) {
    CTempDir dir;
    dir.Write("corvanaEPGDataHD.xml", "<x/>");
    CFakeConsole console;
    CFakeImporter importer;
    // Only the first Import call is made to fail or to answer with text; the second database would
    // succeed if it were reached.
    if (FAILED(c.failure)) importer.m_failures[0] = c.failure;
    // The answer is written as text, so its "%s" must appear literally, and its non-ASCII
    // character must come out as UTF-8.
    if (c.answer != nullptr) importer.m_errorTexts[0] = c.answer;

    int rc = ImportData(console, dir.path(), "corvanaEPGDataHD.xml", {"/db/one", "/db/two"},
                        &importer, kImportId);

    EXPECT_EQ(c.status, rc) << c.name;
    std::string want = Head(dir) + "DB: /db/one  \r\n" + c.tail;
    // Only the leading part of the output is compared; whatever follows the fixed start of the
    // report is not checked.
    EXPECT_EQ(want, console.m_out.substr(0, want.size())) << c.name;
    EXPECT_EQ(1, console.m_silentWaits) << c.name;
    // The second database is never called once the first one fails.
    ASSERT_EQ(1u, importer.m_calls.size()) << c.name;
    EXPECT_TRUE(importer.m_calls[0].database == u"/db/one") << c.name;
    EXPECT_EQ(1u, importer.m_refs) << c.name;
  }
}

// An importer whose own code lets an exception escape.
class CThrowingImporter : public CFakeImporter {
 public:
  HRESULT Invoke(DISPID, LCID, uint16_t, const std::u16string*, uint32_t,
                 std::u16string*) override {
    throw std::runtime_error("importer failure");
  }
};

// The exception is caught inside ImportData, turned into E_UNEXPECTED after the "Error Importing"
// line, and the second database is not tried.
TEST(ImportData, EscapingExceptionIsReportedAsAFailure) {
  CTempDir dir;
  dir.Write("corvanaEPGDataHD.xml", "<x/>");
  CFakeConsole console;
  CThrowingImporter importer;
  int rc = ImportData(console, dir.path(), "corvanaEPGDataHD.xml", {"/db/one", "/db/two"},
                      &importer, kImportId);
  EXPECT_EQ(static_cast<int>(E_UNEXPECTED), rc);
  EXPECT_EQ(Head(dir) + "DB: /db/one  \r\n"
                        "Error Importing corvana EPG Data Into Database(s)...  Press any key to "
                        "exit\r\n",
            console.m_out);
  EXPECT_EQ(1, console.m_silentWaits);
  EXPECT_EQ(1u, importer.m_refs);
}

}  // namespace
