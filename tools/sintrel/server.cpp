// The launcher's web server: the page, the INI settings and the station list as
// JSON, for requests that carry the page's token.

#include "server.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "entry_preview.h"
#include "ini_edit.h"
#include "setting_checks.h"
#include "ini_file.h"
#include "platform/text_file.h"
#include "stations.h"

namespace {

using nlohmann::json;

// The content type of every JSON answer, errors included.
const char kJson[] = "application/json; charset=utf-8";

// After the length check, every byte pair is compared and the differences are ORed together. The
// time taken depends only on the length, not on where the strings differ.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Each lead byte's high bits give the count of continuation bytes that must follow: 0xxxxxxx 0,
// 110xxxxx 1, 1110xxxx 2, 11110xxx 3. Any other lead byte fails. For example "\xC3\x84" has n = 1
// and needs one 10xxxxxx byte after it.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (n == 4) return false;
    for (size_t k = 1; k <= n; ++k) {
      // i + k reaching the end means a sequence cut short by the end of the text, which also
      // fails.
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

void SendJson(httplib::Response& res, const json& body) {
  // Text that is not UTF-8 (an entry the page shows locked) goes out with U+FFFD.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

// Errors always carry a JSON body {"error": message}, so the page reads one shape for every
// failure.
void SendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  SendJson(res, json{{"error", message}});
}

// A request body as JSON. Values nested deeper than the page ever sends are
// refused without being built.
bool ParseBody(const std::string& text, json* body, std::string* err) {
  // Deeper than any request the page builds: the save request, for example, reaches depth 3.
  constexpr int kMaxDepth = 8;
  bool tooDeep = false;
  // Once the limit is crossed, tooDeep stays set, so every later event also returns false and
  // nothing more is kept.
  json::parser_callback_t limit = [&tooDeep](int depth, json::parse_event_t, json&) {
    if (depth > kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  *body = json::parse(text, limit, false);
  // Depth is tested before validity so that a refused deep value reports the depth message,
  // whatever state the callback left the value in.
  if (tooDeep) {
    *err = "The request is nested too deeply";
    return false;
  }
  if (body->is_discarded()) {
    *err = "The request is not valid JSON";
    return false;
  }
  return true;
}

// The string member name of object, or nullptr when it is missing or no string.
const std::string* StringMember(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  // The pointer refers into object and is valid only while that JSON value lives and is not
  // changed.
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The channel entries of a request: an array of {key, value} strings.
bool ChannelsFromJson(const json& body, std::vector<CIniEntry>* channels, std::string* err) {
  // The caller ensures body is an object, either through SettingsFromJson's check or the is_object
  // test in /api/stations.
  auto it = body.find("channels");
  if (it == body.end() || !it->is_array()) {
    *err = "The request needs channels";
    return false;
  }
  // On a bad entry the function returns false with the earlier entries already pushed, so callers
  // drop *channels on failure.
  for (const json& c : *it) {
    const std::string* key = StringMember(c, "key");
    const std::string* value = StringMember(c, "value");
    if (key == nullptr || value == nullptr) {
      *err = "Every channel entry needs a key and a value";
      return false;
    }
    channels->push_back({*key, *value});
  }
  return true;
}

// The settings of a save request; false with *err when a member is missing or
// of the wrong type.
bool SettingsFromJson(const json& body, CSintrelSettings* s, std::string* revision,
                      std::string* err) {
  // StringMember yields nullptr for a non-object body, and options becomes end(), so a non-object
  // body takes the first error branch.
  const std::string* rev = StringMember(body, "revision");
  auto options = body.is_object() ? body.find("options") : body.end();
  if (rev == nullptr || options == body.end() || !options->is_object()) {
    *err = "The request needs revision, options and channels";
    return false;
  }
  *revision = *rev;
  auto zip = options->find("DownloadZip");
  const std::string* host = StringMember(*options, "ServiceHost");
  const std::string* virtualHost = StringMember(*options, "ServiceVirtualHost");
  const std::string* url = StringMember(*options, "ServiceURL");
  const std::string* xmltv = StringMember(*options, "XmltvFile");
  // DownloadZip must be a JSON boolean; a string such as "false" is refused.
  if (zip == options->end() || !zip->is_boolean() || host == nullptr || virtualHost == nullptr ||
      url == nullptr || xmltv == nullptr) {
    *err = "The options need DownloadZip, ServiceHost, ServiceVirtualHost, ServiceURL and "
           "XmltvFile";
    return false;
  }
  s->m_downloadZip = zip->get<bool>();
  s->m_serviceHost = *host;
  s->m_serviceVirtualHost = *virtualHost;
  s->m_serviceUrl = *url;
  s->m_xmltvFile = *xmltv;
  // The channels are read last, so on their failure *revision and the options in *s are already
  // filled.
  return ChannelsFromJson(body, &s->m_channels, err);
}

// The text options and their checks, by INI key.
const struct {
  const char* m_key;
  bool (*m_check)(std::string_view value, std::string* err);
} kTextOptions[] = {
    {"ServiceHost", CheckHost},
    {"ServiceVirtualHost", CheckHost},
    {"ServiceURL", CheckServiceUrl},
    {"XmltvFile", CheckXmltvFile},
};

// The fields of a channel row, as the page names them.
const struct {
  const char* m_name;
  // A pointer to member, so one loop in /api/check can fill each named field of a row.
  std::string CChannelRow::*m_field;
} kRowFields[] = {
    {"channel", &CChannelRow::m_channel}, {"callSign", &CChannelRow::m_callSign},
    {"rf", &CChannelRow::m_rf},           {"reference", &CChannelRow::m_reference},
    {"sub", &CChannelRow::m_sub},
};

json StationJson(const CListedStation& st) {
  return json{{"id", st.m_id},
              {"callSign", st.m_callSign},
              {"name", st.m_name},
              {"affiliate", st.m_affiliate},
              {"fccChannel", st.m_fccChannel},
              {"rfChannel", st.m_rfChannel},
              {"referenceChannel", st.m_referenceChannel},
              {"subChannel", st.m_subChannel},
              {"hd", st.m_hd}};
}

// The INI text for the station list of the entries the page holds: the valid
// ones, the first of each key, written as a save would write them.
std::string MappingText(const std::vector<CIniEntry>& entries) {
  CSintrelSettings settings;
  std::string text, err;
  for (const CIniEntry& e : entries) {
    // Entries a save would refuse are dropped rather than failing the whole list, so a half-typed
    // row does not hide the stations.
    if (!CheckChannelKey(e.m_key, &err) || !CheckChannelValue(e.m_value, &err)) continue;
    settings.m_channels.push_back(e);
    text.clear();
    // ApplySettings runs again on the growing list after each entry. The entry just added is taken
    // back when it makes the list fail, so the first entry of a key wins.
    if (!ApplySettings(settings, &text, &err)) settings.m_channels.pop_back();  // a second key
  }
  // The kept entries are then written once into an empty text, giving the INI text that the
  // station list is read against.
  text.clear();
  ApplySettings(settings, &text, &err);
  return text;
}

// The station list with the mapping of iniText, and where it comes from.
json StationsJson(CListingsReader& listings, const std::string& iniText) {
  std::vector<CListedStation> stations;
  std::string err;
  // An empty path comes from main when no work directory was found. The answer then carries the
  // reason and an empty list instead of a read attempt.
  if (listings.Path().empty()) {
    err = "The work directory of the corvana installation is not known";
  } else {
    listings.Stations(iniText, &stations, &err);
  }
  json list = json::array();
  for (const CListedStation& st : stations) list.push_back(StationJson(st));
  // The listings path and the error are sent even when stations were read, with an empty error on
  // success.
  return json{{"listings", listings.Path()}, {"listingsError", err}, {"stations", list}};
}

json SettingsJson(const std::string& text, const CSintrelOptions& options,
                  CListingsReader& listings) {
  CSintrelSettings s = ReadSettings(text);
  json channels = json::array();
  for (const CIniEntry& e : s.m_channels) {
    // An entry that is not UTF-8 is still sent but marked locked. Its bytes go out with U+FFFD
    // through SendJson, and a save puts the original back.
    bool locked = !IsUtf8(e.m_key) || !IsUtf8(e.m_value);
    channels.push_back(json{{"key", e.m_key}, {"value", e.m_value}, {"locked", locked}});
  }
  json out = StationsJson(listings, text);
  // The revision is derived from the exact text read. A later save must send it back unchanged.
  out["revision"] = TextRevision(text);
  out["iniPath"] = options.m_iniPath;
  out["options"] = json{{"DownloadZip", s.m_downloadZip},
                        {"ServiceHost", s.m_serviceHost},
                        {"ServiceVirtualHost", s.m_serviceVirtualHost},
                        {"ServiceURL", s.m_serviceUrl},
                        {"XmltvFile", s.m_xmltvFile}};
  out["channels"] = channels;
  return out;
}

}  // namespace

// Sixteen random bytes become 32 lowercase hex digits. On failure the result is "" and *err says
// why.
std::string NewToken(std::string* err) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = "Cannot open /dev/urandom";
    return "";
  }
  unsigned char bytes[16];
  size_t got = 0;
  // read may return fewer bytes than asked, so it is called until all 16 arrive. An error or end
  // of file stops the loop and fails below.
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
    // The high nibble comes first: byte 0x3f gives "3f".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// The idle clock starts at construction, so time spent before the first request counts toward
// m_idle.
CSintrelServer::CSintrelServer(CSintrelOptions options, std::string token)
    : m_options(std::move(options)),
      m_token(std::move(token)),
      m_server(std::make_unique<httplib::Server>()),
      m_listings(std::make_unique<CListingsReader>(m_options.m_listingsPath)),
      m_preview(std::make_unique<CEntryPreview>()),
      m_lastRequest(std::chrono::steady_clock::now()) {}

CSintrelServer::~CSintrelServer() = default;

// m_port is meaningful only after Bind has succeeded.
std::string CSintrelServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/?token=" + m_token;
}

// Any request clears m_closing, so a page that reloads after asking to close keeps the server
// alive.
void CSintrelServer::Touch() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastRequest = std::chrono::steady_clock::now();
  m_closing = false;
  m_wake.notify_all();
}

// Restarts the clock with the m_closeGrace limit instead of ending at once, giving a reloading
// page time to come back.
void CSintrelServer::ScheduleClose() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastRequest = std::chrono::steady_clock::now();
  m_closing = true;
  m_wake.notify_all();
}

