/*
 * Runs a real CSintrelServer on a loopback port and talks to it with httplib's client. The tests
 * cover refusal without the token or with a foreign Host, reading and saving settings with
 * revision conflicts, the field messages of /api/check, the station preview of /api/stations, and
 * the server ending by itself. Each test builds a Fixture, a temporary folder with the page, the
 * INI and sometimes a listings document. It then builds a CRunningServer, which binds in its
 * constructor, runs on its own thread, and is stopped and joined when it goes out of scope.
 */
#include "server.h"

#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "testing/fakes.h"

namespace {

using nlohmann::json;

// Fixed rather than drawn with NewToken, so that a case can send a token that differs in its last
// digit only.
const char kToken[] = "0123456789abcdef0123456789abcdef";

// A server on a thread of its own, stopped and joined at the end of the test.
class CRunningServer {
 public:
  // Bind runs before the thread starts because Run must follow Bind; a failed bind leaves -1 in
  // m_port and only records a failure.
  explicit CRunningServer(CSintrelOptions options) : m_server(std::move(options), kToken) {
    std::string err;
    m_port = m_server.Bind(&err);
    EXPECT_GT(m_port, 0) << err;
    // The lambda captures this, so the object must stay in place until the thread is joined, which
    // the destructor ensures.
    m_thread = std::thread([this] { m_server.Run(); });
  }
  // Stop comes first: otherwise Run returns only on a close or after the idle period, ten minutes
  // by default, and the join would wait that long.
  ~CRunningServer() {
    m_server.Stop();
    Join();
  }
  // The joinable guard lets a test join a server that ended by itself; the destructor's second
  // Join then does nothing.
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  int port() const { return m_port; }
  httplib::Headers Auth() const { return {{"X-Sintrel-Token", kToken}}; }

 private:
  CSintrelServer m_server;
  int m_port = -1;
  std::thread m_thread;
};

// The page holds a fixed small document, so a test can compare the served body byte for byte; the
// listings path is only named here, and tests that need stations write that file themselves.
struct Fixture {
  CTempDir dir;
  CSintrelOptions options;
  Fixture(const std::string& ini) {
    options.m_pagePath = dir.Write("Sintrel.hta", "<!DOCTYPE html><title>IniEdit</title>");
    options.m_iniPath = dir.Write("Skyvarn.ini", ini);
    options.m_listingsPath = dir.path() + "/SkyvarnEPGData.xml";
  }
};

TEST(SintrelServer, RefusesRequestsWithoutTheTokenOrFromAnotherHost) {
  const std::string ini = "[Channels]\r\n7=52,1\r\n";
  Fixture f(ini);
  CRunningServer server(f.options);
  httplib::Client client("127.0.0.1", server.port());
  // A well-formed save request, so a POST case can be refused only by the token or Host check and
  // not by parsing; the INI check after the loop shows that none of these POSTs wrote.
  const std::string body = "{\"revision\":\"x\",\"options\":{},\"channels\":[]}";
  static const struct {
    const char* name;
    const char* method;
    const char* path;
    const char* token;
    const char* host;  // "" for the right one
  } kCases[] = {
      {"page without token", "GET", "/", nullptr, ""},
      {"settings without token", "GET", "/api/settings", nullptr, ""},
      {"save without token", "POST", "/api/settings", nullptr, ""},
      {"close without token", "POST", "/api/close", nullptr, ""},
      {"wrong token", "POST", "/api/settings", "0123456789abcdef0123456789abcdee", ""},
      {"token of another length", "GET", "/api/settings", "0123", ""},
      {"right token, foreign Host", "GET", "/api/settings", kToken, "evil.example"},
      {"right token, other port", "GET", "/", kToken, "127.0.0.1:1"},
  };
  for (const auto& c : kCases) {
    httplib::Headers headers;
    if (c.token != nullptr) headers.emplace("X-Sintrel-Token", c.token);
    if (*c.host != '\0') headers.emplace("Host", c.host);
    httplib::Result r = std::string(c.method) == "GET"
                            ? client.Get(c.path, headers)
                            : client.Post(c.path, headers, body, "application/json");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 403) << c.name;
    EXPECT_EQ(r->body, "{\"error\":\"This request does not carry the page's token\"}") << c.name;
  }
  EXPECT_EQ(ReadFileOrMissing(f.options.m_iniPath), ini);

