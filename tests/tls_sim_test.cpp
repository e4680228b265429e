// The simulator over HTTPS and at a path of its own, driven by libcurl as a
// client; and its command line.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_support.h"
#include "e2e_support.h"
#include "platform/version.h"
#include "tls_support.h"
#include "xtvd_generator.h"

namespace {

// The download window the simulator replies to runs from 2006-09-16 00:00:00 to 2006-09-17
// 23:59:59, so the expected reply is the two-day document that TwoDays builds.
constexpr const char* kBody =
    "<tms:download><startTime xsi:type='tms:dateTime'>2006-09-16T00:00:00Z</startTime>"
    "<endTime xsi:type='tms:dateTime'>2006-09-17T23:59:59Z</endTime></tms:download>";

// Post fills this in: code is libcurl's result for the whole transfer, status is the last HTTP
// status seen and stays 0 when no response arrived, and body holds the bytes Append received.
struct CReply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// libcurl write callback: it appends each chunk to the std::string passed as WRITEDATA and returns
// size * count, because any other count makes libcurl end the transfer with a write error.
size_t Append(char* data, size_t size, size_t count, void* to) {
  static_cast<std::string*>(to)->append(data, size * count);
  return size * count;
}

// A POST of kBody with Digest credentials user/secret; caFile empty trusts the
// system's CAs only.
CReply Post(const std::string& url, const std::string& caFile) {
  CReply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kBody);
  // With Digest, libcurl first sends the request without credentials and sends it again once the
  // 401 challenge arrives, so a simulator that accepts the login records two requests per Post.
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
  curl_easy_setopt(curl, CURLOPT_USERPWD, "user:secret");
  // "*" turns off any proxy from the environment, so every request goes straight to the loopback
  // simulator.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // Without CAINFO, libcurl uses its default CA bundle, which does not hold the test CA.
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  reply.code = curl_easy_perform(curl);
  // Read even after a failed perform, so a refused handshake leaves status at 0.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

// The reply to kBody: three stations, as TlsArgs asks for, and two days from 2006-09-16, which
// covers the window from the 16th to 23:59:59 on the 17th.
std::string TwoDays() {
  CXtvdOptions options;
  options.stations = 3;
  options.year = 2006;
  options.month = 9;
  options.day = 16;
  options.days = 2;
  return GenerateXtvdText(options);
}

// Each test gets a fresh certificate set. TlsArgs gives the simulator the server's certificate and
// key and the user/secret login that Post sends.
class SimulatorTls : public ::testing::Test {
 protected:
  std::vector<std::string> TlsArgs() const {
    return {"--tls-cert", m_certs.CertFile(), "--tls-key", m_certs.KeyFile(), "--user",
            "user",       "--password",       "secret",    "--stations",      "3"};
  }
  CTestCertificates m_certs;
};

TEST_F(SimulatorTls, ServesTheReplyToAClientThatTrustsItsCa) {
  // By address and by name: the certificate holds both.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    // A new simulator for each host, so Requests() holds only that host's two requests.
    CSimulator sim(TlsArgs());
    const std::string port = std::to_string(sim.Port());
    CReply r = Post(std::string("https://") + host + ":" + port + "/tvlistings/xtvdService",
                    m_certs.CaFile());
    ASSERT_EQ(r.code, CURLE_OK) << host << ": " << curl_easy_strerror(r.code);
    EXPECT_EQ(r.status, 200) << host;
    EXPECT_TRUE(r.body == TwoDays()) << host << r.body.substr(0, 300);
    // The decrypted requests are recorded as they arrived: the challenge's and the answer's.
    std::vector<std::string> requests = sim.Requests();
    // The first request draws the Digest challenge and the second carries the credentials and gets
    // the reply.
    ASSERT_EQ(requests.size(), 2u) << host;
    EXPECT_EQ(requests[1].rfind("POST /tvlistings/xtvdService HTTP/1.1\r\n", 0), 0u) << host;
    // The Host line keeps the port because the URL names a port that is not the default.
    EXPECT_NE(requests[1].find("\r\nHost: " + std::string(host) + ":" + port + "\r\n"),
              std::string::npos)
        << requests[1];
    EXPECT_NE(requests[1].find(kBody), std::string::npos) << host;
    // Stop returning 0 shows that the simulator ended without an error after serving.
    EXPECT_EQ(sim.Stop(), 0) << host;
  }
}

