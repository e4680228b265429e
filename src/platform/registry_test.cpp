/*
 * Tests the REGEDIT4 parser through CRegistryDataStore lookups and through its error messages for
 * malformed text. It also covers deletion lines, the exact buffer-size rule, the error codes of
 * the file-backed store and its rereading, and that RegistryQuote output parses back to the same
 * text.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "platform/win32_codes.h"
#include "testing/fakes.h"

namespace {

// Covers escaped backslashes, blanks around '=', escaped quotes, a dword value kept as text, and a
// default value under a second hive.
const char kInstall[] =
    "REGEDIT4\r\n"
    "\r\n"
    "; the corvana installation\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Corvana]\r\n"
    "\"DatabasePath\"=\"C:\\\\corvana\\\\db\\\\\"\r\n"
    "\"InstallDir\" = \"/opt/corvana\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
    "\"Count\"=dword:00000010\r\n"
    "[HKEY_CLASSES_ROOT\\Zaz.XmlImporter\\CLSID]\r\n"
    "@=\"{1234}\"\r\n";

// The buffer is prefilled with '#' so a failed query shows whether QueryValue touched it; on
// success the text is cut at its terminator.
std::string Query(CRegistryStore& store, const std::string& key, const std::string& name,
                  size_t size, long* rc) {
  std::string buffer(size, '#');
  *rc = store.QueryValue(key, name, buffer.data(), size);
  return *rc == ERROR_SUCCESS ? std::string(buffer.c_str()) : buffer;
}

TEST(RegistryText, AnswersKeysAndValuesWithoutRegardToCase) {
  CRegistryData data;
  std::string err;
  ASSERT_TRUE(ParseRegistryText(kInstall, &data, &err)) << err;
  CRegistryDataStore store(std::move(data));

  // Lookups fold case in both key and value names, and name "" asks for the @ value. A key missing
  // from the file and a value missing from a present key both answer ERROR_FILE_NOT_FOUND.
  static const struct {
    const char* key;
    const char* name;
    long rc;
    const char* want;
  } kCases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\Corvana", "DatabasePath", 0, "C:\\corvana\\db\\"},
      {"hkey_local_machine\\software\\CORVANA", "databasepath", 0, "C:\\corvana\\db\\"},
      {"HKEY_LOCAL_MACHINE\\Software\\corvana", "InstallDir", 0, "/opt/corvana"},
      {"HKEY_LOCAL_MACHINE\\Software\\Corvana", "Quoted", 0, "say \"hi\""},
      {"HKEY_LOCAL_MACHINE\\Software\\Corvana", "Count", 0, "dword:00000010"},
      {"HKEY_CLASSES_ROOT\\Zaz.XmlImporter\\CLSID", "", 0, "{1234}"},
      {"HKEY_LOCAL_MACHINE\\Software\\Corvana", "Missing", ERROR_FILE_NOT_FOUND, nullptr},
      {"HKEY_LOCAL_MACHINE\\Software\\Other", "InstallDir", ERROR_FILE_NOT_FOUND, nullptr},
  };
  for (const auto& c : kCases) {
    long rc;
    std::string got = Query(store, c.key, c.name, 260, &rc);
    EXPECT_EQ(c.rc, rc) << c.key << " " << c.name;
    if (c.want) {
      EXPECT_EQ(c.want, got) << c.key << " " << c.name;
    }
  }
  EXPECT_EQ(ERROR_SUCCESS, store.OpenKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\corvana"));
  // Only keys named in the file exist; naming a key does not create its parent.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, store.OpenKey("HKEY_LOCAL_MACHINE\\Software"));
}

TEST(RegistryText, HonoursTheBufferSizeExactly) {
  CRegistryData data;
  std::string err;
  // 259 characters plus the terminator need exactly 260 bytes.
  std::string text = "REGEDIT4\n[K]\n\"V\"=\"" + std::string(259, 'x') + "\"\n";
  ASSERT_TRUE(ParseRegistryText(text, &data, &err)) << err;
  CRegistryDataStore store(std::move(data));
  long rc;
  EXPECT_EQ(std::string(259, 'x'), Query(store, "K", "V", 260, &rc));
  EXPECT_EQ(ERROR_SUCCESS, rc);
  // One byte short: refused, and the caller's buffer is left as it was.
  EXPECT_EQ(std::string(259, '#'), Query(store, "K", "V", 259, &rc));
  EXPECT_EQ(ERROR_MORE_DATA, rc);
}

TEST(RegistryText, RejectsMalformedFilesWithTheLine) {
  static const struct {
    const char* name;
    std::string text;
    const char* err;
  } kCases[] = {
      {"empty", "", "empty file: not a registry file"},
      {"no header", "[K]\n\"A\"=\"b\"\n", "line 1: not a registry file (no REGEDIT4 header)"},
      {"value before key", "REGEDIT4\n\"A\"=\"b\"\n", "line 2: value outside a key"},
      {"unclosed key", "REGEDIT4\n[K\n", "line 2: malformed key line"},
      {"unclosed name", "REGEDIT4\n[K]\n\"A=\"b\"\n", "line 3: '=' expected"},
      {"no equals", "REGEDIT4\n[K]\n\"A\" \"b\"\n", "line 3: '=' expected"},
      {"unclosed value", "REGEDIT4\n[K]\n\"A\"=\"b\n", "line 3: malformed value text"},
      {"bad escape", "REGEDIT4\n[K]\n\"A\"=\"b\\n\"\n", "line 3: malformed value text"},
      {"text after value", "REGEDIT4\n[K]\n\"A\"=\"b\" x\n", "line 3: malformed value text"},
      {"binary junk", "REGEDIT4\n\x01\x02\n", "line 2: value outside a key"},
      {"NUL in a value", std::string("REGEDIT4\n[K]\n\"A\"=\"a\0b\"\n", 23),
       "line 3: NUL byte in a text file"},
  };
  for (const auto& c : kCases) {
    CRegistryData data;
    std::string err;
    EXPECT_FALSE(ParseRegistryText(c.text, &data, &err)) << c.name;
    EXPECT_EQ(c.err, err) << c.name;
  }
}

TEST(RegistryText, DeletionLinesRemoveKeysAndValues) {
  CRegistryData data;
  std::string err;
  // The deletion line removes A\B with its value. The second [A] reopens A, where "y"=- deletes y
  // while x survives.
  ASSERT_TRUE(ParseRegistryText("REGEDIT4\n[A]\n\"x\"=\"1\"\n\"y\"=\"2\"\n[A\\B]\n@=\"3\"\n"
                                "[-A\\B]\n[A]\n\"y\"=-\n",
                                &data, &err))
      << err;
  CRegistryDataStore store(std::move(data));
  long rc;
  EXPECT_EQ("1", Query(store, "A", "x", 10, &rc));
  Query(store, "A", "y", 10, &rc);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, rc);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, store.OpenKey("A\\B"));
}

TEST(FileRegistry, AnswersMissingUnreadableAndMalformedFiles) {
  CTempDir dir;
  std::unique_ptr<CRegistryStore> missing(NewFileRegistry(dir.path() + "/none.reg"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, missing->OpenKey("K"));

  // A directory path answers ERROR_ACCESS_DENIED, not ERROR_FILE_NOT_FOUND.
  std::unique_ptr<CRegistryStore> directory(NewFileRegistry(dir.path()));
  EXPECT_EQ(ERROR_ACCESS_DENIED, directory->OpenKey("K"));

  // A file without the header fails to parse, and every call answers ERROR_BADDB, not only the
  // first.
  std::unique_ptr<CRegistryStore> broken(NewFileRegistry(dir.Write("broken.reg", "[K]\n")));
  EXPECT_EQ(ERROR_BADDB, broken->OpenKey("K"));
  char buf[8];
  EXPECT_EQ(ERROR_BADDB, broken->QueryValue("K", "", buf, sizeof buf));

  std::string path = dir.Write("good.reg", "REGEDIT4\n[K]\n@=\"v\"\n");
  std::unique_ptr<CRegistryStore> good(NewFileRegistry(path));
  EXPECT_EQ(ERROR_SUCCESS, good->QueryValue("k", "", buf, sizeof buf));
  EXPECT_STREQ("v", buf);
  // The file is read on every call: a change is seen at once.
  dir.Write("good.reg", "REGEDIT4\n[K]\n@=\"w\"\n");
  EXPECT_EQ(ERROR_SUCCESS, good->QueryValue("k", "", buf, sizeof buf));
  EXPECT_STREQ("w", buf);
}

TEST(RegistryQuote, RoundTripsThroughTheParser) {
  // The value holds both escaped characters and ends in a backslash, which, left unescaped, would
  // turn the closing quote into an escape. The lookup uses lower-case names because the parser
  // stores them that way.
  const std::string value = "C:\\dir with \"quotes\"\\";
  CRegistryData data;
  std::string err;
  ASSERT_TRUE(ParseRegistryText("REGEDIT4\n[K]\n\"v\"=" + RegistryQuote(value) + "\n", &data, &err));
  EXPECT_EQ(value, data.m_keys["k"]["v"]);
}

}  // namespace
