/*
 * Parses HTTP request heads and authenticates requests against a single account. ParseRequestHead
 * fills a CHttpRequest, and its Header lookup feeds both RequestContentLength and
 * CheckCredentials. CheckCredentials splits the Authorization value into a scheme and a rest. For
 * Basic it decodes the rest with Base64Decode; for Digest it runs ParseAuthParams and recomputes
 * the response with DigestResponse. The nonce it checks must be the one the caller earlier put
 * into Challenge's WWW-Authenticate value. ElementText pulls element text out of an XML body by
 * plain string search.
 */
#include "sim_protocol.h"

#include <openssl/evp.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Strips leading spaces and tabs, and trailing spaces, tabs and a carriage return; " a\r" becomes
// "a", and an all-blank text becomes empty.
std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(" \t\r");
  return text.substr(b, e - b + 1);
}

}  // namespace

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // On failure the result is empty, so a digest compared against it will not match a real hex
  // digest.
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    return std::string();
  }
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < size; ++i) {
    // Each byte becomes two lower-case hex digits, so MD5's 16 bytes give 32 characters.
    snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

const std::string* CHttpRequest::Header(const std::string& name) const {
  for (const auto& h : headers) {
    // The first match wins, and later headers of the same name are never seen.
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return &h.second;
  }
  return nullptr;
}

bool ParseRequestHead(const std::string& head, CHttpRequest* request) {
  size_t pos = 0;
  bool first = true;
  while (pos < head.size()) {
    size_t end = head.find('\n', pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    // The method runs up to the first space and the target lies between the first and second
    // spaces, after which "HTTP/" must follow. "POST /x HTTP/1.1" gives POST and /x; "POST /x"
    // fails for lack of a second space.
    if (first) {
      size_t s1 = line.find(' ');
      size_t s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1);
      if (s2 == std::string::npos || line.compare(s2 + 1, 5, "HTTP/") != 0) return false;
      request->method = line.substr(0, s1);
      request->target = line.substr(s1 + 1, s2 - s1 - 1);
      first = false;
      continue;
    }
    // Blank lines are skipped, so a head that includes its closing blank line still parses.
    if (line.empty()) continue;
    size_t colon = line.find(':');
    // A colon at position 0 would give an empty name and is rejected; the name itself is kept
    // untrimmed.
    if (colon == std::string::npos || colon == 0) return false;
    request->headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  // An empty head never reaches a request line and is therefore rejected.
  return !first;
}

long RequestContentLength(const CHttpRequest& request) {
  const std::string* value = request.Header("Content-Length");
  if (value == nullptr) return 0;
  // The value, already trimmed, must be 1 to 12 decimal digits; a sign, an inner space or an empty
  // value gives -1, and "515" gives 515.
  if (value->empty() || value->size() > 12) return -1;
  for (char c : *value) {
    if (c < '0' || c > '9') return -1;
  }
  return atol(value->c_str());
}

// Names are lower-cased, and quoted values drop backslash escapes. Unquoted values run to the next
// comma and are trimmed. A repeated name keeps its last value. Parsing stops when no '=' remains,
// so `nc=00000001, qop="auth"` gives nc "00000001" and qop "auth".
std::map<std::string, std::string> ParseAuthParams(const std::string& text) {
  std::map<std::string, std::string> params;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string name = Trim(text.substr(i, eq - i));
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    i = eq + 1;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value.push_back(text[i++]);
      }
      // Steps over the closing quote; for an unterminated quote this moves past the end and the
      // outer loop stops.
      ++i;
    } else {
      size_t comma = text.find(',', i);
      if (comma == std::string::npos) comma = text.size();
      value = Trim(text.substr(i, comma - i));
      i = comma;
    }
    params[name] = value;
  }
  return params;
}

// Each character adds 6 bits, and a byte is emitted whenever at least 8 are held; the first '='
// ends decoding, and leftover bits are dropped. "QQ==": Q is 16, so after two of them the buffer
// is 1040 with 12 bits, which emits (1040>>4)&0xff = 65, "A".
bool Base64Decode(const std::string& text, std::string* out) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out->clear();
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    size_t v = kAlphabet.find(c);
    if (v == std::string::npos) return false;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return true;
}

bool CheckCredentials(const CHttpRequest& request, const CAccount& account,
                      const std::string& nonce) {
  const std::string* value = request.Header("Authorization");
  if (value == nullptr) return false;
  size_t space = value->find(' ');
  if (space == std::string::npos) return false;
  const std::string scheme = value->substr(0, space);
  const std::string rest = value->substr(space + 1);
  // The account alone decides the scheme, so the other scheme fails even with correct credentials;
  // for Basic, the decoded text must equal "user:password" exactly.
  if (account.basic) {
    std::string decoded;
    return strcasecmp(scheme.c_str(), "Basic") == 0 && Base64Decode(Trim(rest), &decoded) &&
           decoded == account.user + ":" + account.password;
  }
  if (strcasecmp(scheme.c_str(), "Digest") != 0) return false;
  // operator[] on p yields empty strings for absent parameters, so a missing field fails its
  // comparison; algorithm is tested with count before any p["algorithm"] so that an absent
  // algorithm is allowed.
  auto p = ParseAuthParams(rest);
  if (p["username"] != account.user || p["realm"] != kRealm || p["nonce"] != nonce ||
      p["qop"] != "auth" || p["uri"] != request.target || p["nc"].empty() || p["cnonce"].empty()) {
    return false;
  }
  if (p.count("algorithm") && strcasecmp(p["algorithm"].c_str(), "MD5") != 0) return false;
  // The expected response is recomputed from the account's password and the request's method and
  // compared as a string, so only the lower-case hex that Md5Hex produces matches.
  return p["response"] == DigestResponse(account.user, kRealm, account.password, request.method,
                                         p["uri"], nonce, p["nc"], p["cnonce"]);
}

std::string DigestResponse(const std::string& user, const std::string& realm,
                           const std::string& password, const std::string& method,
                           const std::string& uri, const std::string& nonce, const std::string& nc,
                           const std::string& cnonce) {
  // HA1 covers user:realm:password and HA2 covers method:uri; the response is MD5 over
  // HA1:nonce:nc:cnonce:auth:HA2.
  std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
  std::string ha2 = Md5Hex(method + ":" + uri);
  return Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
}

std::string Challenge(const CAccount& account, const std::string& nonce) {
  // The opaque value is derived from the nonce, so the same nonce always gives the same opaque;
  // CheckCredentials never reads it back.
  if (account.basic) return std::string("Basic realm=\"") + kRealm + "\"";
  return std::string("Digest realm=\"") + kRealm + "\", qop=\"auth\", nonce=\"" + nonce +
         "\", opaque=\"" + Md5Hex("opaque:" + nonce) + "\", algorithm=MD5";
}

// The first "<tag" is found, its attributes are skipped up to '>', and the text up to "</tag>" is
// returned; the result is empty if any piece is missing or the closing tag comes before that '>'.
std::string ElementText(const std::string& body, const std::string& tag) {
  size_t open = body.find("<" + tag);
  if (open == std::string::npos) return std::string();
  size_t gt = body.find('>', open);
  size_t close = body.find("</" + tag + ">", open);
  if (gt == std::string::npos || close == std::string::npos || close < gt) return std::string();
  return body.substr(gt + 1, close - gt - 1);
}
