/*
 * Table-driven tests of the INI editing. Each ApplySettings case reads the settings from a text
 * with ReadSettings and changes them through a lambda. It then applies them back and compares the
 * result byte for byte. Finally it reads the result again, through ReadSettings and the program's
 * ProfileLookup, to check that the program sees what was asked and no longer sees removed keys.
 * Invalid settings are checked for their exact error text and an untouched text, and ReadSettings
 * and TextRevision have cases of their own.
 */
#include "ini_edit.h"

#include <strings.h>

#include <functional>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "setting_checks.h"

namespace {

// Returns the first channel entry whose key matches exactly, case included, or nullptr. The change
// lambdas dereference it without a check, so the key must be in the case's before text.
CIniEntry* FindEntry(CSintrelSettings& s, const std::string& key) {
  for (CIniEntry& e : s.m_channels) {
    if (e.m_key == key) return &e;
  }
  return nullptr;
}

// Drops every entry with exactly this key, as deleting a channel row on the page would.
void RemoveEntry(CSintrelSettings& s, const std::string& key) {
  std::erase_if(s.m_channels, [&](const CIniEntry& e) { return e.m_key == key; });
}

TEST(ApplySettings, ChangesOnlyWhatChangedAndKeepsTheRest) {
  // Each case holds a file text, an edit to the settings read from it, and the exact text
  // ApplySettings must produce from them.
  static const struct {
    const char* name;
    const char* before;
    std::function<void(CSintrelSettings&)> change;
    const char* want;
  } kCases[] = {
      {"comments, CRLF, other sections and their order stay",
       "; Skyvarn settings\r\n[Options]\r\nDownloadZip=true\r\n\r\n[Channels]\r\n; analog 7\r\n"
       "7=52,1\r\n9|KABC=53,9,3\r\n\r\n[Extra]\r\nfoo=bar\r\n",
       [](CSintrelSettings& s) {
         // Only the value on the 7 line changes; the comment above it and the CRLF ends stay.
         FindEntry(s, "7")->m_value = "52,2";
         // The new key lands after 9|KABC, the section's last key line, so it comes before the
         // blank line and [Extra]. It takes CRLF from the file's first line.
         s.m_channels.push_back({"11|WXYZ", "54,1"});
         // DownloadZip=true is rewritten in place, not appended.
         s.m_downloadZip = false;
       },
       "; Skyvarn settings\r\n[Options]\r\nDownloadZip=false\r\n\r\n[Channels]\r\n; analog 7\r\n"
       "7=52,2\r\n9|KABC=53,9,3\r\n11|WXYZ=54,1\r\n\r\n[Extra]\r\nfoo=bar\r\n"},
      {"a changed duplicate key rewrites its first line, the later one stays",
       "[Channels]\n7=52,1\n7=60,1\n", [](CSintrelSettings& s) { s.m_channels[0].m_value = "52,3"; },
       "[Channels]\n7=52,3\n7=60,1\n"},
      {"an unchanged duplicate key stays as it is", "[Channels]\n7=52,1\n7=60,1\n",
       [](CSintrelSettings& s) { s.m_channels.push_back({"9", "53,1"}); },
       "[Channels]\n7=52,1\n7=60,1\n9=53,1\n"},
      {"a removed key loses every line of it", "[Channels]\n7=52,1\n9=53,1\n7=60,1\n",
       [](CSintrelSettings& s) { RemoveEntry(s, "7"); }, "[Channels]\n9=53,1\n"},
      {"a file with odd spelling and spacing stays byte for byte when nothing changes",
       "[options]\n  downloadzip = False \n[CHANNELS]\n 7 = \"52,1\"\nnot a key line\n;7=1,1",
       [](CSintrelSettings&) {},
       "[options]\n  downloadzip = False \n[CHANNELS]\n 7 = \"52,1\"\nnot a key line\n;7=1,1"},
      {"missing sections are added at the end, after a line end for the last line",
       "[Other]\nx=1",
       [](CSintrelSettings& s) {
         // The line x=1 has no line end, so it gets one before the blank line and the new
         // sections, and the first line's "\n" gives every added line its end.
         s.m_downloadZip = false;
         s.m_channels.push_back({"7", "52,1"});
       },
       "[Other]\nx=1\n\n[Options]\nDownloadZip=false\n\n[Channels]\n7=52,1\n"},
      {"an empty file gets the sections", "",
       [](CSintrelSettings& s) { s.m_serviceHost = "127.0.0.1:8080"; },
       "[Options]\nServiceHost=127.0.0.1:8080\n"},
      {"only the first of two sections of a name is edited", "[Channels]\n7=52,1\n[channels]\n9=53,1\n",
       [](CSintrelSettings& s) { s.m_channels.push_back({"9", "54,1"}); },
       "[Channels]\n7=52,1\n9=54,1\n[channels]\n9=53,1\n"},
      {"an empty host removes its key", "[Options]\nServiceHost=a.example\nServiceVirtualHost=b\n",
       [](CSintrelSettings& s) { s.m_serviceHost = ""; }, "[Options]\nServiceVirtualHost=b\n"},
      {"a service URL and an XMLTV file join the options; the rest stays",
       "[Options]\r\nServiceHost = a.example\r\n",
       [](CSintrelSettings& s) {
         // Both keys are new to [Options], so they go after ServiceHost, each with the file's
         // CRLF. ServiceHost keeps its own spacing around =.
         s.m_serviceUrl = "https://dd.example:8443/tvlistings/xtvdService";
         s.m_xmltvFile = "/var/lib/skyvarn/guide.xml";
       },
       "[Options]\r\nServiceHost = a.example\r\n"
       "ServiceURL=https://dd.example:8443/tvlistings/xtvdService\r\n"
       "XmltvFile=/var/lib/skyvarn/guide.xml\r\n"},
      {"an empty service URL or XMLTV file removes its key",
       "[Options]\nServiceURL=http://h/\nXmltvFile=/tmp/x.xml\nDownloadZip=true\n",
       [](CSintrelSettings& s) {
         // An empty string means the key is absent, so both lines go; DownloadZip is left as read
         // and stays.
         s.m_serviceUrl = "";
         s.m_xmltvFile = "";
       },
       "[Options]\nDownloadZip=true\n"},
      {"a new key goes after the section's last key line, before its comments",
       "[Channels]\n7=52,1\n; end of the mapping\n\n[X]\n",
       [](CSintrelSettings& s) { s.m_channels.push_back({"9", "53,1"}); },
       "[Channels]\n7=52,1\n9=53,1\n; end of the mapping\n\n[X]\n"},
      {"a key whose case changed is rewritten in the new spelling", "[Channels]\n7|wxyz=52,1\n",
       [](CSintrelSettings& s) { s.m_channels[0].m_key = "7|WXYZ"; }, "[Channels]\n7|WXYZ=52,1\n"},
      {"a key set back to the file's value keeps its spacing", "[Channels]\n7 = 52,1\n",
       [](CSintrelSettings& s) { s.m_channels[0].m_value = "52,1"; }, "[Channels]\n7 = 52,1\n"},
  };
  for (const auto& c : kCases) {
    CSintrelSettings settings = ReadSettings(c.before);
    // A copy of the settings as read, used below to find the keys the change dropped.
    CSintrelSettings before = settings;
    c.change(settings);
    // ApplySettings edits this copy of the input text in place.
    std::string text = c.before;
    std::string err;
    // ASSERT_TRUE returns from the whole test, so a failed apply stops all later cases.
    ASSERT_TRUE(ApplySettings(settings, &text, &err)) << c.name << ": " << err;
    EXPECT_EQ(text, c.want) << c.name;

    // The program reads back exactly what the page asked for.
    CSintrelSettings after = ReadSettings(text);
    // Each option must round-trip: the written text reads back to the values the page set.
    EXPECT_EQ(after.m_downloadZip, settings.m_downloadZip) << c.name;
    EXPECT_EQ(after.m_serviceHost, settings.m_serviceHost) << c.name;
    EXPECT_EQ(after.m_serviceVirtualHost, settings.m_serviceVirtualHost) << c.name;
    EXPECT_EQ(after.m_serviceUrl, settings.m_serviceUrl) << c.name;
    EXPECT_EQ(after.m_xmltvFile, settings.m_xmltvFile) << c.name;
    // Channel keys are checked through the program's own reader with the value size it reads
    // through (kValueBuffer is 260 as well). A key the reader cannot find yields NOTFOUND and so
    // fails the comparison.
    for (const CIniEntry& e : settings.m_channels) {
      EXPECT_EQ(ProfileLookup(text, "Channels", e.m_key, "NOTFOUND", 260), e.m_value)
          << c.name << ": " << e.m_key;
    }
    // Every key of the before text that the change dropped must read as missing. A match that
    // ignores case counts as kept, because the reader treats 7|wxyz and 7|WXYZ as one key, so the
    // case-change case is not taken for a removal.
    for (const CIniEntry& e : before.m_channels) {
      bool kept = false;
      for (const CIniEntry& k : settings.m_channels) {
        kept = kept || strcasecmp(k.m_key.c_str(), e.m_key.c_str()) == 0;
      }
      if (!kept) {
        EXPECT_EQ(ProfileLookup(text, "Channels", e.m_key, "NOTFOUND", 260), "NOTFOUND")
            << c.name << ": " << e.m_key;
      }
    }
  }
}

// Each case holds settings that must be refused, written as an aggregate in field order:
// DownloadZip, ServiceHost, ServiceVirtualHost, channels, ServiceURL and XmltvFile.
TEST(ApplySettings, RefusesInvalidEntriesAndLeavesTheTextAlone) {
  static const struct {
    const char* name;
    CSintrelSettings settings;
    std::string err;
  } kCases[] = {
      {"leading zero", {true, "", "", {{"07", "52,1"}}, "", ""},
       "Channels entry 07: Write the channel without leading zeros"},
      {"channel not a number", {true, "", "", {{"x7", "52,1"}}, "", ""},
       "Channels entry x7: The channel must be a whole number"},
      {"empty call sign", {true, "", "", {{"7|", "52,1"}}, "", ""},
       "Channels entry 7|: The call sign after | is empty"},
      {"= in call sign", {true, "", "", {{"7|WX=YZ", "52,1"}}, "", ""},
       "Channels entry 7|WX=YZ: A call sign cannot hold =, or a line break"},
      {"line break in call sign", {true, "", "", {{"7|WX\nYZ", "52,1"}}, "", ""},
       "Channels entry 7|WX\nYZ: A call sign cannot hold =, or a line break"},
      {"blank after call sign", {true, "", "", {{"7|WXYZ ", "52,1"}}, "", ""},
       "Channels entry 7|WXYZ : A call sign cannot start or end with a blank"},
      {"long call sign", {true, "", "", {{"7|" + std::string(41, 'W'), "52,1"}}, "", ""},
       "Channels entry 7|" + std::string(41, 'W') + ": A call sign has at most 40 characters"},
      {"value without comma", {true, "", "", {{"7", "52"}}, "", ""},
       "Channels entry 7: Write RF channel,sub-channel or RF channel,reference channel,sub-channel"},
      {"four fields", {true, "", "", {{"7", "52,7,1,1"}}, "", ""},
       "Channels entry 7: Write RF channel,sub-channel or RF channel,reference channel,sub-channel"},
      {"sub-channel not a number", {true, "", "", {{"7", "52,x"}}, "", ""},
       "Channels entry 7: The sub-channel must be a whole number"},
      {"negative RF channel", {true, "", "", {{"7", "-52,1"}}, "", ""},
       "Channels entry 7: The RF channel must be a whole number"},
      {"empty reference channel", {true, "", "", {{"7", "52,,1"}}, "", ""},
       "Channels entry 7: The reference channel must be a whole number"},
      {"too many digits", {true, "", "", {{"7", "52,1234567"}}, "", ""},
       "Channels entry 7: The sub-channel has more than 6 digits"},
      {"same key twice, any case", {true, "", "", {{"7|wxyz", "52,1"}, {"7|WXYZ", "53,1"}}, "", ""},
       "Channels entry 7|WXYZ: the key is there twice"},
      {"host with a blank", {true, "a b", "", {}, "", ""},
       "ServiceHost: A host name holds letters, digits, '.', '-' and '_' only"},
      {"port 0", {true, "", "h:0", {}, "", ""},
       "ServiceVirtualHost: The port must be a whole number from 1 to 65535"},
      {"colon without port", {true, "h:", "", {}, "", ""},
       "ServiceHost: A port number must follow ':'"},
      {"quoted host", {true, "\"h\"", "", {}, "", ""},
       "ServiceHost: A host name holds letters, digits, '.', '-' and '_' only"},
      {"a whole address as host", {true, "https://dd.example/tv", "", {}, "", ""},
       "ServiceHost: This takes a host name and an optional :port only; a whole address such "
       "as https://host/path goes in Service URL"},
      {"another scheme", {true, "", "", {}, "ftp://dd.example/", ""},
       "ServiceURL: A service URL starts with http:// or https://"},
      {"a host name only", {true, "", "", {}, "dd.example:443", ""},
       "ServiceURL: A service URL starts with http:// or https://"},
      {"no host", {true, "", "", {}, "https:///tv", ""},
       "ServiceURL: The service URL needs a host name after //"},
      {"user and password", {true, "", "", {}, "https://u:p@dd.example/", ""},
       "ServiceURL: A service URL holds no user name or password: the run passes the login "
       "itself"},
      {"port out of range", {true, "", "", {}, "https://dd.example:99999/tv", ""},
       "ServiceURL: The port must be a whole number from 1 to 65535"},
      {"port not a number", {true, "", "", {}, "http://dd.example:https/tv", ""},
       "ServiceURL: The port must be a whole number from 1 to 65535"},
      {"blank in the path", {true, "", "", {}, "http://dd.example/a b", ""},
       "ServiceURL: The path of a service URL holds no blanks, '#' or characters beyond ASCII "
       "(write them %-encoded)"},
      {"long URL", {true, "", "", {}, "http://h/" + std::string(251, 'p'), ""},
       "ServiceURL: A service URL has at most 259 characters"},
      {"line break in the XMLTV path", {true, "", "", {}, "", "/tmp/a\nb.xml"},
       "XmltvFile: The XMLTV file's path cannot hold a line break or another control character"},
      {"XMLTV path of a folder", {true, "", "", {}, "", "/var/lib/"},
       "XmltvFile: The XMLTV file's path names a folder: add the file's name"},
      {"XMLTV path in quotes", {true, "", "", {}, "", "\"/tmp/x.xml\""},
       "XmltvFile: Write the XMLTV file's path without enclosing quotes"},
      {"XMLTV path with a trailing blank", {true, "", "", {}, "", "/tmp/x.xml "},
       "XmltvFile: The XMLTV file's path cannot start or end with a blank"},
  };
  // The same small valid text serves every case. A refused apply must hand it back unchanged, even
  // when the case's channels would otherwise replace its 7=52,1.
  const std::string original = "[Channels]\n7=52,1\n";
  for (const auto& c : kCases) {
    std::string text = original;
    std::string err;
    EXPECT_FALSE(ApplySettings(c.settings, &text, &err)) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(text, original) << c.name;
  }
}

// DownloadZip reads as false only for false in any case, after the blanks and one pair of quotes
// are stripped; single quotes count, as 'FALSE' shows. The word no, or any other word, reads as
// true, and a missing file or key gives the default true. In the last case the first [Options] has
// no keys, so the DownloadZip=false in the second one is never seen.
TEST(ReadSettings, ReadsAsTheProgramReads) {
  static const struct {
    const char* name;
    const char* text;
    bool zip;
    const char* host;
  } kCases[] = {
      {"no file", "", true, ""},
      {"false in any case", "[Options]\nDownloadZip=False\n", false, ""},
      {"quoted false", "[options]\ndownloadzip='FALSE'\nServiceHost = h:1 \n", false, "h:1"},
      {"anything else is true", "[Options]\nDownloadZip=no\n", true, ""},
      {"the first key counts", "[Options]\nDownloadZip=true\nDownloadZip=false\n", true, ""},
      {"only the first section counts", "[Options]\n[Options]\nDownloadZip=false\n", true, ""},
  };
  for (const auto& c : kCases) {
    CSintrelSettings s = ReadSettings(c.text);
    EXPECT_EQ(s.m_downloadZip, c.zip) << c.name;
    EXPECT_EQ(s.m_serviceHost, c.host) << c.name;
  }
}

// Of the two 7 lines only the first counts, and it reads as 52,1 once the blanks and quotes are
// gone. The key 8 belongs to [X], so two entries remain, in file order.
TEST(ReadSettings, ListsTheFirstLineOfEachChannelKey) {
  CSintrelSettings s =
      ReadSettings("[Channels]\r\n; c\r\n7 = \"52,1\"\r\n9|KABC=53,9,3\r\n7=60,1\r\n[X]\r\n8=1,1\r\n");
  ASSERT_EQ(s.m_channels.size(), 2u);
  EXPECT_EQ(s.m_channels[0].m_key, "7");
  EXPECT_EQ(s.m_channels[0].m_value, "52,1");
  EXPECT_EQ(s.m_channels[1].m_key, "9|KABC");
  EXPECT_EQ(s.m_channels[1].m_value, "53,9,3");
}

// The exact value for the empty text fixes the hash's output, so any change to the hash shows. The
// other two checks cover a one-byte difference and the 16-digit width.
TEST(TextRevision, DiffersWhenOneByteDiffers) {
  EXPECT_EQ(TextRevision(""), "cbf29ce484222325");
  EXPECT_NE(TextRevision("[Channels]\n7=52,1\n"), TextRevision("[Channels]\n7=52,2\n"));
  EXPECT_EQ(TextRevision("a").size(), 16u);
}

}  // namespace