  // The token also works as a query parameter (the page's own address).
  httplib::Result page = client.Get("/?token=" + std::string(kToken));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The body is the Fixture's page file, served unchanged.
  EXPECT_EQ(page->body, "<!DOCTYPE html><title>IniEdit</title>");
}

// Wraps the given xtvd content in the SOAP envelope of a listings download, so a test writes only
// the stations and lineups it needs.
std::string Listings(const std::string& xtvd) {
  return "<?xml version=\"1.0\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
         "<SOAP-ENV:Body>\n<ns1:downloadResponse xmlns:ns1=\"urn:TMSWebServices\">\n"
         "<xtvdResponse>\n<xtvd xmlns=\"urn:TMSWebServices\">" +
         xtvd + "</xtvd></xtvdResponse></ns1:downloadResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

const char kOneStation[] =
    "<stations><station id=\"1\"><callSign>WXYZ</callSign><fccChannelNumber>9</fccChannelNumber>"
    "</station></stations><lineups><lineup id=\"L\"><map station=\"1\" channel=\"9\"/></lineup>"
    "</lineups>";

TEST(SintrelServer, SavesValidSettingsAndRefusesTheRest) {
  // The INI holds a comment, an entry for channel 7, and an entry whose key has the byte 0xC4,
  // which is not valid UTF-8.
  Fixture f("; mine\r\n[Channels]\r\n7=52,1\r\n9|\xC4X=1,1\r\n");
  f.dir.Write("SkyvarnEPGData.xml", Listings(kOneStation));
  CRunningServer server(f.options);
  httplib::Client client("127.0.0.1", server.port());

  httplib::Result got = client.Get("/api/settings", server.Auth());
  ASSERT_TRUE(got);
  ASSERT_EQ(got->status, 200);
  json settings = json::parse(got->body, nullptr, false);
  ASSERT_TRUE(settings.is_object()) << got->body;
  const std::string revision = settings["revision"];
  const json& channels = settings["channels"];
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0]["locked"], false);
  EXPECT_EQ(channels[1]["locked"], true);  // not UTF-8: shown, never touched
  // The invalid byte reaches the page as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(channels[1]["key"], "9|\xEF\xBF\xBDX");
  ASSERT_EQ(settings["stations"].size(), 1u);
  EXPECT_EQ(settings["stations"][0]["callSign"], "WXYZ");
  // WXYZ has no INI entry of its own: the only other key on channel 9 names a different call sign.
  EXPECT_EQ(settings["stations"][0]["hd"], false);
  EXPECT_EQ(settings["listingsError"], "");

  // A save request: every option empty but DownloadZip, the given channels.
  auto body = [](const std::string& rev, const std::string& channelsJson,
                 const std::string& zip = "false") {
    // Options other than DownloadZip are sent empty; the saved file below shows that empty text
    // options are left out of [Options].
    return "{\"revision\":\"" + rev + "\",\"options\":{\"DownloadZip\":" + zip +
           ",\"ServiceHost\":\"\",\"ServiceVirtualHost\":\"\",\"ServiceURL\":\"\","
           "\"XmltvFile\":\"\"},\"channels\":" + channelsJson + "}";
  };
  auto save = [&](const std::string& rev, const std::string& channelsJson) {
    return client.Post("/api/settings", server.Auth(), body(rev, channelsJson), "application/json");
  };
  const std::string before = ReadFileOrMissing(f.options.m_iniPath);

  const struct {
    const char* name;
    std::string body;
    int status;
    const char* error;
  } kRefused[] = {
      {"invalid entry", body(revision, "[{\"key\":\"09\",\"value\":\"36,3\"}]"), 400,
       "Channels entry 09: Write the channel without leading zeros"},
      {"entry of the wrong type", body(revision, "[{\"key\":7}]"), 400,
       "Every channel entry needs a key and a value"},
      {"option of the wrong type", body(revision, "[]", "\"no\""), 400,
       "The options need DownloadZip, ServiceHost, ServiceVirtualHost, ServiceURL and XmltvFile"},
      {"no object", "[1,2]", 400, "The request needs revision, options and channels"},
      {"broken JSON", "{\"revision\":\"x\",}", 400, "The request is not valid JSON"},
      {"not UTF-8", "{\"revision\":\"\xC4\"}", 400, "The request is not valid JSON"},
      {"nested too deeply", std::string(100000, '[') + std::string(100000, ']'), 400,
       "The request is nested too deeply"},
      {"stale revision", body("0000000000000000", "[]"), 409,
       "The INI file changed since the page read it. Reload the page to see the change."},
  };
  // The nesting case gets a message of its own, distinct from the broken-JSON one; the stale
  // revision of sixteen zeros gets 409 even though the body is otherwise valid.
  for (const auto& c : kRefused) {
    httplib::Result r = client.Post("/api/settings", server.Auth(), c.body, "application/json");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(r->body, (json{{"error", c.error}}.dump())) << c.name;
  }
  EXPECT_EQ(ReadFileOrMissing(f.options.m_iniPath), before);

  // Saving drops the channel 7 entry that the request leaves out, keeps the comment and the locked
  // entry, and appends the new entry; it then adds an [Options] section after a blank line, all
  // with CRLF line ends.
  httplib::Result ok = save(revision, "[{\"key\":\"9|WXYZ\",\"value\":\"36,3\"}]");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  const std::string after =
      "; mine\r\n[Channels]\r\n9|\xC4X=1,1\r\n9|WXYZ=36,3\r\n\r\n[Options]\r\nDownloadZip=false\r\n";
  EXPECT_EQ(ReadFileOrMissing(f.options.m_iniPath), after);
  httplib::Result reread = client.Get("/api/settings", server.Auth());
  ASSERT_TRUE(reread);
  // The revision in the save's answer matches a fresh read, so the page can save again without
  // reloading.
  EXPECT_EQ(json::parse(ok->body)["revision"], json::parse(reread->body)["revision"]);
}

