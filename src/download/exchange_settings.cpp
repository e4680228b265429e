/*
 * Builds the parts of the request that need no transfer: time-outs from the environment, the
 * target URL and the extra header lines. A configured URL is checked with libcurl's URL parser but
 * passed on unchanged. The header lines are plain strings, so their order in the vector is the
 * order they are sent.
 */
#include "download/exchange_settings.h"

#include <curl/curl.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/console.h"
#include "platform/environment.h"

namespace {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Returns def unless the variable holds a whole number from 1 to LONG_MAX. A bad value is echoed
// as written, so SKYVARN_STALL_TIMEOUT=0 prints "=0" and keeps 300.
long PositiveSeconds(CConsole& console, const char* name, long def) {
  long value = def;
  if (!EnvironmentNumber(name, 1, LONG_MAX, &value)) {
    console.Printf("Warning: %s=%s is not a positive whole number of seconds; %ld is used.\r\n",
                   name, EnvironmentValue(name, "").c_str(), def);
  }
  return value;
}

}  // namespace

CExchangeSettings ExchangeSettingsFromEnvironment(CConsole& console) {
  CExchangeSettings settings;
  settings.connectTimeoutSeconds =
      PositiveSeconds(console, "SKYVARN_CONNECT_TIMEOUT", settings.connectTimeoutSeconds);
  settings.stallTimeoutSeconds =
      PositiveSeconds(console, "SKYVARN_STALL_TIMEOUT", settings.stallTimeoutSeconds);
  return settings;
}

bool ServiceUrlFor(const std::string& serviceUrl, const std::string& host,
                   const std::string& path, std::string* url, std::string* error) {
  if (serviceUrl.empty()) {
    *url = "http://" + host + path;
    return true;
  }
  std::unique_ptr<CURLU, CurlUrlFree> parsed(curl_url());
  char* scheme = nullptr;
  char* hostName = nullptr;
  bool ok = parsed && curl_url_set(parsed.get(), CURLUPART_URL, serviceUrl.c_str(), 0) == CURLUE_OK &&
            curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed.get(), CURLUPART_HOST, &hostName, 0) == CURLUE_OK &&
            (std::string(scheme) == "http" || std::string(scheme) == "https") && *hostName;
  curl_free(scheme);
  curl_free(hostName);
  if (!ok) {
    *error = "ServiceURL is not an http or https URL: " + serviceUrl;
    return false;
  }
  *url = serviceUrl;
  return true;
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
