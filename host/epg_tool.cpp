// corvana-epg (see epg_tool.h): its commands, their queries and their tables.

#include "host/epg_tool.h"

#include <ctime>
#include <fstream>
#include <vector>

#include <sys/stat.h>

#include "host/guide_database.h"
#include "host/importer_class.h"
#include "host/tool_time.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/version.h"

// Every show on at T (?1) started within the longest show's span (?2) before T:
// on each channel (every show has its channel) a short range of the shows' key
// (CROSS JOIN keeps channels the outer loop).
const char kNowQuery[] =
    "SELECT c.call_sign, s.channel_id, s.start_time, s.end_time, s.title, s.episode"
    " FROM channels c CROSS JOIN shows s"
    "   ON s.provider_id = c.provider_id AND s.channel_id = c.channel_id"
    " WHERE s.start_time <= ?1 AND s.start_time >= ?1 - ?2 AND s.end_time > ?1"
    " ORDER BY c.reference_channel, c.sub_channel, s.channel_id, s.start_time";

// The shows of channel ?1 (id or call sign) or of the channel numbered ?5.?6 on
// between ?2 and ?3, ?4 the longest show's span.
const char kGuideQuery[] =
    "SELECT c.call_sign, s.start_time, s.end_time, s.title, s.episode, s.category"
    " FROM channels c CROSS JOIN shows s"
    "   ON s.provider_id = c.provider_id AND s.channel_id = c.channel_id"
    " WHERE (c.channel_id = ?1 OR c.call_sign = ?1 COLLATE NOCASE"
    "        OR (c.reference_channel = ?5 AND c.sub_channel = ?6))"
    "   AND s.start_time < ?3 AND s.start_time >= ?2 - ?4 AND s.end_time > ?2"
    " ORDER BY s.start_time, c.provider_id";

namespace {

const char kUsage[] =
    "Usage:\n"
    "  corvana-epg create DIR\n"
    "  corvana-epg register --registry FILE --database DIR [--install-dir DIR]\n"
    "  corvana-epg channels DIR\n"
    "  corvana-epg now DIR [TIME]\n"
    "  corvana-epg guide DIR CHANNEL [FROM [TO]]\n"
    "  corvana-epg --help | --version\n"
    "TIME, FROM and TO are local times (the zone of TZ): YYYY-MM-DDTHH:MM[:SS], or a day:\n"
    "YYYY-MM-DD, today or tomorrow, which means its start (as TO: its end). TIME and FROM\n"
    "default to the current time, TO to FROM one day later. CHANNEL is a call sign, a\n"
    "channel id or a channel number (52.1 or 52-1; 7 for 7.0). Times are shown in local\n"
    "time with their zone.\n";

constexpr int kBusyTimeoutMs = 5000;

// Rows of text cells printed as columns two blanks apart, the last column
// unpadded.
class CTable {
 public:
  void Row(std::vector<std::string> cells) { m_rows.push_back(std::move(cells)); }

  // Two passes over all rows, the header included: first each column's width is the widest cell in
  // it, then each cell but a row's last is padded to that width plus two blanks. Rows may differ
  // in length; widths grows to the longest row.
  std::string Text() const {
    std::vector<size_t> widths;
    for (const auto& row : m_rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        if (widths.size() <= i) widths.push_back(0);
        widths[i] = std::max(widths[i], Width(row[i]));
      }
    }
    std::string out;
    for (const auto& row : m_rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        out += row[i];
        // For example, with widths[0] = 5 a cell "ab" is followed by 5 - 2 + 2 = 5 blanks, so the
        // next column starts two blanks after the widest cell.
        if (i + 1 < row.size()) out += std::string(widths[i] - Width(row[i]) + 2, ' ');
      }
      while (!out.empty() && out.back() == ' ') out.pop_back();
      // Just before this, trailing blanks are dropped. They come from padding ahead of an empty
      // last cell, or from a cell that itself ends in blanks. The trim stops at the previous row's
      // newline.
      out += "\n";
    }
    return out;
  }

 private:
  // Characters of UTF-8 text.
  static size_t Width(const std::string& text) {
    size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each code point counts
    // one. "café" is 5 bytes and width 4. A code point that displays wider or combines with
    // another still counts as one.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
  }

  std::vector<std::vector<std::string>> m_rows;
};

