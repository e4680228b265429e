/*
 * Checks ProfileLookup against a table of lookups in one INI text and against malformed text that
 * must fall back to the default. It also reads a real file, a missing path and a directory path
 * through DefaultProfileReader.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include "testing/fakes.h"

namespace {

// Each line tests one rule: a trailing blank, double and single quotes, a lone quote, an empty
// value, a line without '=', a duplicate key, a header with blanks inside and outside its
// brackets, and a second section whose name differs only in case.
const char kIni[] =
    "; Skyvarn settings\r\n"
    "[Options]\r\n"
    "DownloadZip = False \r\n"
    "ServiceHost=\"127.0.0.1:8080\"\r\n"
    "Quoted='  padded  '\r\n"
    "Lonely=\"\r\n"
    "Empty=\r\n"
    "no equals sign here\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "  [ Channels ]  \r\n"
    "7|WXYZ=52,1\r\n"
    "  7 = 53,2\r\n"
    "[options]\r\n"
    "Late=only in the second Options section\r\n";

TEST(ProfileLookup, ReadsLikeTheWindowsProfileReader) {
  // Empty gives "" and not the default because the key exists. Late gives the default because only
  // the first Options section is searched. Size 5 keeps 4 bytes, "127.", and size 4 cuts the
  // default to "def".
  static const struct {
    const char* section;
    const char* key;
    const char* def;
    size_t size;
    const char* want;
  } kCases[] = {
      {"Options", "DownloadZip", "true", 260, "False"},
      {"OPTIONS", "downloadzip", "true", 260, "False"},
      {"Options", "ServiceHost", "", 260, "127.0.0.1:8080"},
      {"Options", "Quoted", "", 260, "  padded  "},
      {"Options", "Lonely", "", 260, "\""},
      {"Options", "Empty", "x", 260, ""},
      {"Options", "Dup", "", 260, "first"},
      {"Options", "Missing", "true", 260, "true"},
      {"Options", "no equals sign here", "d", 260, "d"},
      {"Channels", "7|WXYZ", "NOTFOUND", 260, "52,1"},
      {"channels", "7", "NOTFOUND", 260, "53,2"},
      {"Channels", "8", "NOTFOUND", 260, "NOTFOUND"},
      {"Options", "Late", "none", 260, "none"},
      {"Nowhere", "DownloadZip", "true", 260, "true"},
      {"Options", "ServiceHost", "", 5, "127."},
      {"Options", "Missing", "default", 4, "def"},
      {"Options", "ServiceHost", "", 1, ""},
      {"Options", "ServiceHost", "", 0, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, ProfileLookup(kIni, c.section, c.key, c.def, c.size))
        << c.section << "/" << c.key << " size " << c.size;
  }
}

TEST(ProfileLookup, SurvivesMalformedText) {
  static const char* const kTexts[] = {
      "[Options", "[]\n=\n", "=value\n[Options]\n=x\n", "\0\0\0", "[Options]\nDownloadZip",
      "\xff\xfe[\x00O\x00]\x00",
  };
  for (const char* text : kTexts) {
    EXPECT_EQ("true", ProfileLookup(text, "Options", "DownloadZip", "true", 260)) << text;
  }
  // A pair of quotes with nothing between them strips to an empty value, not to the default.
  EXPECT_EQ("", ProfileLookup("[Options]\nDownloadZip=\"\"\n", "Options", "DownloadZip", "t", 260));
}

TEST(DefaultProfileReader, ReadsTheFileOrGivesTheDefault) {
  CTempDir dir;
  std::string path = dir.Write("Skyvarn.ini", "[Options]\nDownloadZip=FALSE\n");
  CProfileReader& reader = DefaultProfileReader();
  EXPECT_EQ("FALSE", reader.GetString(path, "Options", "DownloadZip", "true", 260));
  EXPECT_EQ("true", reader.GetString(dir.path() + "/none.ini", "Options", "DownloadZip", "true", 260));
  EXPECT_EQ("true", reader.GetString(dir.path(), "Options", "DownloadZip", "true", 260));
}

}  // namespace