TEST(SintrelServer, ChecksTheFieldsAsASaveWould) {
  Fixture f("");
  CRunningServer server(f.options);
  httplib::Client client("127.0.0.1", server.port());
  // ServiceVirtualHost is the only option value that passes; the unknown key Other gets no entry
  // in the answer; the second row leaves out callSign, reference and sub, and these are judged as
  // empty fields.
  httplib::Result r = client.Post(
      "/api/check", server.Auth(),
      "{\"options\":{\"ServiceHost\":\"https://dd.example/tv\",\"ServiceVirtualHost\":"
      "\"dd.example\",\"ServiceURL\":\"dd.example:80\",\"XmltvFile\":\"/var/lib/\","
      "\"Other\":\"x\"},\"channels\":[{\"channel\":\"7\",\"callSign\":\"\",\"rf\":\"52\","
      "\"reference\":\"\",\"sub\":\"1\"},{\"channel\":\"09\",\"rf\":\"3a\"}]}",
      "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  json want = {
      {"options",
       {{"ServiceHost",
         "This takes a host name and an optional :port only; a whole address such as "
         "https://host/path goes in Service URL"},
        {"ServiceVirtualHost", ""},
        {"ServiceURL", "A service URL starts with http:// or https://"},
        {"XmltvFile", "The XMLTV file's path names a folder: add the file's name"}}},
      {"channels",
       {{{"channel", ""},
         {"callSign", ""},
         {"rf", ""},
         {"reference", ""},
         {"sub", ""},
         {"effect", {{"rfChannel", 52}, {"referenceChannel", 7}, {"subChannel", 1}, {"hd", true}}}},
        {{"channel", "Write the channel without leading zeros"},
         {"callSign", ""},
         {"rf", "The RF channel must be a whole number"},
         {"reference", ""},
         {"sub", "The sub-channel is needed"},
         {"effect", nullptr}}}}};
  // The first row gives no reference, so its effect takes the channel, 7, as the reference
  // channel, with rfChannel 52 and subChannel 1; the invalid second row has a null effect.
  EXPECT_EQ(json::parse(r->body), want) << r->body;
}