// A NULL column gives a null pointer from sqlite3_column_text and becomes an empty cell here. Text
// is copied up to its first NUL byte.
std::string Column(sqlite3_stmt* stmt, int i) {
  const unsigned char* text = sqlite3_column_text(stmt, i);
  return text == nullptr ? "" : reinterpret_cast<const char*>(text);
}

// Opens the database of directory for reading, or sets *err.
bool OpenForReading(const std::string& directory, CGuideDatabase* guide, std::string* err) {
  std::string reason;
  if (guide->Open(directory, false, kBusyTimeoutMs, &reason)) return true;
  *err = "corvana-epg: guide database " + GuideFilePath(directory) + ": " + reason + "\n";
  return false;
}

// Prepares sql into *stmt on the guide's handle. When that fails, *err gets the database path and
// GuideErrorText of the result code, ready to print.
bool Query(CGuideDatabase& guide, CStatement* stmt, const char* sql, std::string* err) {
  int rc = stmt->Prepare(guide.handle(), sql);
  if (rc == SQLITE_OK) return true;
  *err = "corvana-epg: guide database " + guide.path() + ": " +
         GuideErrorText(guide.handle(), rc) + "\n";
  return false;
}

// Called after a step loop. SQLITE_DONE means every row was read; any other code, such as a busy
// or I/O error, becomes the message.
bool Done(CGuideDatabase& guide, int rc, std::string* err) {
  if (rc == SQLITE_DONE) return true;
  *err = "corvana-epg: guide database " + guide.path() + ": " +
         GuideErrorText(guide.handle(), rc) + "\n";
  return false;
}

// The longest show's span, read from guide_info. A failed prepare (its text discarded), a failed
// step or a missing row all give 0. The queries then look back 0 seconds, so only shows starting
// exactly at the queried time pass the start bound.
int64_t LongestShow(CGuideDatabase& guide) {
  CStatement stmt;
  std::string ignored;
  if (!Query(guide, &stmt, "SELECT value FROM guide_info WHERE key = 'longest_show'", &ignored)) {
    return 0;
  }
  return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// Exit code 0 on success or 1 on failure; the matching message goes to *out or *err.
int Create(const std::string& directory, std::string* out, std::string* err) {
  std::string reason;
  if (!CreateGuideDatabase(directory, &reason)) {
    *err = "corvana-epg: cannot create the guide database " + reason + "\n";
    return 1;
  }
  *out = "Created the guide database " + GuideFilePath(directory) + "\n";
  return 0;
}

// Builds a REGEDIT4 file naming the database, the install directory and the importer's in-process
// server, then writes it to registry. Trailing slashes are dropped from the database path, but a
// lone "/" is kept.
int Register(const std::string& registry, const std::string& database,
             const std::string& installDir, const std::string& toolDirectory, std::string* out,
             std::string* err) {
  std::string db = FullPath(database);
  while (db.size() > 1 && db.back() == '/') db.pop_back();
  std::string install;
  if (!installDir.empty()) {
    install = FullPath(installDir);
  } else {
    // The corvana layout keeps the default database in <InstallDir>/bin/db.
    const std::string suffix = "/bin/db";
    // The suffix is stripped only when something precedes it. "/opt/corvana/bin/db" gives
    // "/opt/corvana", while "/data/db" and "/bin/db" stay as they are.
    install = db.size() > suffix.size() && db.compare(db.size() - suffix.size(), suffix.size(),
                                                      suffix) == 0
                  ? db.substr(0, db.size() - suffix.size())
                  : db;
  }
  std::string library = FullPath(toolDirectory + "/" + kImporterLibraryName);
  // An empty result from FullPath is taken as a failure to resolve, and nothing is written.
  if (db.empty() || install.empty() || library.empty()) {
    *err = "corvana-epg: cannot resolve the paths (current directory unreadable)\n";
    return 1;
  }
  // Two values go under Software\Corvana. Then the ProgId's CLSID default value and that CLSID's
  // InprocServer32 default pointing at the library. Every value passes through RegistryQuote.
  std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Corvana]\n";
  text += "\"DatabasePath\"=" + RegistryQuote(db) + "\n";
  text += "\"InstallDir\"=" + RegistryQuote(install) + "\n\n";
  text += std::string("[HKEY_CLASSES_ROOT\\") + kImporterProgId + "\\CLSID]\n";
  text += std::string("@=") + RegistryQuote(kImporterClsid) + "\n\n";
  text += std::string("[HKEY_CLASSES_ROOT\\CLSID\\") + kImporterClsid + "\\InprocServer32]\n";
  text += "@=" + RegistryQuote(library) + "\n";

  // Written beside the target and renamed over it, so a reader never sees half
  // a file.
  const std::string temp = registry + ".tmp";
  {
    // trunc replaces a temp file left by an earlier run. The stream state after flush covers both
    // a failed open and a failed write, and the temp file is then removed.
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << text;
    file.flush();
    if (!file) {
      remove(temp.c_str());
      *err = "corvana-epg: cannot write " + registry + "\n";
      return 1;
    }
  }
  // rename replaces an existing registry file in one step. On failure the temp file goes and the
  // old registry file is left untouched.
  if (rename(temp.c_str(), registry.c_str()) != 0) {
    remove(temp.c_str());
    *err = "corvana-epg: cannot write " + registry + "\n";
    return 1;
  }
  *out = "Registered " + db + " (importer " + library + ") in " + registry + "\n";
  return 0;
}

