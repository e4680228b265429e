#pragma once
// The HTTP side of the simulator: request heads, credentials, challenges.

#include <map>
#include <string>
#include <utility>
#include <vector>

struct CHttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed

  // The value of the first header of that name (any case), or nullptr.
  const std::string* Header(const std::string& name) const;
};

// Parses the request line and header lines of head (up to, not including, the
// blank line). Lines may end in "\r\n" or "\n". False for a malformed head.
bool ParseRequestHead(const std::string& head, CHttpRequest* request);

// The Content-Length of the request: 0 without one, -1 when it is not a number.
long RequestContentLength(const CHttpRequest& request);

// The name="value" / name=value parameters of a Digest credentials line (after
// the scheme word).
std::map<std::string, std::string> ParseAuthParams(const std::string& text);

struct CAccount {
  std::string user;
  std::string password;
  bool basic = false;  // Basic instead of Digest
};

// The lower-case hex MD5 digest of text (OpenSSL's EVP); empty if the library
// refuses MD5.
std::string Md5Hex(const std::string& text);

constexpr const char* kRealm = "TMSWebServiceRealm";

// True when the request's Authorization header proves the account: Digest with
// MD5 and qop "auth" (response over the method and the uri given), the nonce one
// that this server issued; or Basic when the account asks for it.
bool CheckCredentials(const CHttpRequest& request, const CAccount& account,
                      const std::string& nonce);

// The Digest response for qop "auth" and MD5.
std::string DigestResponse(const std::string& user, const std::string& realm,
                           const std::string& password, const std::string& method,
                           const std::string& uri, const std::string& nonce, const std::string& nc,
                           const std::string& cnonce);

// The WWW-Authenticate value of the challenge.
std::string Challenge(const CAccount& account, const std::string& nonce);

// Standard base64 decoding; false for text outside the alphabet.
bool Base64Decode(const std::string& text, std::string* out);

// The text between <tag...> and </tag> in body, or empty.
std::string ElementText(const std::string& body, const std::string& tag);
