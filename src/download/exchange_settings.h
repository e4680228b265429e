#pragma once
// The parts of the listings request that do not depend on the HTTP client.

#include <string>

class CConsole;
#include <vector>

// How long the exchange waits. An unattended run must always end: the connect
// time-out bounds the connection, the stall time-out ends a reply that sends no
// byte for that long.
struct CExchangeSettings {
  long connectTimeoutSeconds = 60;
  long stallTimeoutSeconds = 300;
};

// The defaults, changed by the environment variables SKYVARN_CONNECT_TIMEOUT and
// SKYVARN_STALL_TIMEOUT (whole seconds above 0). Any other value is named in a
// warning on the console and the default is kept.
CExchangeSettings ExchangeSettingsFromEnvironment(CConsole& console);

// The URL the request goes to: serviceUrl when it is set (a whole http or https
// URL, checked here), else "http://" + host (a name, or name:port; port 80 by
// default) + path. False with *error set when serviceUrl is not such a URL.
bool ServiceUrlFor(const std::string& serviceUrl, const std::string& host,
                   const std::string& path, std::string* url, std::string* error);

// The header lines the program adds, in the order sent: the virtual Host (left to
// the client when empty), "Accept-Encoding: zip" only with zip, "Connection: close",
// the content type and "Content-Length:<n>" without a blank. The last two lines
// take away the client's own Accept and Expect lines, which the program never sent.
std::vector<std::string> RequestHeaderLines(const std::string& virtualHost, bool zip,
                                            size_t bodyLength);
