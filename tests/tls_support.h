#pragma once
// Certificates for the HTTPS tests, made at run time with the openssl command
// line: a test CA, a server certificate it signed for 127.0.0.1 and localhost,
// one it signed for another name only, and a second CA that signed nothing the
// server shows.

#include <string>

#include "testing/fakes.h"

class CTestCertificates {
 public:
  // Makes them all in a temporary folder. Aborts the test binary, saying why, when
  // openssl is missing or fails.
  CTestCertificates();

  // The CA that signed the server's certificate (PEM): what a client trusts.
  std::string CaFile() const { return m_dir.path() + "/ca.pem"; }
  // The server's certificate (PEM; subjectAltName IP 127.0.0.1 and DNS localhost).
  std::string CertFile() const { return m_dir.path() + "/server.pem"; }
  // The server certificate's private key (PEM, unencrypted).
  std::string KeyFile() const { return m_dir.path() + "/server.key"; }
  // A certificate of the same CA for elsewhere.example only, and its key: right
  // CA, wrong name for 127.0.0.1.
  std::string WrongNameCertFile() const { return m_dir.path() + "/wrong-name.pem"; }
  std::string WrongNameKeyFile() const { return m_dir.path() + "/wrong-name.key"; }
  // Another CA (PEM): a client that trusts only this one refuses the server.
  std::string OtherCaFile() const { return m_dir.path() + "/other-ca.pem"; }
  // The folder that holds them, for files a test writes beside them.
  const CTempDir& Dir() const { return m_dir; }

 private:
  void OpenSsl(const std::string& arguments) const;

  CTempDir m_dir;
};
