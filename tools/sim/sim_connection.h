#pragma once
// One client connection of the simulator, plain TCP or TLS over it, and the
// server's TLS context made from a certificate chain and its key.

#include <openssl/ssl.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// The server side of TLS (1.2 or later) from PEM files: the certificate chain
// (server certificate first) and its private key. Null, with *error, when either
// cannot be read or they do not belong together. The caller frees it with
// SSL_CTX_free.
SSL_CTX* NewTlsContext(const std::string& certFile, const std::string& keyFile, std::string* error);

class CConnection {
 public:
  // Takes over the accepted socket fd; tls null serves plain HTTP.
  CConnection(int fd, SSL_CTX* tls);
  // Ends the connection: TLS close_notify first (unless Reset), then close.
  ~CConnection();
  CConnection(const CConnection&) = delete;
  CConnection& operator=(const CConnection&) = delete;

  // The TLS handshake (true at once for plain HTTP). False, with *error, when
  // the client gave up or refused the certificate: nothing more may be sent.
  bool Handshake(std::string* error);
  // Up to size bytes: the count, 0 when the client closed, -1 on an error or
  // when the socket's receive timeout passed.
  ssize_t Receive(char* buffer, size_t size);
  // All of size bytes; false when the client went away.
  bool Send(const char* data, size_t size);
  // True when Receive has something to return within milliseconds.
  bool WaitReadable(int milliseconds);
  // The connection will end with a reset (RST), without close_notify.
  void Reset();

 private:
  int m_fd;
  SSL* m_ssl = nullptr;
  bool m_failed = false;
  bool m_reset = false;
};