// The flag is set and the watcher woken under the lock, but the server is stopped outside it.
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
  // Each limit stops a stalled or idle connection from blocking the end of Run. Bodies are capped
  // at 1 MiB.
  svr.set_keep_alive_max_count(100);
  svr.set_keep_alive_timeout(2);  // an idle browser connection must not hold the end
  svr.set_read_timeout(5, 0);
  svr.set_write_timeout(5, 0);
  svr.set_payload_max_length(1 << 20);

  // Runs before every route. The Host header must name exactly this address and port, and the
  // token may come from the X-Sintrel-Token header or the token query parameter. A failure answers
  // 403 and skips the route.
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
    // A close request must not call Touch, which would clear the m_closing flag it sets.
    if (req.path != "/api/close") Touch();
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The page is read from disk on each request, so an edit to it shows on reload.
  svr.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    std::string page;
    int error = 0;
    if (!ReadWholeFile(m_options.m_pagePath, &page, &error)) {
      SendError(res, 500, "Cannot read the page " + m_options.m_pagePath);
      return;
    }
    // Scripts and styles may only be inline, and fetches may only go back to this origin.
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
    SendJson(res, SettingsJson(text, m_options, *m_listings));
  });

  svr.Post("/api/settings", [this](const httplib::Request& req, httplib::Response& res) {
    json body;
    CSintrelSettings settings;
    std::string revision, err, text;
    if (!ParseBody(req.body, &body, &err) || !SettingsFromJson(body, &settings, &revision, &err)) {
      SendError(res, 400, err);
      return;
    }
    // Reading, comparing the revision and writing happen under one lock, so two saves cannot both
    // pass the check against the same text.
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (!ReadIniFile(m_options.m_iniPath, &text, &err)) {
      SendError(res, 500, err);
      return;
    }
    // The request's revision must match the file as it is now. A change made by another program
    // since the page read it answers 409.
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
    // The new revision lets the page save again without reloading.
    SendJson(res, json{{"revision", TextRevision(text)}});
  });

  svr.Post("/api/stations", [this](const httplib::Request& req, httplib::Response& res) {
    json body;
    std::vector<CIniEntry> entries;
    std::string err;
    if (!ParseBody(req.body, &body, &err) || !body.is_object() ||
        !ChannelsFromJson(body, &entries, &err)) {
      // err stays empty when the body is valid JSON but not an object, hence the fallback message.
      SendError(res, 400, err.empty() ? "The request needs channels" : err);
      return;
    }
    // The entries the page shows locked (not UTF-8) stay on a save, but cannot
    // name a station: the listings' texts are UTF-8, and values are digits.
    SendJson(res, StationsJson(*m_listings, MappingText(entries)));
  });

  svr.Post("/api/check", [this](const httplib::Request& req, httplib::Response& res) {
    json body;
    std::string err;
    if (!ParseBody(req.body, &body, &err)) {
      SendError(res, 400, err);
      return;
    }
    // For each text option and each field of a channel row sent: "" when a save
    // would take it, else why not.
    json options = json::object();
    auto sentOptions = body.is_object() ? body.find("options") : body.end();
    for (const auto& option : kTextOptions) {
      // Without an options member no option is checked, and options stays an empty object.
      if (sentOptions == body.end()) break;
      if (const std::string* value = StringMember(*sentOptions, option.m_key)) {
        // err is reused across checks, which matters only on a failed check, where it has just
        // been filled.
        options[option.m_key] = option.m_check(*value, &err) ? "" : err;
      }
    }
    std::vector<CChannelRow> rows;
    auto sentRows = body.is_object() ? body.find("channels") : body.end();
    if (sentRows != body.end() && sentRows->is_array()) {
      for (const json& r : *sentRows) {
        CChannelRow row;
        for (const auto& field : kRowFields) {
          if (const std::string* value = StringMember(r, field.m_name)) row.*field.m_field = *value;
        }
        rows.push_back(std::move(row));
      }
    }
    // A valid row also gets what its entry makes of a station on its channel.
    json channels = json::array();
    std::vector<CChannelRowChecks> checks = CheckChannelRows(rows);
    for (size_t i = 0; i < checks.size(); ++i) {
      const CChannelRowChecks& c = checks[i];
      json row = {{"channel", c.m_channel}, {"callSign", c.m_callSign}, {"rf", c.m_rf},
                  {"reference", c.m_reference}, {"sub", c.m_sub}, {"effect", nullptr}};
      CEntryEffect effect;
      // A row is valid only when all five field messages are empty, and only then is its effect
      // looked up. The effect otherwise stays null.
      bool valid = (c.m_channel + c.m_callSign + c.m_rf + c.m_reference + c.m_sub).empty();
      if (valid && m_preview->Effect(EntryOfRow(rows[i]), &effect)) {
        row["effect"] = json{{"rfChannel", effect.m_rfChannel},
                             {"referenceChannel", effect.m_referenceChannel},
                             {"subChannel", effect.m_subChannel},
                             {"hd", effect.m_hd}};
      }
      channels.push_back(std::move(row));
    }
    SendJson(res, json{{"options", options}, {"channels", channels}});
  });

  // Its only purpose is the Touch in the pre-routing handler, which keeps an open page from
  // reaching the idle limit.
  svr.Post("/api/ping", [](const httplib::Request&, httplib::Response& res) {
    SendJson(res, json::object());
  });

  svr.Post("/api/close", [this](const httplib::Request&, httplib::Response& res) {
    ScheduleClose();
    SendJson(res, json::object());
  });

  // On success the port is the one the system chose. Failure stores -1 so that Url is never built
  // from a bad port.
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
      // The limit is m_closeGrace after a close request and m_idle otherwise. Both are counted
      // from the last request.
      auto limit = m_closing ? m_options.m_closeGrace : m_options.m_idle;
      auto deadline = m_lastRequest + limit;
      if (std::chrono::steady_clock::now() >= deadline) break;
      // Touch, ScheduleClose and Stop wake the wait. Each wakeup recomputes the deadline, since a
      // request may have moved it.
      m_wake.wait_until(lock, deadline);
    }
    lock.unlock();
    // Ends listen_after_bind on the main thread when the deadline passes.
    m_server->stop();
  });
  // Blocks until the watcher or Stop ends the server.
  m_server->listen_after_bind();
  // Set before Stop, so that the watcher can leave its polling loop even when listen failed and
  // is_running never became true.
  m_listenEnded = true;
  // Wakes the watcher when listen ended for another reason, so that join cannot wait for the idle
  // deadline.
  Stop();
  watch.join();
}
