#include "server.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <httplib.h>

#include "ini_edit.h"
#include "ini_file.h"
#include "json.h"
#include "platform/text_file.h"
#include "stations.h"

namespace {

const char kJson[] = "application/json; charset=utf-8";

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (n == 4) return false;
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content("{\"error\":" + JsonQuote(message) + "}", kJson);
}

std::string SettingsJson(const std::string& text, const CSintrelOptions& options) {
  CSintrelSettings s = ReadSettings(text);
  std::string out = "{\"revision\":" + JsonQuote(TextRevision(text)) +
                    ",\"iniPath\":" + JsonQuote(options.m_iniPath) + ",\"options\":{" +
                    "\"DownloadZip\":" + (s.m_downloadZip ? "true" : "false") +
                    ",\"ServiceHost\":" + JsonQuote(s.m_serviceHost) +
                    ",\"ServiceVirtualHost\":" + JsonQuote(s.m_serviceVirtualHost) +
                    "},\"channels\":[";
  for (size_t i = 0; i < s.m_channels.size(); ++i) {
    const CIniEntry& e = s.m_channels[i];
    if (i > 0) out += ",";
    bool locked = !IsUtf8(e.m_key) || !IsUtf8(e.m_value);
    out += "{\"key\":" + JsonQuote(e.m_key) + ",\"value\":" + JsonQuote(e.m_value) +
           ",\"locked\":" + (locked ? "true" : "false") + "}";
  }
  out += "],\"listings\":" + JsonQuote(options.m_listingsPath);
  std::vector<CListedStation> stations;
  std::string err;
  if (options.m_listingsPath.empty()) {
    err = "The work directory of the corvana installation is not known";
  } else {
    ReadListedStations(options.m_listingsPath, &stations, &err);
  }
  out += ",\"listingsError\":" + JsonQuote(err) + ",\"stations\":[";
  for (size_t i = 0; i < stations.size(); ++i) {
    const CListedStation& st = stations[i];
    if (i > 0) out += ",";
    out += "{\"id\":" + JsonQuote(st.m_id) + ",\"callSign\":" + JsonQuote(st.m_callSign) +
           ",\"name\":" + JsonQuote(st.m_name) + ",\"affiliate\":" + JsonQuote(st.m_affiliate) +
           ",\"fccChannel\":" + std::to_string(st.m_fccChannel) + ",\"maps\":[";
    for (size_t k = 0; k < st.m_maps.size(); ++k) {
      if (k > 0) out += ",";
      out += "[" + std::to_string(st.m_maps[k].first) + "," +
             std::to_string(st.m_maps[k].second) + "]";
    }
    out += "]}";
  }
  return out + "]}";
}

// The settings of a save request; false with *err when a member is missing or
// of the wrong type.
bool SettingsFromJson(const CJsonValue& body, CSintrelSettings* s, std::string* revision,
                      std::string* err) {
  using T = CJsonValue::Type;
  const CJsonValue* rev = body.Find("revision");
  const CJsonValue* options = body.Find("options");
  const CJsonValue* channels = body.Find("channels");
  if (rev == nullptr || rev->m_type != T::kString || options == nullptr ||
      options->m_type != T::kObject || channels == nullptr || channels->m_type != T::kArray) {
    *err = "The request needs revision, options and channels";
    return false;
  }
  *revision = rev->m_string;
  const CJsonValue* zip = options->Find("DownloadZip");
  const CJsonValue* host = options->Find("ServiceHost");
  const CJsonValue* virtualHost = options->Find("ServiceVirtualHost");
  if (zip == nullptr || zip->m_type != T::kBool || host == nullptr ||
      host->m_type != T::kString || virtualHost == nullptr || virtualHost->m_type != T::kString) {
    *err = "The options need DownloadZip, ServiceHost and ServiceVirtualHost";
    return false;
  }
  s->m_downloadZip = zip->m_bool;
  s->m_serviceHost = host->m_string;
  s->m_serviceVirtualHost = virtualHost->m_string;
  for (const CJsonValue& c : channels->m_array) {
    const CJsonValue* key = c.Find("key");
    const CJsonValue* value = c.Find("value");
    if (key == nullptr || key->m_type != T::kString || value == nullptr ||
        value->m_type != T::kString) {
      *err = "Every channel entry needs a key and a value";
      return false;
    }
    s->m_channels.push_back({key->m_string, value->m_string});
  }
  return true;
}

}  // namespace

