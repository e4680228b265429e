#pragma once
// The parts of the listings request that do not depend on the HTTP client.

#include <string>
#include <vector>

// How long the exchange waits. An unattended run must always end: the connect
// time-out bounds the connection, the stall time-out ends a reply that sends no
// byte for that long.
struct CExchangeSettings {
  long connectTimeoutSeconds = 60;
  long stallTimeoutSeconds = 300;
};

// The defaults, changed by the environment variables SKYVARN_CONNECT_TIMEOUT and
// SKYVARN_STALL_TIMEOUT (whole seconds above 0; other values keep the default).
CExchangeSettings ExchangeSettingsFromEnvironment();

// "http://" + host (a name, or name:port; port 80 by default) + path.
std::string ServiceUrl(const std::string& host, const std::string& path);

// The header lines the program adds, in the order sent: the virtual Host (left to
// the client when empty), "Accept-Encoding: zip" only with zip, "Connection: close",
// the content type and "Content-Length:<n>" without a blank. The last two lines
// take away the client's own Accept and Expect lines, which the program never sent.
std::vector<std::string> RequestHeaderLines(const std::string& virtualHost, bool zip,
                                            size_t bodyLength);
