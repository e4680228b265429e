// skyvarn-sim: the listings service on loopback, and the reply generator.
// Usage: see README.md beside this file.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/version.h"
#include "sim_connection.h"
#include "sim_protocol.h"
#include "xtvd_generator.h"

namespace {

// Set only by the SIGTERM and SIGINT handler. The accept loop and HoldUntilClosed poll it every
// 200 ms, so the server stops within about that long.
volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

// A request head larger than kMaxHead, or a Content-Length above kMaxBody, makes ReadRequest fail,
// and Serve answers 400.
constexpr size_t kMaxHead = 64 * 1024;
constexpr long kMaxBody = 1024 * 1024;

// Port 0 lets the kernel choose the port, which is then printed and written to portFile.
// faultBytes holds the HTTP code for the status fault and a byte count for cut and short.
struct COptions {
  int port = 0;
  std::string portFile;
  CAccount account{"skyvarn", "skyvarn", false};
  int stations = 20;
  uint64_t seed = 1;
  std::string fault;
  long faultBytes = 0;
  std::string serveFile;
  std::string recordDir;
  std::string path = "/tvlistings/xtvdService";
  std::string tlsCert;
  std::string tlsKey;
};

// The server form takes options in any order. "generate" must come first, and --help or --version
// must stand alone.
constexpr const char* kUsage =
    "Usage: skyvarn-sim [--port N] [--port-file F] [--user U] [--password P]\n"
    "                   [--auth digest|basic] [--path P] [--tls-cert CERT.pem --tls-key KEY.pem]\n"
    "                   [--stations N] [--seed S] [--fault F] [--serve-file PATH]\n"
    "                   [--record-dir DIR]\n"
    "       skyvarn-sim generate --stations N --start YYYY-MM-DD --days D --out FILE\n"
    "                   [--seed S] [--zip]\n"
    "       skyvarn-sim --help | --version\n"
    "\n"
    "Serves the listings download (SOAP over HTTP, or HTTPS with --tls-cert and\n"
    "--tls-key) on 127.0.0.1 at --path (default /tvlistings/xtvdService) until\n"
    "SIGTERM or SIGINT. Faults (--fault): status:CODE, stall, cut:BYTES, short:BYTES,\n"
    "plain-for-zip, empty. \"generate\" writes a reply document to FILE instead.\n";

// Wrong arguments or a server that cannot start: the reason on standard error, status 2.
void Fail(const std::string& text) {
  fprintf(stderr, "skyvarn-sim: %s\n", text.c_str());
  exit(2);
}

bool SendText(CConnection& c, const std::string& text) { return c.Send(text.data(), text.size()); }

// Sends up to limit bytes of the file (all of it with limit < 0).
bool SendFile(CConnection& c, const std::string& path, long limit) {
  // Returns false when the file cannot be opened or a Send fails. A file shorter than limit just
  // ends the loop early and still returns true.
  FILE* in = fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  char buffer[65536];
  bool ok = true;
  long sent = 0;
  while (ok && (limit < 0 || sent < limit)) {
    size_t want = sizeof buffer;
    // For example, with limit 1000 the first read asks for min(65536, 1000) = 1000 bytes. When
    // sent reaches 1000 the loop ends.
    if (limit >= 0 && static_cast<long>(want) > limit - sent)
      want = static_cast<size_t>(limit - sent);
    size_t n = fread(buffer, 1, want, in);
    if (n == 0) break;
    ok = c.Send(buffer, n);
    sent += static_cast<long>(n);
  }
  fclose(in);
  return ok;
}

long FileSize(const std::string& path) {
  struct stat st;
  // -1 when stat fails; main uses that to refuse a --serve-file it cannot stat.
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string TempPath(const char* suffix) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/skyvarn-sim-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp needs the XXXXXX at the very end, so the suffix is added afterwards by renaming the
  // created file. An empty path means no file was made.
  int fd = mkstemp(name.data());
  if (fd < 0) return std::string();
  close(fd);
  std::string path = name.data();
  if (*suffix) {
    std::string renamed = path + suffix;
    rename(path.c_str(), renamed.c_str());
    path = renamed;
  }
  return path;
}

void Record(const COptions& o, int* counter, const std::string& raw) {
  // The counter advances only when recording, giving request-001.bin, request-002.bin and so on.
  if (o.recordDir.empty()) return;
  char name[32];
  snprintf(name, sizeof name, "/request-%03d.bin", ++*counter);
  std::string path = o.recordDir + name;
  std::string temp = path + ".tmp";
  // Each request is written to a ".tmp" name and renamed into place, so a watcher of recordDir
  // only ever sees whole files.
  FILE* out = fopen(temp.c_str(), "wb");
  if (out == nullptr) return;
  fwrite(raw.data(), 1, raw.size(), out);
  fclose(out);
  rename(temp.c_str(), path.c_str());
}

// Reads one request (head and Content-Length body). False when the client went
// away or sent something that is not HTTP.
bool ReadRequest(CConnection& c, std::string* raw, CHttpRequest* request, std::string* body) {
  size_t headEnd = std::string::npos;
  char buffer[8192];
  // Reads until the blank line that ends the head. The size check comes before each read, so the
  // head may pass kMaxHead by up to one buffer before it is refused.
  while ((headEnd = raw->find("\r\n\r\n")) == std::string::npos) {
    if (raw->size() > kMaxHead) return false;
    ssize_t n = c.Receive(buffer, sizeof buffer);
    if (n <= 0) return false;
    raw->append(buffer, static_cast<size_t>(n));
  }
  if (!ParseRequestHead(raw->substr(0, headEnd), request)) return false;
  long length = RequestContentLength(*request);
  // A negative length is refused along with an oversized one. Bytes beyond head plus body stay in
  // raw but are not part of *body.
  if (length < 0 || length > kMaxBody) return false;
  size_t total = headEnd + 4 + static_cast<size_t>(length);
  while (raw->size() < total) {
    ssize_t n = c.Receive(buffer, sizeof buffer);
    if (n <= 0) return false;
    raw->append(buffer, static_cast<size_t>(n));
  }
  *body = raw->substr(headEnd + 4, static_cast<size_t>(length));
  return true;
}

void SendSimple(CConnection& c, int status, const char* reason, const std::string& extraHeaders,
                const std::string& text) {
  // Every reply says "Connection: close", and each connection serves one request.
  SendText(c, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                  "\r\nServer: skyvarn-sim\r\nContent-Type: text/html\r\n" + extraHeaders +
                  "Content-Length: " + std::to_string(text.size()) +
                  "\r\nConnection: close\r\n\r\n" + text);
}

// The window the request asks for, or today and 13 more days.
CXtvdOptions WindowOf(const COptions& o, const std::string& body) {
  CXtvdOptions x;
  x.stations = o.stations;
  x.seed = o.seed;
  int y2, m2, d2;
  // A window of 40 days is cut to 31, and an end before the start gives 1 day. When either date is
  // missing or unreadable, the window is today in UTC and 13 more days.
  if (ParseXtvdDate(ElementText(body, "startTime"), &x.year, &x.month, &x.day) &&
      ParseXtvdDate(ElementText(body, "endTime"), &y2, &m2, &d2)) {
    int days = DaysInclusive(x.year, x.month, x.day, y2, m2, d2);
    x.days = days < 1 ? 1 : days > 31 ? 31 : days;
    return x;
  }
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  x.year = utc.tm_year + 1900;
  x.month = utc.tm_mon + 1;
  x.day = utc.tm_mday;
  x.days = 14;
  return x;
}

// Waits until the client closes the connection (or the server is stopped).
void HoldUntilClosed(CConnection& c) {
  char buffer[4096];
  // WaitReadable is given 200 ms, so g_stop is checked between waits. The loop ends when Receive
  // returns 0 or less.
  while (!g_stop) {
    if (c.WaitReadable(200) && c.Receive(buffer, sizeof buffer) <= 0) return;
  }
}

void Serve(CConnection& c, const COptions& o, int* counter, long* nonceCounter) {
  std::string raw, body;
  CHttpRequest request;
  bool complete = ReadRequest(c, &raw, &request, &body);
  // Whatever arrived is recorded, even a request that was cut short or refused.
  if (!raw.empty()) Record(o, counter, raw);
  if (!complete) {
    SendSimple(c, 400, "Bad Request", "", "bad request\n");
    return;
  }
  // Checks run in a fixed order: 400 for an unreadable request, 404 for another path, 405 for
  // another method, then authentication, and only then the faults.
  if (request.target != o.path) {
    SendSimple(c, 404, "Not Found", "", "not found\n");
    return;
  }
  if (request.method != "POST") {
    SendSimple(c, 405, "Method Not Allowed", "Allow: POST\r\n", "method not allowed\n");
    return;
  }
  // One nonce per challenge; a response must answer the latest one.
  static std::string nonce;
  // nonce is static, so it is shared across connections. The very first request always gets a 401,
  // because no nonce exists yet. Each failed check makes a new nonce, so an answer to an older
  // challenge fails.
  if (nonce.empty() || !CheckCredentials(request, o.account, nonce)) {
    // The counter, process id and time are hashed, so successive challenges differ even within one
    // second.
    nonce = Md5Hex("nonce:" + std::to_string(++*nonceCounter) + ":" + std::to_string(getpid()) +
                   ":" + std::to_string(time(nullptr)));
    SendSimple(c, 401, "Unauthorized", "WWW-Authenticate: " + Challenge(o.account, nonce) + "\r\n",
               "<html><body>401 Unauthorized</body></html>\n");
    return;
  }

  // faultBytes holds the status code, checked in main to be 100 to 999. There is no
  // Content-Length, so the body ends when the connection closes.
  if (o.fault == "status") {
    std::string text = "error " + std::to_string(o.faultBytes) + "\n";
    SendText(c, "HTTP/1.1 " + std::to_string(o.faultBytes) +
                    " Simulated\r\nServer: skyvarn-sim\r\nContent-Type: text/plain\r\n"
                    "Connection: close\r\n\r\n" +
                    text);
    return;
  }
  const std::string* encoding = request.Header("Accept-Encoding");
  // "zip" must appear in Accept-Encoding without "gzip". "zip" alone qualifies, but "gzip" or
  // "gzip, zip" does not. The plain-for-zip fault sends the plain document even when zip was asked
  // for.
  const bool zip = encoding && encoding->find("zip") != std::string::npos &&
                   encoding->find("gzip") == std::string::npos && o.fault != "plain-for-zip";

  std::string replyPath = o.serveFile;
  std::string xmlTemp, zipTemp;
  // A --serve-file is sent as it is whether zip was asked for or not; only the Content-Type
  // follows zip. The empty fault generates nothing.
  if (replyPath.empty() && o.fault != "empty") {
    std::string error;
    xmlTemp = TempPath(".xml");
    if (xmlTemp.empty() || !WriteXtvdFile(WindowOf(o, body), xmlTemp, &error)) {
      SendSimple(c, 500, "Internal Server Error", "", "cannot generate\n");
      unlink(xmlTemp.c_str());
      return;
    }
    replyPath = xmlTemp;
    if (zip) {
      zipTemp = TempPath(".zip");
      if (zipTemp.empty() || !WriteZipOfFile(xmlTemp, "xtvdResponse.xml", zipTemp, &error)) {
        SendSimple(c, 500, "Internal Server Error", "", "cannot zip\n");
        unlink(xmlTemp.c_str());
        unlink(zipTemp.c_str());
        return;
      }
      replyPath = zipTemp;
    }
  }

  std::string head = "HTTP/1.1 200 OK\r\nServer: skyvarn-sim\r\nContent-Type: ";
  head += zip ? "application/zip" : "text/xml; charset=utf-8";
  head += "\r\n";
  // Only the short fault sends a Content-Length. It announces the whole file, then sends
  // faultBytes of it, so the body ends before the announced length. Every other reply ends at
  // close.
  if (o.fault == "short") head += "Content-Length: " + std::to_string(FileSize(replyPath)) + "\r\n";
  head += "Connection: close\r\n\r\n";
  SendText(c, head);
  if (o.fault == "empty") {
    // Nothing after the head.
  } else if (o.fault == "stall") {
    // stall sends the first 1000 bytes and then holds the connection open until the client gives
    // up or the server stops.
    SendFile(c, replyPath, 1000);
    HoldUntilClosed(c);
  } else if (o.fault == "cut") {
    // cut sends faultBytes and then calls Reset instead of leaving the connection to an ordinary
    // close.
    SendFile(c, replyPath, o.faultBytes);
    c.Reset();
  } else if (o.fault == "short") {
    SendFile(c, replyPath, o.faultBytes);
  } else {
    SendFile(c, replyPath, -1);
  }
  // Generated files are removed once sent. A --serve-file is never removed, since xmlTemp and
  // zipTemp stay empty for it.
  if (!xmlTemp.empty()) unlink(xmlTemp.c_str());
  if (!zipTemp.empty()) unlink(zipTemp.c_str());
}

void WritePortFile(const std::string& path, int port) {
  // The port is written under a ".tmp" name and renamed, so a reader never sees a partial number.
  std::string temp = path + ".tmp";
  FILE* out = fopen(temp.c_str(), "w");
  if (out == nullptr) Fail("cannot write " + temp);
  fprintf(out, "%d\n", port);
  if (fclose(out) != 0 || rename(temp.c_str(), path.c_str()) != 0) Fail("cannot write " + path);
}

int RunServer(const COptions& o) {
  // With SIGPIPE ignored, writing to a client that went away returns an error instead of ending
  // the server.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  // sa_flags stays 0, so a stop signal interrupts poll. poll then returns -1, and the loop
  // rechecks g_stop.
  stop.sa_handler = OnStopSignal;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  SSL_CTX* tls = nullptr;
  if (!o.tlsCert.empty()) {
    std::string error;
    tls = NewTlsContext(o.tlsCert, o.tlsKey, &error);
    if (tls == nullptr) Fail(error);
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) Fail(std::string("socket: ") + strerror(errno));
  int one = 1;
  // Lets a restarted server bind a port whose earlier connections are still closing.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(o.port));
  // Only the loopback address is bound, so the server is reachable from this machine alone.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Fail(std::string("bind: ") + strerror(errno));
  }
  if (listen(listener, 16) != 0) Fail(std::string("listen: ") + strerror(errno));
  socklen_t length = sizeof address;
  // Reads back the port actually bound, which is what --port 0 needs.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  if (!o.portFile.empty()) WritePortFile(o.portFile, port);
  printf("skyvarn-sim listening on 127.0.0.1:%d (%s://127.0.0.1:%d%s)\n", port,
         tls ? "https" : "http", port, o.path.c_str());
  // Flushed at once, so a parent reading standard output sees the line before the first request.
  fflush(stdout);