TEST(SintrelServer, ShowsTheStationsWithTheMappingBeingEdited) {
  // The INI's own entries must not count, because each request's channels replace them; this shows
  // in the first station's RF channel being 7 rather than 70.
  Fixture f("[Channels]\r\n9=30,1\r\n7=70,7\r\n");
  f.dir.Write("SkyvarnEPGData.xml",
              Listings("<stations><station id=\"1\"><callSign>WXYZ</callSign><fccChannelNumber>9"
                       "</fccChannelNumber></station><station id=\"2\"><callSign>\xC3\x84"
                       "</callSign><fccChannelNumber>7</fccChannelNumber></station></stations>"
                       "<lineups><lineup id=\"L\"><map station=\"1\" channel=\"9\"/>"
                       "<map station=\"2\" channel=\"7\"/></lineup></lineups>"));
  CRunningServer server(f.options);
  httplib::Client client("127.0.0.1", server.port());
  static const struct {
    const char* name;
    const char* channels;
    const char* wxyz;  // "rf.sub hd" of WXYZ
  } kCases[] = {
      {"as in the file", "[{\"key\":\"9\",\"value\":\"30,1\"}]", "30.1 hd"},
      {"an entry for the call sign wins", "[{\"key\":\"9\",\"value\":\"30,1\"},"
       "{\"key\":\"9|WXYZ\",\"value\":\"31,0\"}]", "31.0 sd"},
      {"invalid entries and second keys do not count",
       "[{\"key\":\"9\",\"value\":\"3a,1\"},{\"key\":\"09\",\"value\":\"5,5\"},"
       "{\"key\":\"9|wxyz\",\"value\":\"32,2\"},{\"key\":\"9|WXYZ\",\"value\":\"33,3\"}]",
       "32.2 hd"},
      {"no entries", "[]", "9.0 sd"},
  };
  // Traced: 9|WXYZ beats the plain 9. In the third case, 3a,1 and key 09 are invalid and skipped,
  // and 9|wxyz, the first of its key in any case, matches WXYZ and beats the later 9|WXYZ. With no
  // entries, WXYZ falls back to its FCC channel 9 and sub-channel 0.
  for (const auto& c : kCases) {
    httplib::Result r = client.Post("/api/stations", server.Auth(),
                                    std::string("{\"channels\":") + c.channels + "}",
                                    "application/json");
    ASSERT_TRUE(r) << c.name;
    ASSERT_EQ(r->status, 200) << c.name << ": " << r->body;
    json got = json::parse(r->body);
    EXPECT_EQ(got["listingsError"], "") << c.name;
    ASSERT_EQ(got["stations"].size(), 2u) << c.name;
    EXPECT_EQ(got["stations"][0]["rfChannel"], 7) << c.name << ": the file's entry does not count";
    const json& wxyz = got["stations"][1];
    EXPECT_EQ(wxyz["callSign"], "WXYZ");
    EXPECT_EQ(wxyz["fccChannel"], 9) << c.name;
    EXPECT_EQ(std::to_string(wxyz["rfChannel"].get<int>()) + "." +
                  std::to_string(wxyz["subChannel"].get<int>()) +
                  (wxyz["hd"].get<bool>() ? " hd" : " sd"),
              c.wxyz)
        << c.name;
  }
  // An object where the channel array belongs is refused with 400.
  httplib::Result bad = client.Post("/api/stations", server.Auth(), "{\"channels\":{}}",
                                    "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  // A document the run refuses is an error for the page's note, found fast.
  f.dir.Write("SkyvarnEPGData.xml", Listings("<stations>"));
  // The unclosed stations element makes the document unreadable, yet the request still gets 200
  // with no stations and a listingsError carrying the run's words.
  httplib::Result broken = client.Post("/api/stations", server.Auth(), "{\"channels\":[]}",
                                       "application/json");
  ASSERT_TRUE(broken);
  ASSERT_EQ(broken->status, 200);
  json got = json::parse(broken->body);
  EXPECT_TRUE(got["stations"].empty());
  EXPECT_NE(got["listingsError"].get<std::string>().find("The run says:"), std::string::npos)
      << broken->body;
}

TEST(SintrelServer, EndsAfterThePageClosesOrWhenIdle) {
  {
    Fixture f("");
    // A grace of 0 lets the server end as soon as the close arrives, so Join returns without Stop;
    // if it never ended, the test would hang rather than fail.
    f.options.m_closeGrace = std::chrono::milliseconds(0);
    CRunningServer server(f.options);
    httplib::Client client("127.0.0.1", server.port());
    httplib::Result r = client.Post("/api/close", server.Auth(), "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    server.Join();  // returns because the server ended by itself
  }
  {
    Fixture f("");
    // With 1 ms of idle time and no request at all, Run ends by itself.
    f.options.m_idle = std::chrono::milliseconds(1);
    CRunningServer server(f.options);
    server.Join();
  }
}

}  // namespace
