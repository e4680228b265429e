// The guide database (see guide_database.h): its schema, its opening, its times and the
// texts of its errors.

#include "host/guide_database.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/civil_date.h"

namespace {

// The schema. Shows are stored in the order of their key, provider, channel
// and start, with no row id and no other index: the key answers "what is on
// channel C at time T" (the last start at or before T), and "what is on now"
// channel by channel together with the longest duration kept in guide_info
// (every show on at T started within that span before T). Every show's channel
// is in channels.
const char kSchema[] =
    "PRAGMA application_id = 1129469511;"
    "PRAGMA user_version = 2;"
    "CREATE TABLE guide_info(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
    "INSERT INTO guide_info VALUES('format', 'corvana guide database');"
    "INSERT INTO guide_info VALUES('generation', 0);"
    "INSERT INTO guide_info VALUES('longest_show', 0);"
    "CREATE TABLE providers("
    "  provider_id TEXT PRIMARY KEY, name TEXT, provider_type TEXT,"
    "  epg_namespace TEXT, epg_version TEXT, capture_time TEXT, imported_generation INTEGER"
    ") WITHOUT ROWID;"
    "CREATE TABLE channels("
    "  provider_id TEXT NOT NULL, channel_id TEXT NOT NULL, call_sign TEXT,"
    "  rf_channel INTEGER, reference_channel INTEGER, sub_channel INTEGER,"
    "  channel_type TEXT, network TEXT,"
    "  PRIMARY KEY(provider_id, channel_id)"
    ") WITHOUT ROWID;"
    "CREATE TABLE shows("
    "  provider_id TEXT NOT NULL, channel_id TEXT NOT NULL,"
    "  start_time INTEGER NOT NULL, end_time INTEGER NOT NULL,"
    "  title TEXT, orig_air_date TEXT, episode TEXT, extended_category TEXT, category TEXT,"
    "  credits TEXT, hdtv INTEGER, tv_rating TEXT, mpaa_rating TEXT, star_rating TEXT,"
    "  language INTEGER, nudity INTEGER, sex INTEGER, violence INTEGER, repeat INTEGER,"
    "  description TEXT, generation INTEGER NOT NULL,"
    "  PRIMARY KEY(provider_id, channel_id, start_time)"
    ") WITHOUT ROWID;";

// Checks that the n units from p are all ASCII digits. It is a template so that ParseTime serves
// both char and char16_t text.
template <class C>
bool IsDigits(const C* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] < C('0') || p[i] > C('9')) return false;
  }
  return true;
}

template <class C>
int Number(const C* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - C('0'));
  return v;
}

// YYYY-MM-DDTHH:MM:SS in 8-bit or 16-bit units.
template <class C>
bool ParseTime(std::basic_string_view<C> t, int64_t* seconds) {
  // Length and separators are checked first, so the digit reads below stay inside the 19 units:
  // '-' at 4 and 7, 'T' at 10, and ':' at 13 and 16.
  if (t.size() != 19 || t[4] != C('-') || t[7] != C('-') || t[10] != C('T') ||
      t[13] != C(':') || t[16] != C(':')) {
    return false;
  }
  const C* p = t.data();
  if (!IsDigits(p, 4) || !IsDigits(p + 5, 2) || !IsDigits(p + 8, 2) || !IsDigits(p + 11, 2) ||
      !IsDigits(p + 14, 2) || !IsDigits(p + 17, 2)) {
    return false;
  }
  int year = Number(p, 4), month = Number(p + 5, 2), day = Number(p + 8, 2);
  int hour = Number(p + 11, 2), minute = Number(p + 14, 2), second = Number(p + 17, 2);
  // Days per month in a common year; February gains one in a leap year. So 2004-02-29 and
  // 2000-02-29 pass, while 2005-02-29 and 1900-02-29 fail, and a second of 60 is refused.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > last || hour > 23 || minute > 59 || second > 59) return false;
  *seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

}  // namespace

std::string GuideFilePath(const std::string& directory) {
  return directory + "/" + kGuideFileName;
}

bool ParseGuideTime(std::u16string_view text, int64_t* seconds) {
  return ParseTime(text, seconds);
}

bool ParseGuideTime(std::string_view text, int64_t* seconds) { return ParseTime(text, seconds); }

