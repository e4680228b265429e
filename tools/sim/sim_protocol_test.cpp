/*
 * Unit tests for the protocol helpers. Md5Hex is checked against fixed digests, and DigestResponse
 * against one fixed expected value. CheckCredentials is run over a table of good and bad
 * Authorization values for a Digest account and a Basic account. ParseRequestHead is tried on one
 * well-formed head and several malformed ones, and ElementText on an XML download envelope.
 */
#include "sim_protocol.h"

#include <gtest/gtest.h>

namespace {

TEST(Md5Hex, KnownDigests) {
  static const struct {
    const char* in;
    const char* want;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Streaming c.in labels which input failed.
  for (const auto& c : kCases) EXPECT_EQ(Md5Hex(c.in), c.want) << c.in;
}

TEST(DigestResponse, MatchesTheWorkedExampleOfHttpDigest) {
  EXPECT_EQ(
      DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                     "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b"),
      "6629fae49393a05397450978507c4ef1");
}

// Builds the Authorization value a client would send, with cnonce "abc", nc 00000001 and method
// POST. The response is always computed for qop auth from the given password and uri, so the qop
// argument changes only the advertised qop; that is how the auth-int case fails.
std::string DigestLine(const std::string& user, const std::string& password, const std::string& uri,
                       const std::string& nonce, const char* qop = "auth") {
  return std::string("Digest username=\"") + user + "\", realm=\"TMSWebServiceRealm\", nonce=\"" +
         nonce + "\", uri=\"" + uri + "\", cnonce=\"abc\", nc=00000001, qop=" + qop +
         ", response=\"" +
         DigestResponse(user, kRealm, password, "POST", uri, nonce, "00000001", "abc") + "\"";
}

// The server's nonce is always "n1", so the "stale nonce" case signs with "n0"; each Basic case
// uses an encoded "user:password" line.
TEST(CheckCredentials, AcceptsOnlyTheAccount) {
  const CAccount digest{"user", "secret", false};
  const CAccount basic{"user", "secret", true};
  const std::string path = "/tvlistings/xtvdService";
  static const struct {
    const char* name;
    bool basicAccount;
    std::string authorization;
    bool want;
  } kCases[] = {
      {"digest", false, DigestLine("user", "secret", path, "n1"), true},
      {"wrong password", false, DigestLine("user", "wrong", path, "n1"), false},
      {"other user", false, DigestLine("other", "secret", path, "n1"), false},
      {"stale nonce", false, DigestLine("user", "secret", path, "n0"), false},
      {"uri of another resource", false, DigestLine("user", "secret", "/other", "n1"), false},
      {"qop other than auth", false, DigestLine("user", "secret", path, "n1", "auth-int"), false},
      {"basic where digest is asked", false, "Basic dXNlcjpzZWNyZXQ=", false},
      {"none", false, "", false},
      {"basic", true, "Basic dXNlcjpzZWNyZXQ=", true},
      {"basic wrong password", true, "Basic dXNlcjp3cm9uZw==", false},
      {"digest where basic is asked", true, DigestLine("user", "secret", path, "n1"), false},
  };
  for (const auto& c : kCases) {
    CHttpRequest request;
    request.method = "POST";
    request.target = path;
    // An empty authorization adds no header at all, so Header returns nullptr and the "none" case
    // is refused at once.
    if (!c.authorization.empty()) request.headers.emplace_back("Authorization", c.authorization);
    EXPECT_EQ(CheckCredentials(request, c.basicAccount ? basic : digest, "n1"), c.want) << c.name;
  }
}

TEST(ParseRequestHead, MethodTargetAndHeadersInOrder) {
  CHttpRequest request;
  ASSERT_TRUE(ParseRequestHead(
      "POST /tvlistings/xtvdService HTTP/1.1\r\nHost: a.example\r\nContent-Length:515\r\n"
      "Content-Type: text/xml; charset=utf-8",
      &request));
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/tvlistings/xtvdService");
  // The head ends without a blank line. "Content-Length:515" has no space after its colon and
  // still yields 515, since values are trimmed.
  ASSERT_EQ(request.headers.size(), 3u);
  EXPECT_EQ(request.headers[1].first, "Content-Length");
  EXPECT_EQ(*request.Header("content-type"), "text/xml; charset=utf-8");
  EXPECT_EQ(RequestContentLength(request), 515);

  // In order, these fail because there is no request line, because the second space is missing,
  // because "HTTP/" does not follow, and because the header line has no colon.
  static const char* const kBad[] = {"", "POST /x", "POST /x FTP/1.0",
                                     "POST /x HTTP/1.1\r\nno colon"};
  for (const char* head : kBad) {
    CHttpRequest bad;
    EXPECT_FALSE(ParseRequestHead(head, &bad)) << head;
  }
}

// Single-quoted attributes in each start tag are skipped up to its '>', and the closing tag bounds
// the text returned.
TEST(ElementText, FindsTheWindowInTheEnvelope) {
  const std::string body =
      "<tms:download><startTime xsi:type='tms:dateTime'>2006-09-16T00:00:00Z</startTime>"
      "<endTime xsi:type='tms:dateTime'>2006-09-29T23:59:59Z</endTime></tms:download>";
  EXPECT_EQ(ElementText(body, "startTime"), "2006-09-16T00:00:00Z");
  EXPECT_EQ(ElementText(body, "endTime"), "2006-09-29T23:59:59Z");
  EXPECT_EQ(ElementText(body, "missing"), "");
}

}  // namespace