TEST_F(SimulatorTls, AClientThatRefusesTheCertificateReachesNothing) {
  CSimulator sim(TlsArgs());
  const std::string url =
      "https://127.0.0.1:" + std::to_string(sim.Port()) + "/tvlistings/xtvdService";
  // One client trusts only the other CA and one uses the default bundle; neither holds the CA that
  // signed the server's certificate.
  for (const std::string& ca : {m_certs.OtherCaFile(), std::string()}) {
    CReply r = Post(url, ca);
    EXPECT_EQ(r.code, CURLE_PEER_FAILED_VERIFICATION) << ca << ": " << curl_easy_strerror(r.code);
    EXPECT_EQ(r.body, "") << ca;
  }
  // A plain HTTP client gets no reply either.
  CReply plain =
      Post("http://127.0.0.1:" + std::to_string(sim.Port()) + "/tvlistings/xtvdService", "");
  // Plain HTTP sent to the TLS port fails, but the exact error code is not pinned.
  EXPECT_NE(plain.code, CURLE_OK);
  // None of the refused or plain clients left a recorded request.
  EXPECT_EQ(sim.Requests().size(), 0u);
  // The simulator goes on serving.
  CReply trusted = Post(url, m_certs.CaFile());
  EXPECT_EQ(trusted.code, CURLE_OK) << curl_easy_strerror(trusted.code);
  EXPECT_TRUE(trusted.body == TwoDays());
  EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(SimulatorTls, ACutReplyIsNotAWholeOne) {
  // Without TLS's close_notify the client knows the body was cut, though no
  // Content-Length was sent.
  std::vector<std::string> args = TlsArgs();
  // cut:3000 makes the simulator stop sending partway through the body; the body check below
  // allows at most 3000 bytes.
  args.insert(args.end(), {"--fault", "cut:3000"});
  CSimulator sim(args);
  CReply r = Post("https://127.0.0.1:" + std::to_string(sim.Port()) + "/tvlistings/xtvdService",
                  m_certs.CaFile());
  EXPECT_NE(r.code, CURLE_OK);
  EXPECT_LE(r.body.size(), 3000u);
}

TEST(SimulatorPath, ServesTheEndpointAtItsOwnPathOnly) {
  // --path moves the endpoint to /dd/xtvdService, and only that exact path serves it.
  CSimulator sim(
      {"--path", "/dd/xtvdService", "--user", "user", "--password", "secret", "--stations", "3"});
  const std::string base = "http://127.0.0.1:" + std::to_string(sim.Port());
  // A trailing slash, another path and a bare prefix each get 404, so the match is on the whole
  // path.
  static const struct {
    const char* path;
    long status;
  } kCases[] = {
      {"/dd/xtvdService", 200},
      {"/tvlistings/xtvdService", 404},
      {"/dd/xtvdService/", 404},
      {"/dd", 404},
  };
  for (const auto& c : kCases) {
    CReply r = Post(base + c.path, "");
    // libcurl reports CURLE_OK for a 404 too, because HTTP error statuses are not transfer errors
    // unless FAILONERROR is set.
    EXPECT_EQ(r.code, CURLE_OK) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_TRUE(r.body == TwoDays()) << c.path;
    }
  }
}

TEST(SimulatorCommandLine, HelpVersionAndWrongArguments) {
  const std::string program = BuildDir() + "/skyvarn-sim";
  CProcessResult help = RunProcess(program, {program, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: skyvarn-sim ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--tls-cert"), std::string::npos);
  EXPECT_EQ(help.err, "");
  // "generate --help" prints the same usage text as "--help".
  CProcessResult generateHelp = RunProcess(program, {program, "generate", "--help"});
  EXPECT_EQ(generateHelp.status, 0);
  EXPECT_EQ(generateHelp.out, help.out);

  CProcessResult version = RunProcess(program, {program, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("skyvarn-sim ") + SKYVARN_VERSION + "\n");

  CTempDir dir;
  const std::string notPem = dir.Write("not.pem", "not a certificate\n");
  // Each of these command lines must end with status 2, print nothing on standard output, and
  // start standard error with "skyvarn-sim: " followed by the reason.
  static const struct {
    std::vector<std::string> args;
    const char* says;
  } kCases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--days-from-request"}, "unknown option --days-from-request"},
      {{"--port"}, "missing value after --port"},
      {{"--port", "70000"}, "bad port"},
      {{"--path", "tvlistings"}, "--path must begin with /"},
      {{"--tls-cert", notPem}, "--tls-cert and --tls-key go together"},
      {{"--tls-key", notPem}, "--tls-cert and --tls-key go together"},
      {{"--tls-cert", notPem, "--tls-key", notPem}, "cannot read the certificate"},
      {{"--tls-cert", notPem + "x", "--tls-key", notPem}, "cannot read the certificate"},
      {{"generate", "--stations", "2"}, "generate needs --out FILE"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CProcessResult r = RunProcess(program, argv, {}, "", 20);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err.rfind(std::string("skyvarn-sim: ") + c.says, 0), 0u) << r.err;
  }
}

TEST(SimulatorCommandLine, AKeyThatIsNotTheCertificatesIsRefused) {
  CTestCertificates certs;
  const std::string program = BuildDir() + "/skyvarn-sim";
  CProcessResult r = RunProcess(
      program,
      {program, "--tls-cert", certs.CertFile(), "--tls-key", certs.Dir().path() + "/ca.key"}, {},
      "", 20);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("skyvarn-sim: cannot use the key " + certs.Dir().path() + "/ca.key", 0), 0u)
      << r.err;
}

}  // namespace