std::string FormatGuideTime(int64_t seconds) {
  // Floor division keeps rest in 0..86399 for times before 1970. For example, -1 gives days -1 and
  // rest 86399, printed as 23:59:59 of the previous day, while 90061 gives days 1 and rest 3661,
  // printed as 01:01:01.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  int64_t y;
  int m, d;
  CivilFromDays(days, &y, &m, &d);
  char text[64];
  snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(y), m, d,
           static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
           static_cast<int>(rest % 60));
  return text;
}

std::string GuideErrorText(sqlite3* db, int rc) {
  // The low byte is the primary code, so every extended variant lands on one case. Only IOERR
  // looks at the full code, whose detail is present because Open turns extended codes on.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "locked by another process";
    case SQLITE_FULL:
      return "disk full";
    case SQLITE_NOTADB:
      return "not a guide database";
    case SQLITE_CORRUPT:
      return "damaged guide database";
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return "read-only";
    case SQLITE_IOERR:
      // A file that cannot grow shows up as a failed write or size hint.
      if (rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_TRUNCATE) {
        return "cannot write to the disk (disk full?)";
      }
      break;
    default:
      break;
  }
  // Other codes get SQLite's own message: the connection's latest error when there is a
  // connection, else the generic text of rc, which is also used if the message is empty.
  std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return text.empty() ? sqlite3_errstr(rc) : text;
}

bool CreateGuideDatabase(const std::string& directory, std::string* err) {
  const std::string path = GuideFilePath(directory);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    *err = path + ": already exists";
    return false;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                           nullptr);
  if (rc == SQLITE_OK) {
    // The schema runs in one transaction, so a failure commits none of it, and the file is then
    // removed.
    rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    *err = path + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    remove(path.c_str());
    return false;
  }
  sqlite3_close(db);
  return true;
}

CGuideDatabase::~CGuideDatabase() { sqlite3_close(m_db); }

// On failure, any connection already made stays in m_db until the destructor closes it.
bool CGuideDatabase::Open(const std::string& directory, bool writable, int busyTimeoutMs,
                          std::string* err) {
  m_path = GuideFilePath(directory);
  struct stat st;
  // stat separates a missing file, or a missing directory on the path, from one that cannot be
  // examined. A directory in the file's place is refused next, without reaching SQLite.
  if (stat(m_path.c_str(), &st) != 0) {
    *err = errno == ENOENT || errno == ENOTDIR ? "does not exist" : "cannot be read";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = "not a guide database";
    return false;
  }
  int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  // Without SQLITE_OPEN_CREATE no file is ever made. NOMUTEX gives the connection no locking of
  // its own, so it is for use by one thread at a time.
  int rc = sqlite3_open_v2(m_path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    *err = rc == SQLITE_CANTOPEN ? "cannot be opened" : GuideErrorText(m_db, rc);
    return false;
  }
  sqlite3_extended_result_codes(m_db, 1);
  // A timeout of 0 fails at once on a lock held by another connection; a positive one first
  // retries for that many milliseconds.
  sqlite3_busy_timeout(m_db, busyTimeoutMs);

  // An empty file reads as an empty SQLite database; the application id and the
  // format row tell a guide database from any other.
  CStatement check;
  rc = check.Prepare(m_db,
                     "SELECT (SELECT application_id FROM pragma_application_id),"
                     " (SELECT value FROM guide_info WHERE key = 'format')");
  // Prepare fails with SQLITE_ERROR when guide_info is missing, as in an empty file or another
  // SQLite database, and that is reported as not a guide database. A non-SQLite file (NOTADB) or a
  // lock (BUSY) is named by GuideErrorText instead.
  if (rc != SQLITE_OK) {
    int base = rc & 0xFF;
    *err = base == SQLITE_ERROR ? "not a guide database" : GuideErrorText(m_db, rc);
    return false;
  }
  // Two scalar subqueries always give one row, so any other result is a failed read.
  rc = sqlite3_step(check.get());
  if (rc != SQLITE_ROW) {
    *err = GuideErrorText(m_db, rc);
    return false;
  }
  const unsigned char* format = sqlite3_column_text(check.get(), 1);
  if (sqlite3_column_int(check.get(), 0) != kGuideApplicationId || format == nullptr ||
      std::string(reinterpret_cast<const char*>(format)) != "corvana guide database") {
    *err = "not a guide database";
    return false;
  }
  return true;
}
