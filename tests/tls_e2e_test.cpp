// Skyvarn against the simulator at a ServiceURL: over HTTPS with a certificate
// it trusts through CURL_CA_BUNDLE, refusing ones it must not trust, and over
// plain HTTP at a port and path of the URL.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "download_support.h"
#include "e2e_support.h"
#include "sim_protocol.h"
#include "tls_support.h"
#include "xtvd_generator.h"

namespace {

constexpr int kStations = 8;
constexpr int kNotRenewed = 75;
constexpr const char* kPath = "/dd/xtvdService";

// What the simulator sends for a request: the document of the window it asks for.
std::string ReplyTo(const std::string& request) {
  CXtvdOptions options;
  options.stations = kStations;
  int y2 = 0, m2 = 0, d2 = 0;
  if (!ParseXtvdDate(ElementText(request, "startTime"), &options.year, &options.month,
                     &options.day) ||
      !ParseXtvdDate(ElementText(request, "endTime"), &y2, &m2, &d2)) {
    return "<no window in the request>";
  }
  options.days = DaysInclusive(options.year, options.month, options.day, y2, m2, d2);
  return GenerateXtvdText(options);
}

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
  return fclose(out) == 0 && written;
}

// The environment of every run: the CA bundle (when given) and no proxy for loopback.
std::map<std::string, std::string> Env(const std::string& caBundle) {
  std::map<std::string, std::string> env = {{"no_proxy", "127.0.0.1,localhost"},
                                            {"NO_PROXY", "127.0.0.1,localhost"}};
  if (!caBundle.empty()) env["CURL_CA_BUNDLE"] = caBundle;
  return env;
}

// Every INI file also names a closed port of loopback as ServiceHost: a run that
// does not go to the ServiceURL talks to nothing beyond this machine.
class SkyvarnServiceUrl : public ::testing::Test {
 protected:
  std::vector<std::string> Sim(const std::string& cert, const std::string& key) const {
    std::vector<std::string> args = {"--stations", std::to_string(kStations),
                                     "--user",     "login",
                                     "--password", "secret",
                                     "--path",     kPath};
    if (!cert.empty()) args.insert(args.end(), {"--tls-cert", cert, "--tls-key", key});
    return args;
  }
  CTestCertificates m_certs;
};

TEST_F(SkyvarnServiceUrl, HttpsWithATrustedCertificateDownloadsAsOverHttp) {
  static const struct {
    const char* host;
    bool zip;
    const char* virtualHost;  // ServiceVirtualHost, or null
    const char* wantHost;     // the start of the Host line sent
  } kCases[] = {
      {"127.0.0.1", false, nullptr, "127.0.0.1"},
      {"localhost", true, nullptr, "localhost"},
      // The Host line may name another host; the connection and its certificate
      // check still go to the URL's host.
      {"127.0.0.1", true, "listings.example", "listings.example"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.host) + (c.zip ? " zip" : " plain"));
    CSimulator sim(Sim(m_certs.CertFile(), m_certs.KeyFile()));
    CInstallation install;
    std::string ini = std::string("[Options]\nServiceHost=127.0.0.1:9\nDownloadZip=") +
                      (c.zip ? "true" : "false") + "\nServiceURL=https://" + c.host + ":" +
                      std::to_string(sim.Port()) + kPath + "\n";
    if (c.virtualHost) ini += std::string("ServiceVirtualHost=") + c.virtualHost + "\n";
    install.WriteIni(ini);
    CProcessResult r = install.Run({"login", "secret"}, Env(m_certs.CaFile()));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Parse Complete."), std::string::npos) << r.out;

    // The challenge, then the answer: the request line and the Host line as over HTTP.
    std::vector<std::string> requests = sim.Requests();
    ASSERT_EQ(requests.size(), 2u) << r.out;
    EXPECT_EQ(requests[1].rfind(std::string("POST ") + kPath + " HTTP/1.1\r\n", 0), 0u)
        << requests[1].substr(0, 300);
    EXPECT_NE(requests[1].find(std::string("\r\nHost: ") + c.wantHost), std::string::npos)
        << requests[1].substr(0, 300);
    EXPECT_TRUE(ReadFileOrMissing(install.Database() + "/SkyvarnEPGData.xml") ==
                ReplyTo(requests[1]));
  }
}

TEST_F(SkyvarnServiceUrl, ACertificateItMustNotTrustReachesNothing) {
  static const struct {
    const char* name;
    bool wrongName;        // the server shows the certificate for another name
    const char* caBundle;  // "ca", "other" or "" (the system's bundle)
  } kCases[] = {
      {"signed by a CA not in the bundle", false, "other"},
      {"the system's bundle only", false, ""},
      {"the trusted CA's certificate for another name", true, "ca"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CSimulator sim(Sim(c.wrongName ? m_certs.WrongNameCertFile() : m_certs.CertFile(),
                       c.wrongName ? m_certs.WrongNameKeyFile() : m_certs.KeyFile()));
    CInstallation install;
    install.WriteIni(
        "[Options]\nServiceHost=127.0.0.1:9\nDownloadZip=false\nServiceURL=https://127.0.0.1:" +
        std::to_string(sim.Port()) + kPath + "\n");
    // The listings of an earlier run stay as they were.
    CXtvdOptions earlier;
    earlier.stations = 3;
    const std::string document = GenerateXtvdText(earlier);
    ASSERT_TRUE(WriteFile(install.Database() + "/SkyvarnEPGData.xml", document));
    const std::string bundle = std::string(c.caBundle) == "ca"      ? m_certs.CaFile()
                               : std::string(c.caBundle) == "other" ? m_certs.OtherCaFile()
                                                                    : "";
    CProcessResult r = install.Run({"login", "secret"}, Env(bundle));
    EXPECT_EQ(r.status, kNotRenewed) << r.out << r.err;
    EXPECT_EQ(sim.Requests().size(), 0u);
    EXPECT_TRUE(ReadFileOrMissing(install.Database() + "/SkyvarnEPGData.xml") == document);
  }
}

TEST_F(SkyvarnServiceUrl, HttpAtThePortAndPathOfTheUrl) {
  CSimulator sim(Sim("", ""));
  CInstallation install;
  install.WriteIni(
      "[Options]\nDownloadZip=false\nServiceHost=127.0.0.1:9\nServiceURL=http://127.0.0.1:" +
      std::to_string(sim.Port()) + kPath + "\n");
  CProcessResult r = install.Run({"login", "secret"}, Env(""));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> requests = sim.Requests();
  ASSERT_EQ(requests.size(), 2u) << r.out;
  EXPECT_EQ(requests[1].rfind(std::string("POST ") + kPath + " HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[1].find("\r\nHost: 127.0.0.1"), std::string::npos);
  EXPECT_TRUE(ReadFileOrMissing(install.Database() + "/SkyvarnEPGData.xml") ==
              ReplyTo(requests[1]));
}

}  // namespace