  int counter = 0;
  long nonceCounter = 0;
  while (!g_stop) {
    pollfd p{listener, POLLIN, 0};
    // The 200 ms timeout lets the loop see g_stop even when no client connects.
    int n = poll(&p, 1, 200);
    if (n <= 0) continue;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval timeout{30, 0};
    // A 30 s receive timeout on the socket keeps one silent client from holding the server
    // forever. Connections are served one at a time.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    CConnection connection(fd, tls);
    std::string error;
    // A failed handshake is reported on standard error, and the connection is dropped unserved.
    if (connection.Handshake(&error)) {
      Serve(connection, o, &counter, &nonceCounter);
    } else {
      fprintf(stderr, "skyvarn-sim: %s\n", error.c_str());
    }
  }
  close(listener);
  SSL_CTX_free(tls);
  return 0;
}

long NumberArg(const std::string& text, const char* what) {
  char* end = nullptr;
  long value = strtol(text.c_str(), &end, 10);
  // Accepts only a non-negative decimal number. An empty text, trailing characters or a minus sign
  // ends the program with status 2.
  if (text.empty() || *end != '\0' || value < 0) Fail(std::string("bad ") + what + ": " + text);
  return value;
}

int RunGenerate(int argc, char** argv) {
  CXtvdOptions x;
  std::string out;
  bool zip = false;
  // Scanning starts at argv[2], after "generate". next() consumes the following argument and fails
  // when there is none.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--stations") {
      x.stations = static_cast<int>(NumberArg(next(), "station count"));
    } else if (a == "--start") {
      if (!ParseXtvdDate(next(), &x.year, &x.month, &x.day)) Fail("bad --start date");
    } else if (a == "--days") {
      x.days = static_cast<int>(NumberArg(next(), "day count"));
    } else if (a == "--seed") {
      x.seed = static_cast<uint64_t>(NumberArg(next(), "seed"));
    } else if (a == "--out") {
      out = next();
    } else if (a == "--zip") {
      zip = true;
    } else if (a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      Fail("unknown option " + a);
    }
  }
  // --out is required. --days of 0, the default of CXtvdOptions unless given, would make no
  // document.
  if (out.empty()) Fail("generate needs --out FILE");
  if (x.days < 1) Fail("--days must be at least 1");
  std::string error;
  if (!zip) {
    if (!WriteXtvdFile(x, out, &error)) Fail(error);
    return 0;
  }
  // With --zip the document goes to a temporary XML file first, then into the archive as
  // "xtvdResponse.xml". The temporary file is removed whether or not that worked.
  std::string xml = TempPath(".xml");
  bool ok = WriteXtvdFile(x, xml, &error) && WriteZipOfFile(xml, "xtvdResponse.xml", out, &error);
  unlink(xml.c_str());
  if (!ok) Fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // "generate" must be the first argument. --help and --version count only when they are the only
  // argument.
  if (argc >= 2 && std::string(argv[1]) == "generate") return RunGenerate(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--help") {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    printf("skyvarn-sim %s\n", SKYVARN_VERSION);
    return 0;
  }
  COptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--port") {
      o.port = static_cast<int>(NumberArg(next(), "port"));
    } else if (a == "--port-file") {
      o.portFile = next();
    } else if (a == "--user") {
      o.account.user = next();
    } else if (a == "--password") {
      o.account.password = next();
    } else if (a == "--auth") {
      std::string scheme = next();
      if (scheme != "digest" && scheme != "basic") Fail("--auth takes digest or basic");
      o.account.basic = scheme == "basic";
    } else if (a == "--stations") {
      o.stations = static_cast<int>(NumberArg(next(), "station count"));
    } else if (a == "--seed") {
      o.seed = static_cast<uint64_t>(NumberArg(next(), "seed"));
    } else if (a == "--fault") {
      std::string f = next();
      size_t colon = f.find(':');
      o.fault = f.substr(0, colon);
      // "cut:500" gives fault "cut" with 500 bytes. "stall:5" is refused, and so is "status" or
      // "cut" without a value, because the value must be present exactly when the fault needs one.
      if (colon != std::string::npos) o.faultBytes = NumberArg(f.substr(colon + 1), "fault value");
      bool needsValue = o.fault == "status" || o.fault == "cut" || o.fault == "short";
      bool known =
          needsValue || o.fault == "stall" || o.fault == "plain-for-zip" || o.fault == "empty";
      if (!known || needsValue != (colon != std::string::npos)) Fail("unknown fault " + f);
      // The status must be 100 to 999 so the status line carries a three-digit code.
      if (o.fault == "status" && (o.faultBytes < 100 || o.faultBytes > 999))
        Fail("bad status " + f);
    } else if (a == "--serve-file") {
      o.serveFile = next();
      // The file must be statable now, since Serve sends it to every client.
      if (FileSize(o.serveFile) < 0) Fail("cannot read " + o.serveFile);
    } else if (a == "--record-dir") {
      o.recordDir = next();
    } else if (a == "--path") {
      o.path = next();
      // The path must begin with '/', because Serve compares it exactly with the request target.
      if (o.path.empty() || o.path[0] != '/') Fail("--path must begin with /: " + o.path);
    } else if (a == "--tls-cert") {
      o.tlsCert = next();
    } else if (a == "--tls-key") {
      o.tlsKey = next();
    } else {
      Fail("unknown option " + a);
    }
  }
  // Port 0 stays allowed and means any free port.
  if (o.port > 65535) Fail("bad port");
  // TLS needs both files: a certificate without a key, or a key without a certificate, is refused.
  if (o.tlsCert.empty() != o.tlsKey.empty()) Fail("--tls-cert and --tls-key go together");
  return RunServer(o);
}
