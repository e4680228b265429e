// A client connection of the simulator over plain TCP or OpenSSL's TLS.
#include "sim_connection.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Only the oldest queued OpenSSL error is appended, because ERR_get_error pops the first one; the
// rest of the queue is then cleared so that a later call does not report an error left over from
// this one.
std::string OpenSslError(const char* what) {
  std::string text = what;
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char detail[256];
    ERR_error_string_n(code, detail, sizeof detail);
    text += ": ";
    text += detail;
  }
  ERR_clear_error();
  return text;
}

}  // namespace

SSL_CTX* NewTlsContext(const std::string& certFile, const std::string& keyFile,
                       std::string* error) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) {
    *error = OpenSslError("cannot set up TLS");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // The chain is loaded first, then the key, then the key is checked against the certificate; any
  // failure falls through to free the context, so the caller never receives a half-configured one.
  if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1) {
    *error = OpenSslError(("cannot read the certificate " + certFile).c_str());
  } else if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
             SSL_CTX_check_private_key(context) != 1) {
    *error = OpenSslError(("cannot use the key " + keyFile + " with " + certFile).c_str());
  } else {
    return context;
  }
  SSL_CTX_free(context);
  return nullptr;
}

// A null tls leaves m_ssl null and the connection plain; if the SSL object cannot be made or bound
// to fd, m_failed is set and the failure is reported only by the later Handshake, while Receive
// and Send refuse.
CConnection::CConnection(int fd, SSL_CTX* tls) : m_fd(fd) {
  if (tls == nullptr) return;
  m_ssl = SSL_new(tls);
  if (m_ssl == nullptr || SSL_set_fd(m_ssl, fd) != 1) m_failed = true;
}

CConnection::~CConnection() {
  // SO_LINGER with a zero timeout makes close send RST and drop unsent data; close_notify is sent
  // only while TLS has not failed, since nothing may be sent after a fatal TLS error.
  if (m_reset) {
    linger hard{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  } else if (m_ssl != nullptr && !m_failed) {
    SSL_shutdown(m_ssl);
  }
  if (m_ssl != nullptr) SSL_free(m_ssl);
  // Clears errors that SSL_shutdown may have queued on this thread, so that they do not show up in
  // the next OpenSslError.
  ERR_clear_error();
  close(m_fd);
}

bool CConnection::Handshake(std::string* error) {
  if (m_failed) {
    *error = "cannot set up TLS for the connection";
    return false;
  }
  if (m_ssl == nullptr || SSL_accept(m_ssl) == 1) return true;
  m_failed = true;
  *error = OpenSslError("TLS handshake failed");
  return false;
}

ssize_t CConnection::Receive(char* buffer, size_t size) {
  if (m_failed) return -1;
  if (m_ssl == nullptr) {
    for (;;) {
      ssize_t n = recv(m_fd, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  size_t got = 0;
  if (SSL_read_ex(m_ssl, buffer, size, &got) == 1) return static_cast<ssize_t>(got);
  int reason = SSL_get_error(m_ssl, 0);
  ERR_clear_error();
  if (reason == SSL_ERROR_ZERO_RETURN) return 0;
  // Only SSL_ERROR_SSL and SSL_ERROR_SYSCALL make the connection unusable; other reasons, such as
  // a receive timeout showing up as a want-read, still return -1 but allow a later retry.
  m_failed = reason == SSL_ERROR_SSL || reason == SSL_ERROR_SYSCALL;
  return -1;
}

bool CConnection::Send(const char* data, size_t size) {
  if (m_failed) return false;
  while (size > 0) {
    size_t sent = 0;
    if (m_ssl != nullptr) {
      if (SSL_write_ex(m_ssl, data, size, &sent) != 1) {
        ERR_clear_error();
        m_failed = true;
        return false;
      }
    } else {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; EINTR retries the same chunk, and
      // other errors return false without setting m_failed.
      ssize_t n = send(m_fd, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      sent = static_cast<size_t>(n);
    }
    data += sent;
    size -= sent;
  }
  return true;
}

bool CConnection::WaitReadable(int milliseconds) {
  // Bytes already decrypted and buffered inside OpenSSL are invisible to poll on the socket, so
  // they are checked first.
  if (m_ssl != nullptr && SSL_pending(m_ssl) > 0) return true;
  pollfd p{m_fd, POLLIN, 0};
  // poll gives 0 on timeout and -1 on error, and both count as not readable.
  return poll(&p, 1, milliseconds) > 0;
}

void CConnection::Reset() { m_reset = true; }
