// The grabber's configuration file: reading, writing, and the service's forms.

#include "grabber_config.h"

#include "listings/process_data.h"
#include "platform/profile.h"

namespace {

// Values of the configuration file are read whole, up to this length.
constexpr size_t kMaxValue = 4096;

// The key's value, or def when the key is missing or empty.
std::string Value(std::string_view text, std::string_view key, std::string_view def) {
  // Whatever the lookup returns, an empty string falls back to def on the next line. A key written
  // as "Password=" therefore keeps the default, just as a missing key does.
  std::string value = ProfileLookup(text, "Options", key, def, kMaxValue);
  return value.empty() ? std::string(def) : value;
}

// True for a line whose first non-blank character is '['. Empty and blank lines are not headings,
// so they never start or end a section in ChannelLines.
bool IsHeading(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '[';
}

// The heading's name, trimmed and in lower case.
std::string HeadingName(std::string_view line) {
  // Blanks anywhere between the brackets are dropped, not only at the ends: " [ Chan nels ]" gives
  // "channels". A '[' with no ']' after it gives an empty name, which matches no section.
  std::string name;
  const size_t open = line.find('[');
  const size_t close = line.find(']', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return name;
  for (char c : line.substr(open + 1, close - open - 1)) {
    if (c != ' ' && c != '\t')
      name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c);
  }
  return name;
}

}  // namespace

// Each field starts from CGrabberConfig's defaults and is replaced only by a non-empty value. An
// empty LoginName is left empty, and RunGrab refuses it.
CGrabberConfig GrabberConfigFromText(std::string_view text) {
  CGrabberConfig config;
  config.m_loginName = Value(text, "LoginName", "");
  config.m_password = Value(text, "Password", "");
  config.m_serviceHost = Value(text, "ServiceHost", config.m_serviceHost);
  config.m_servicePath = Value(text, "ServicePath", config.m_servicePath);
  config.m_serviceVirtualHost = Value(text, "ServiceVirtualHost", config.m_serviceVirtualHost);
  // DownloadZip is off only for the word false, in any letter case. "FALSE" lowers to "false" and
  // turns zip off, while "no" or "0" leave it on.
  std::string zip = Value(text, "DownloadZip", "true");
  for (char& c : zip) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
  config.m_zip = zip != "false";
  return config;
}

// Writes [Options] with the same keys GrabberConfigFromText reads back, each value as it is, then
// the [Channels] section.
std::string GrabberConfigText(const CGrabberConfig& config, const std::string& channels) {
  std::string text =
      "; tv_grab_na_skyvarn's configuration (tv_grab_na_skyvarn --configure writes it).\n"
      "[Options]\n";
  text += "LoginName=" + config.m_loginName + "\n";
  text += "Password=" + config.m_password + "\n";
  text += "ServiceHost=" + config.m_serviceHost + "\n";
  text += "ServicePath=" + config.m_servicePath + "\n";
  text += "ServiceVirtualHost=" + config.m_serviceVirtualHost + "\n";
  text += std::string("DownloadZip=") + (config.m_zip ? "true" : "false") + "\n";
  text += "\n[Channels]\n";
  if (channels.empty()) {
    text +=
        "; {channel}[|{call sign}]={RF channel}[,{reference channel}],{sub-channel}\n"
        "; as in Skyvarn.ini, for example 7|WXYZ=52,1\n";
  } else {
    text += channels;
    // The kept lines may lack a final line end. One is added so the file ends on a complete line.
    if (text.back() != '\n') text += '\n';
  }
  return text;
}

// Walks the text one line at a time, each slice keeping its "\n" and any "\r" before it. Every
// heading resets the state, so only lines after a heading named channels in any case are kept. A
// later [Other] ends the section, and a second [Channels] section is appended too. Heading lines
// themselves are dropped.
std::string ChannelLines(std::string_view text) {
  std::string lines;
  bool inside = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line =
        text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    if (IsHeading(line)) {
      inside = HeadingName(line) == "channels";
      continue;
    }
    if (inside) lines.append(line);
  }
  return lines;
}

bool SetService(std::string_view service, CGrabberConfig* config, std::string* error) {
  // Blanks are checked first, over the whole input, so "a host" fails before any parsing.
  if (service.find_first_of(" \t\r\n") != std::string_view::npos) {
    *error = "the listings service holds blanks";
    return false;
  }
  std::string_view host = service;
  std::string path = CProcessData::kServicePath;
  std::string virtualHost = CProcessData::kDefaultServiceVirtualHost;
  const size_t scheme = service.find("://");
  if (scheme != std::string_view::npos) {
    if (service.substr(0, scheme) != "http") {
      *error = "the listings service is reached over http only";
      return false;
    }
    host = service.substr(scheme + 3);
    const size_t slash = host.find('/');
    if (slash != std::string_view::npos) {
      if (host.size() > slash + 1) path = std::string(host.substr(slash));
      host = host.substr(0, slash);
    }
    virtualHost = std::string(host);
  }
  if (host.empty() || host.find('/') != std::string_view::npos) {
    *error = "the listings service needs a host";
    return false;
  }
  config->m_serviceHost = std::string(host);
  config->m_servicePath = path;
  config->m_serviceVirtualHost = virtualHost;
  return true;
}

std::string ServiceText(const CGrabberConfig& config) {
  if (config.m_servicePath == CProcessData::kServicePath &&
      config.m_serviceVirtualHost == CProcessData::kDefaultServiceVirtualHost) {
    return config.m_serviceHost;
  }
  return "http://" + config.m_serviceHost + config.m_servicePath;
}
