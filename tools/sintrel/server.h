#pragma once
// The launcher's web server: the page and its JSON API on 127.0.0.1.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}
class CListingsReader;
class CEntryPreview;

struct CSintrelOptions {
  std::string m_pagePath;      // Sintrel.hta
  std::string m_iniPath;       // Skyvarn.ini
  std::string m_listingsPath;  // the work directory's listings document, or ""
  std::chrono::milliseconds m_idle{std::chrono::minutes(10)};  // ends after no request
  std::chrono::milliseconds m_closeGrace{1500};  // after the page's close, for a reload
};

// A random token of 32 hex digits from /dev/urandom; "" with *err on failure.
std::string NewToken(std::string* err);

// Serves, to requests that carry the token (header X-Sintrel-Token or query
// parameter token) and name 127.0.0.1:port as their Host, only:
//   GET  /             the page
//   GET  /api/settings the INI's settings, its revision and the stations of the
//                      listings document with the INI's channel mapping
//   POST /api/settings saves settings (JSON) into the INI: 200, 400 for invalid
//                      settings, 409 when the file changed since its revision
//   POST /api/stations the stations with the mapping of the channel entries sent
//                      (the valid ones, the first of each key), so that the page
//                      shows the mapping being edited
//   POST /api/check    {"options": {"ServiceURL": "...", ...}, "channels": [{"channel",
//                      "callSign", "rf", "reference", "sub"}]}: for each text
//                      option and each field of each row, "" when a save would
//                      take it, else the reason; for a valid row also the
//                      "effect" of its entry (rfChannel, referenceChannel,
//                      subChannel, hd), else null
//   POST /api/ping     keeps the server alive
//   POST /api/close    the page was closed: ends unless a request follows soon
// Anything else is 403 (no or wrong token, wrong Host) or 404.
class CSintrelServer {
 public:
  CSintrelServer(CSintrelOptions options, std::string token);
  ~CSintrelServer();

  // Listens on a free port of 127.0.0.1. Returns the port, or -1 with *err.
  int Bind(std::string* err);
  // Serves until the page is closed, no request came for the idle period, or
  // Stop is called. Call once, after Bind.
  void Run();
  void Stop();
  // The page's address, token included.
  std::string Url() const;

 private:
  void Touch();
  void ScheduleClose();

  CSintrelOptions m_options;
  std::string m_token;
  int m_port = -1;
  std::unique_ptr<httplib::Server> m_server;
  std::unique_ptr<CListingsReader> m_listings;
  std::unique_ptr<CEntryPreview> m_preview;
  std::mutex m_mutex;
  std::mutex m_saveMutex;  // one save at a time
  std::condition_variable m_wake;
  std::chrono::steady_clock::time_point m_lastRequest;
  bool m_closing = false;
  bool m_stopped = false;
  std::atomic<bool> m_listenEnded{false};
};
