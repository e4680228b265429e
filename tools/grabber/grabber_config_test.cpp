// The grabber's configuration: the service's forms, the file's text both ways,
// and the channel mapping kept across a new configuration.

#include "grabber_config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each accepted form is checked field by field and then fed back through ServiceText. A form that
// SetService accepts but ServiceText cannot reproduce fails here.
TEST(GrabberConfig, ServiceForms) {
  static const struct {
    const char* service;
    const char* host;
    const char* path;
    const char* virtualHost;
  } kCases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8080", "/tvlistings/xtvdService", "webservices.zap2it.com"},
      {"listings.example", "listings.example", "/tvlistings/xtvdService", "webservices.zap2it.com"},
      {"http://127.0.0.1:9/dd/service", "127.0.0.1:9", "/dd/service", "127.0.0.1:9"},
      {"http://listings.example", "listings.example", "/tvlistings/xtvdService",
       "listings.example"},
      {"http://listings.example/", "listings.example", "/tvlistings/xtvdService",
       "listings.example"},
  };
  for (const auto& c : kCases) {
    CGrabberConfig config;
    std::string error;
    ASSERT_TRUE(SetService(c.service, &config, &error)) << c.service << ": " << error;
    EXPECT_EQ(config.m_serviceHost, c.host) << c.service;
    EXPECT_EQ(config.m_servicePath, c.path) << c.service;
    EXPECT_EQ(config.m_serviceVirtualHost, c.virtualHost) << c.service;
    // What --configure offers as the default gives the same service back.
    CGrabberConfig again;
    ASSERT_TRUE(SetService(ServiceText(config), &again, &error)) << c.service;
    EXPECT_EQ(again.m_serviceHost, config.m_serviceHost) << c.service;
    EXPECT_EQ(again.m_servicePath, config.m_servicePath) << c.service;
    EXPECT_EQ(again.m_serviceVirtualHost, config.m_serviceVirtualHost) << c.service;
  }
  // The refused inputs cover an empty string, another scheme, a URL whose host is empty, and a
  // blank inside the text. Each must also leave a non-empty error.
  for (const char* bad : {"", "https://listings.example/", "http:///path", "a host"}) {
    CGrabberConfig config;
    std::string error;
    EXPECT_FALSE(SetService(bad, &config, &error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

// The earlier file spells its heading "[channels]" in lower case, ends one channel line with
// "\r\n" and follows the section with [Other]. Only the three lines in between survive, byte for
// byte, and the old LoginName is not carried over.
TEST(GrabberConfig, TextBothWaysKeepingTheChannels) {
  CGrabberConfig config;
  config.m_loginName = "viewer";
  config.m_password = "se;cret=1";
  config.m_serviceHost = "127.0.0.1:8080";
  config.m_zip = false;
  const std::string earlier =
      "[Options]\nLoginName=old\n[channels]\n; mine\n7|WXYZ=52,1\r\n9=40,3\n[Other]\nx=1\n";
  EXPECT_EQ(ChannelLines(earlier), "; mine\n7|WXYZ=52,1\r\n9=40,3\n");
  const std::string text = GrabberConfigText(config, ChannelLines(earlier));
  EXPECT_NE(text.find("\n[Channels]\n; mine\n7|WXYZ=52,1\r\n9=40,3\n"), std::string::npos) << text;

  // A password holding ';' and '=' and a non-default host come back unchanged. The path and Host
  // header were never set, so they come back as the historic ones.
  const CGrabberConfig back = GrabberConfigFromText(text);
  EXPECT_EQ(back.m_loginName, "viewer");
  EXPECT_EQ(back.m_password, "se;cret=1");
  EXPECT_EQ(back.m_serviceHost, "127.0.0.1:8080");
  EXPECT_EQ(back.m_servicePath, "/tvlistings/xtvdService");
  EXPECT_EQ(back.m_serviceVirtualHost, "webservices.zap2it.com");
  EXPECT_FALSE(back.m_zip);

  // Empty text yields every default with zip on. Text without a [Channels] heading yields no
  // channel lines.
  const CGrabberConfig empty = GrabberConfigFromText("");
  EXPECT_EQ(empty.m_serviceHost, "datadirect.webservices.zap2it.com");
  EXPECT_TRUE(empty.m_zip);
  EXPECT_EQ(ChannelLines("[Options]\nx=1\n"), "");
}

}  // namespace
