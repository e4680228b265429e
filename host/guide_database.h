#pragma once
// The guide database of the corvana stand-in: the SQLite file epgx.dat in a
// database directory, holding providers, their channels and their shows.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

// The file that marks a database directory and holds its guide.
constexpr const char kGuideFileName[] = "epgx.dat";
// SQLite application id of a guide database ("CRVG").
constexpr int32_t kGuideApplicationId = 0x43525647;
constexpr int kGuideSchemaVersion = 2;

// "<directory>/epgx.dat".
std::string GuideFilePath(const std::string& directory);

// Times in the guide are "YYYY-MM-DDTHH:MM:SS" wall-clock texts of the listings
// (UTC digits), stored as seconds since 1970-01-01T00:00:00 of the same clock.
// Returns false for any other form or an impossible date or time.
bool ParseGuideTime(std::u16string_view text, int64_t* seconds);
bool ParseGuideTime(std::string_view text, int64_t* seconds);
std::string FormatGuideTime(int64_t seconds);

// Creates an empty guide database at "<directory>/epgx.dat" (the directory must
// exist). Refuses, with *err set, when the file already exists.
bool CreateGuideDatabase(const std::string& directory, std::string* err);

// An open connection to an existing guide database; closed when destroyed.
class CGuideDatabase {
 public:
  CGuideDatabase() = default;
  ~CGuideDatabase();
  CGuideDatabase(const CGuideDatabase&) = delete;
  CGuideDatabase& operator=(const CGuideDatabase&) = delete;

  // Opens "<directory>/epgx.dat" without ever creating it and checks that it is a
  // guide database. On failure *err is the reason alone ("does not exist", "not a
  // guide database", "locked by another process", ...).
  bool Open(const std::string& directory, bool writable, int busyTimeoutMs, std::string* err);
  sqlite3* handle() const { return m_db; }
  const std::string& path() const { return m_path; }

 private:
  sqlite3* m_db = nullptr;
  std::string m_path;
};

// The reason text for a failed SQLite call on db (locked, disk full, ...).
std::string GuideErrorText(sqlite3* db, int rc);

// Prepared statement holder, finalized when destroyed.
class CStatement {
 public:
  CStatement() = default;
  ~CStatement() { sqlite3_finalize(m_stmt); }
  CStatement(const CStatement&) = delete;
  CStatement& operator=(const CStatement&) = delete;
  int Prepare(sqlite3* db, const char* sql) {
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
  }
  sqlite3_stmt* get() const { return m_stmt; }

 private:
  sqlite3_stmt* m_stmt = nullptr;
};
