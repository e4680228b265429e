#include "server.h"

#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "json.h"
#include "testing/fakes.h"

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef";

// A server on a thread of its own, stopped and joined at the end of the test.
class CRunningServer {
 public:
  explicit CRunningServer(CSintrelOptions options) : m_server(std::move(options), kToken) {
    std::string err;
    m_port = m_server.Bind(&err);
    EXPECT_GT(m_port, 0) << err;
    m_thread = std::thread([this] { m_server.Run(); });
  }
  ~CRunningServer() {
    m_server.Stop();
    Join();
  }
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
  EXPECT_EQ(page->body, "<!DOCTYPE html><title>IniEdit</title>");
}

TEST(SintrelServer, SavesValidSettingsAndRefusesTheRest) {
  Fixture f("; mine\r\n[Channels]\r\n7=52,1\r\n9|\xC4X=1,1\r\n");
  f.dir.Write("SkyvarnEPGData.xml",
              "<e><xtvdResponse><xtvd><stations><station id=\"1\"><callSign>WXYZ</callSign>"
              "<fccChannelNumber>9</fccChannelNumber></station></stations><lineups><lineup>"
              "<map station=\"1\" channel=\"9\" channelMinor=\"0\"/></lineup></lineups></xtvd>"
              "</xtvdResponse></e>");
  CRunningServer server(f.options);
  httplib::Client client("127.0.0.1", server.port());

  httplib::Result got = client.Get("/api/settings", server.Auth());
  ASSERT_TRUE(got);
  ASSERT_EQ(got->status, 200);
  CJsonValue settings;
  std::string err;
  ASSERT_TRUE(ParseJson(got->body, &settings, &err)) << err;
  const std::string revision = settings.Find("revision")->m_string;
  const auto& channels = settings.Find("channels")->m_array;
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_FALSE(channels[0].Find("locked")->m_bool);
  EXPECT_TRUE(channels[1].Find("locked")->m_bool);  // not UTF-8: shown, never touched
  const auto& stations = settings.Find("stations")->m_array;
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_EQ(stations[0].Find("callSign")->m_string, "WXYZ");
  EXPECT_EQ(stations[0].Find("maps")->m_array.size(), 1u);

  auto save = [&](const std::string& rev, const std::string& channelsJson) {
    return client.Post("/api/settings", server.Auth(),
                       "{\"revision\":\"" + rev +
                           "\",\"options\":{\"DownloadZip\":false,\"ServiceHost\":\"\","
                           "\"ServiceVirtualHost\":\"\"},\"channels\":" + channelsJson + "}",
                       "application/json");
  };
  const std::string before = ReadFileOrMissing(f.options.m_iniPath);

  httplib::Result bad = save(revision, "[{\"key\":\"09\",\"value\":\"36,3\"}]");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, "{\"error\":\"Channels entry 09: Write the channel without leading zeros\"}");
  httplib::Result broken = save(revision, "[{\"key\":7}]");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_EQ(broken->body, "{\"error\":\"Every channel entry needs a key and a value\"}");
  httplib::Result stale = save("0000000000000000", "[]");
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 409);
  EXPECT_EQ(ReadFileOrMissing(f.options.m_iniPath), before);

  httplib::Result ok = save(revision, "[{\"key\":\"9|WXYZ\",\"value\":\"36,3\"}]");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  const std::string after =
      "; mine\r\n[Channels]\r\n9|\xC4X=1,1\r\n9|WXYZ=36,3\r\n\r\n[Options]\r\nDownloadZip=false\r\n";
  EXPECT_EQ(ReadFileOrMissing(f.options.m_iniPath), after);
}

TEST(SintrelServer, EndsAfterThePageClosesOrWhenIdle) {
  {
    Fixture f("");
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
    f.options.m_idle = std::chrono::milliseconds(1);
    CRunningServer server(f.options);
    server.Join();
  }
}

}  // namespace
