#include "download/exchange_settings.h"

#include <cstdlib>

#include "platform/download_file.h"

namespace {

long PositiveSeconds(const char* name, long def) {
  std::string text = EnvironmentValue(name, "");
  if (text.empty()) return def;
  char* end = nullptr;
  long value = strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || value <= 0) return def;
  return value;
}

}  // namespace

CExchangeSettings ExchangeSettingsFromEnvironment() {
  CExchangeSettings settings;
  settings.connectTimeoutSeconds =
      PositiveSeconds("SKYVARN_CONNECT_TIMEOUT", settings.connectTimeoutSeconds);
  settings.stallTimeoutSeconds =
      PositiveSeconds("SKYVARN_STALL_TIMEOUT", settings.stallTimeoutSeconds);
  return settings;
}

std::string ServiceUrl(const std::string& host, const std::string& path) {
  return "http://" + host + path;
}

std::vector<std::string> RequestHeaderLines(const std::string& virtualHost, bool zip,
                                            size_t bodyLength) {
  std::vector<std::string> lines;
  if (!virtualHost.empty()) lines.push_back("Host: " + virtualHost);
  if (zip) lines.push_back("Accept-Encoding: zip");
  lines.push_back("Connection: close");
  lines.push_back("Content-Type: text/xml; charset=utf-8");
  lines.push_back("Content-Length:" + std::to_string(bodyLength));
  lines.push_back("Accept:");
  lines.push_back("Expect:");
  return lines;
}