std::string NewToken(std::string* err) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = "Cannot open /dev/urandom";
    return "";
  }
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = read(fd, bytes + got, sizeof bytes - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got < sizeof bytes) {
    *err = "Cannot read /dev/urandom";
    return "";
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

CSintrelServer::CSintrelServer(CSintrelOptions options, std::string token)
    : m_options(std::move(options)),
      m_token(std::move(token)),
      m_server(std::make_unique<httplib::Server>()),
      m_lastRequest(std::chrono::steady_clock::now()) {}

CSintrelServer::~CSintrelServer() = default;

std::string CSintrelServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/?token=" + m_token;
}

void CSintrelServer::Touch() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastRequest = std::chrono::steady_clock::now();
  m_closing = false;
  m_wake.notify_all();
}

void CSintrelServer::ScheduleClose() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastRequest = std::chrono::steady_clock::now();
  m_closing = true;
  m_wake.notify_all();
}

void CSintrelServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    m_wake.notify_all();
  }
  m_server->stop();
}

int CSintrelServer::Bind(std::string* err) {
  httplib::Server& svr = *m_server;
  svr.set_keep_alive_max_count(100);
  svr.set_keep_alive_timeout(2);  // an idle browser connection must not hold the end
  svr.set_read_timeout(5, 0);
  svr.set_write_timeout(5, 0);
  svr.set_payload_max_length(1 << 20);

  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    std::string host = req.get_header_value("Host");
    std::string token = req.get_header_value("X-Sintrel-Token");
    if (token.empty()) token = req.get_param_value("token");
    if (host != "127.0.0.1:" + std::to_string(m_port) || !ConstantTimeEquals(token, m_token)) {
      SendError(res, 403, "This request does not carry the page's token");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path != "/api/close") Touch();
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    std::string page;
    int error = 0;
    if (!ReadWholeFile(m_options.m_pagePath, &page, &error)) {
      SendError(res, 500, "Cannot read the page " + m_options.m_pagePath);
      return;
    }
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                   "img-src data:; connect-src 'self'; form-action 'none'; "
                   "frame-ancestors 'none'; base-uri 'none'");
    res.set_content(page, "text/html; charset=utf-8");
  });

  svr.Get("/api/settings", [this](const httplib::Request&, httplib::Response& res) {
    std::string text, err;
    if (!ReadIniFile(m_options.m_iniPath, &text, &err)) {
      SendError(res, 500, err);
      return;
    }
    res.set_content(SettingsJson(text, m_options), kJson);
  });

  svr.Post("/api/settings", [this](const httplib::Request& req, httplib::Response& res) {
    CJsonValue body;
    CSintrelSettings settings;
    std::string revision, err, text;
    if (!ParseJson(req.body, &body, &err) || !SettingsFromJson(body, &settings, &revision, &err)) {
      SendError(res, 400, err);
      return;
    }
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (!ReadIniFile(m_options.m_iniPath, &text, &err)) {
      SendError(res, 500, err);
      return;
    }
    if (revision != TextRevision(text)) {
      SendError(res, 409,
                "The INI file changed since the page read it. Reload the page to see the change.");
      return;
    }
    // Entries the page cannot show faithfully (not UTF-8) are kept as they are.
    for (const CIniEntry& e : ReadSettings(text).m_channels) {
      if (!IsUtf8(e.m_key) || !IsUtf8(e.m_value)) settings.m_channels.push_back(e);
    }
    if (!ApplySettings(settings, &text, &err)) {
      SendError(res, 400, err);
      return;
    }
    if (!SaveIniFile(m_options.m_iniPath, text, &err)) {
      SendError(res, 500, err);
      return;
    }
    res.set_content("{\"revision\":" + JsonQuote(TextRevision(text)) + "}", kJson);
  });

  svr.Post("/api/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", kJson);
  });

  svr.Post("/api/close", [this](const httplib::Request&, httplib::Response& res) {
    ScheduleClose();
    res.set_content("{}", kJson);
  });

  m_port = svr.bind_to_any_port("127.0.0.1");
  if (m_port <= 0) {
    *err = "Cannot listen on 127.0.0.1";
    m_port = -1;
  }
  return m_port;
}

void CSintrelServer::Run() {
  std::thread watch([this] {
    // A stop before the server runs would be lost: wait until it listens.
    while (!m_server->is_running() && !m_listenEnded) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopped) {
      auto limit = m_closing ? m_options.m_closeGrace : m_options.m_idle;
      auto deadline = m_lastRequest + limit;
      if (std::chrono::steady_clock::now() >= deadline) break;
      m_wake.wait_until(lock, deadline);
    }
    lock.unlock();
    m_server->stop();
  });
  m_server->listen_after_bind();
  m_listenEnded = true;
  Stop();
  watch.join();
}
