// The HTTPS tests' certificates, made by the openssl command line.
#include "tls_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "e2e_support.h"

namespace {

// The openssl program on PATH, or empty.
std::string FindOpenSsl() {
  // When PATH is unset or empty, the search falls back to /usr/bin:/bin.
  const char* path = getenv("PATH");
  std::stringstream folders(path != nullptr && *path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry stands for the current directory, as it does for the shell.
    std::string candidate = (folder.empty() ? "." : folder) + "/openssl";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

}  // namespace

void CTestCertificates::OpenSsl(const std::string& arguments) const {
  // static, so the search runs once per process and every instance shares the result.
  static const std::string program = FindOpenSsl();
  if (program.empty()) {
    fprintf(stderr, "the openssl command is not installed (scripts/deps installs it)\n");
    abort();
  }
  std::vector<std::string> args = {program};
  std::stringstream words(arguments);
  for (std::string word; words >> word;) {
    // A word that starts with @ names a file in the certificate folder, so "@ca.key" becomes the
    // folder path plus "/ca.key"; arguments are split on whitespace, so none of them may hold a
    // space.
    args.push_back(word[0] == '@' ? m_dir.path() + "/" + word.substr(1) : word);
  }
  CProcessResult r = RunProcess(program, args, {}, "", 60);
  if (r.status != 0) {
    fprintf(stderr, "openssl %s failed (%d):\n%s\n", arguments.c_str(), r.status, r.err.c_str());
    abort();
  }
}

// Both CAs are made first, because the server certificates below are signed with ca.pem and
// ca.key.
CTestCertificates::CTestCertificates() {
  // @name is a file of the folder. Elliptic-curve keys: quick to make.
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  OpenSsl("req -x509 " + key + " -days 2 -subj /CN=Skyvarn-test-CA -keyout @ca.key -out @ca.pem");
  OpenSsl("req -x509 " + key +
          " -days 2 -subj /CN=Skyvarn-other-CA -keyout @other-ca.key -out @other-ca.pem");
  const struct {
    const char* name;
    const char* altNames;
  } kServers[] = {
      {"server", "IP:127.0.0.1,DNS:localhost"},
      {"wrong-name", "DNS:elsewhere.example"},
  };
  // For each server: a key and a signing request, then an extensions file, then the certificate
  // signed by the test CA.
  for (const auto& server : kServers) {
    const std::string name = server.name;
    OpenSsl("req " + key + " -subj /CN=" + name + " -keyout @" + name + ".key -out @" + name +
            ".csr");
    // subjectAltName is what a client matches the host against, so "wrong-name" passes the CA
    // check but fails for 127.0.0.1.
    m_dir.Write(name + ".ext", std::string("basicConstraints=CA:FALSE\n"
                                           "keyUsage=digitalSignature\n"
                                           "extendedKeyUsage=serverAuth\n"
                                           "subjectAltName=") +
                                   server.altNames + "\n");
    // -CAcreateserial writes a serial-number file beside ca.pem the first time and reuses it for
    // the second certificate.
    OpenSsl("x509 -req -in @" + name +
            ".csr -CA @ca.pem -CAkey @ca.key -CAcreateserial -days 2"
            " -extfile @" +
            name + ".ext -out @" + name + ".pem");
  }
}