int Channels(const std::string& directory, std::string* out, std::string* err) {
  CGuideDatabase guide;
  if (!OpenForReading(directory, &guide, err)) return 1;
  CStatement stmt;
  if (!Query(guide, &stmt,
             "SELECT provider_id, channel_id, call_sign, rf_channel, reference_channel,"
             " sub_channel, channel_type, network FROM channels"
             " ORDER BY provider_id, reference_channel, sub_channel, channel_id",
             err)) {
    return 1;
  }
  CTable table;
  table.Row({"Provider", "Channel", "Call sign", "RF", "Ref", "Sub", "Type", "Network"});
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<std::string> row;
    // Eight cells, one for each column the query selects; a NULL column prints blank.
    for (int i = 0; i < 8; ++i) row.push_back(Column(stmt.get(), i));
    table.Row(row);
  }
  if (!Done(guide, rc, err)) return 1;
  *out = table.Text();
  return 0;
}

int Now(const std::string& directory, int64_t at, std::string* out, std::string* err) {
  CGuideDatabase guide;
  if (!OpenForReading(directory, &guide, err)) return 1;
  CStatement stmt;
  if (!Query(guide, &stmt, kNowQuery, err)) {
    return 1;
  }
  // ?1 is the queried time and ?2 the look-back span that lets the index range on start_time stay
  // short.
  sqlite3_bind_int64(stmt.get(), 1, at);
  sqlite3_bind_int64(stmt.get(), 2, LongestShow(guide));
  CTable table;
  table.Row({"Channel", "Start", "End", "Title", "Episode"});
  int rc, rows = 0;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::string name = Column(stmt.get(), 0);
    // A channel without a call sign, NULL or empty, is shown by its channel id.
    if (name.empty()) name = Column(stmt.get(), 1);
    table.Row({name, FormatLocalTime(sqlite3_column_int64(stmt.get(), 2)),
               FormatLocalTime(sqlite3_column_int64(stmt.get(), 3)), Column(stmt.get(), 4),
               Column(stmt.get(), 5)});
    ++rows;
  }
  if (!Done(guide, rc, err)) return 1;
  *out = "On at " + FormatLocalTime(at) + ":\n";
  *out += rows == 0 ? "Nothing.\n" : table.Text();
  return 0;
}

// A channel number: "52.1" or "52-1" (major and minor), or "7" (minor 0).
bool ChannelNumber(const std::string& text, int* major, int* minor) {
  size_t at = 0;
  auto number = [&](int* value) {
    const size_t first = at;
    *value = 0;
    // At most six digits are read per part, so a value stays within 999999 and cannot overflow an
    // int. With "1234567" six digits are read, then '7' fails the separator check and the text is
    // not a number. "52." fails because no minor digits follow, and so does "52.1x".
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 6) {
      *value = *value * 10 + (text[at++] - '0');
    }
    return at > first;
  };
  if (!number(major)) return false;
  *minor = 0;
  if (at == text.size()) return true;
  if (text[at] != '.' && text[at] != '-') return false;
  ++at;
  return number(minor) && at == text.size();
}

