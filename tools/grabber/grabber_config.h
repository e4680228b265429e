#pragma once
// The grabber's configuration file: an INI file whose [Options] hold the account
// and the listings service, and whose [Channels] map channels as Skyvarn.ini's do.

#include <string>
#include <string_view>

#include "listings/process_data.h"

// The historic service until the user names another.
struct CGrabberConfig {
  std::string m_loginName;
  std::string m_password;
  std::string m_serviceHost = CProcessData::kDefaultServiceHost;                // host or host:port
  std::string m_servicePath = CProcessData::kServicePath;                       // the request path
  std::string m_serviceVirtualHost = CProcessData::kDefaultServiceVirtualHost;  // Host header
  bool m_zip = true;  // ask for a zip archive
};

// The configuration held by the INI text. Missing or empty keys keep the defaults
// above.
CGrabberConfig GrabberConfigFromText(std::string_view text);

// The INI text of config. channels, the lines of an earlier [Channels] section
// (see ChannelLines), is kept as it was; without it the section explains itself.
std::string GrabberConfigText(const CGrabberConfig& config, const std::string& channels);

// The lines of the [Channels] section of INI text, without its heading, line ends
// kept; empty when there is none.
std::string ChannelLines(std::string_view text);

// Takes the listings service as the user gives it: "host", "host:port" (the
// historic path and virtual host), or "http://host[:port][/path]" (that path, or
// the historic one; the Host header is the URL's host[:port]). False with *error
// set for an empty host, a URL of another scheme, or blanks.
bool SetService(std::string_view service, CGrabberConfig* config, std::string* error);

// How the service reads back in the form SetService takes.
std::string ServiceText(const CGrabberConfig& config);