int Guide(const std::string& directory, const std::string& channel, int64_t from, int64_t to,
          std::string* out, std::string* err) {
  CGuideDatabase guide;
  if (!OpenForReading(directory, &guide, err)) return 1;
  CStatement stmt;
  if (!Query(guide, &stmt, kGuideQuery, err)) {
    return 1;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text; length -1 reads it up to its NUL.
  sqlite3_bind_text(stmt.get(), 1, channel.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt.get(), 2, from);
  sqlite3_bind_int64(stmt.get(), 3, to);
  sqlite3_bind_int64(stmt.get(), 4, LongestShow(guide));
  int major = 0, minor = 0;
  // ?5 and ?6 are bound only when the text is a channel number. Otherwise they stay NULL,
  // comparisons with NULL are never true, and only the id or call sign can match.
  if (ChannelNumber(channel, &major, &minor)) {
    sqlite3_bind_int(stmt.get(), 5, major);
    sqlite3_bind_int(stmt.get(), 6, minor);
  }
  CTable table;
  table.Row({"Channel", "Start", "End", "Title", "Episode", "Category"});
  int rc, rows = 0;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    table.Row({Column(stmt.get(), 0), FormatLocalTime(sqlite3_column_int64(stmt.get(), 1)),
               FormatLocalTime(sqlite3_column_int64(stmt.get(), 2)), Column(stmt.get(), 3),
               Column(stmt.get(), 4), Column(stmt.get(), 5)});
    ++rows;
  }
  if (!Done(guide, rc, err)) return 1;
  *out = "Guide for " + channel + " from " + FormatLocalTime(from) + " to " +
         FormatLocalTime(to) + ":\n";
  *out += rows == 0 ? "Nothing.\n" : table.Text();
  return 0;
}

// Argument errors give exit code 2, apart from 1 for failures while working and 0 for success.
int Usage(std::string* err, const std::string& problem) {
  *err = "corvana-epg: " + problem + "\n" + kUsage;
  return 2;
}


}  // namespace

// Returns the process exit code with the text to print in *out or *err, both cleared first. Each
// command accepts only its exact argument counts; anything else falls through to the last Usage.
int RunEpgTool(int argc, const char* const* argv, const std::string& toolDirectory,
               std::string* out, std::string* err) {
  out->clear();
  err->clear();
  if (argc < 2) return Usage(err, "a command is needed");
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  // --help, -h and --version count only when nothing follows them.
  if (args.empty() && (command == "--help" || command == "-h")) {
    *out = kUsage;
    return 0;
  }
  if (args.empty() && command == "--version") {
    *out = std::string("corvana-epg ") + SKYVARN_VERSION + "\n";
    return 0;
  }

  if (command == "create" && args.size() == 1) return Create(args[0], out, err);
  if (command == "register") {
    std::string registry, database, install;
    // Options come in pairs in any order; a repeated option keeps its last value, and an odd count
    // reports the missing value.
    for (size_t i = 0; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) return Usage(err, "a value is missing after " + args[i]);
      if (args[i] == "--registry") {
        registry = args[i + 1];
      } else if (args[i] == "--database") {
        database = args[i + 1];
      } else if (args[i] == "--install-dir") {
        install = args[i + 1];
      } else {
        return Usage(err, "unknown option " + args[i]);
      }
    }
    if (registry.empty() || database.empty()) {
      return Usage(err, "register needs --registry and --database");
    }
    return Register(registry, database, install, toolDirectory, out, err);
  }
  if (command == "channels" && args.size() == 1) return Channels(args[0], out, err);
  // Read once so that the defaults and words like today or tomorrow in every argument refer to the
  // same instant.
  const int64_t current = static_cast<int64_t>(time(nullptr));
  if (command == "now" && (args.size() == 1 || args.size() == 2)) {
    int64_t at = current;
    // The flag is true only for TO, the one place where the usage text gives a day's end rather
    // than its start.
    if (args.size() == 2 && !ParseLocalTime(args[1], current, false, &at)) {
      return Usage(err, "not a time: " + args[1]);
    }
    return Now(args[0], at, out, err);
  }
  if (command == "guide" && args.size() >= 2 && args.size() <= 4) {
    int64_t from = current;
    if (args.size() >= 3 && !ParseLocalTime(args[2], current, false, &from)) {
      return Usage(err, "not a time: " + args[2]);
    }
    // The default end is computed from FROM and replaced when TO is given.
    int64_t to = OneDayLater(from);
    if (args.size() == 4 && !ParseLocalTime(args[3], current, true, &to)) {
      return Usage(err, "not a time: " + args[3]);
    }
    // An empty or reversed range is refused before any database is opened. "guide DIR X today
    // today" passes, since today as FROM is its start and as TO its end.
    if (to <= from) return Usage(err, "the end of the range must follow its start");
    return Guide(args[0], args[1], from, to, out, err);
  }
  return Usage(err, "unknown command or wrong arguments: " + command);
}
