// Import of one EPG document into one guide database (see epg_import.h): the
// transaction around the parse, the store and the generation of the guide.

#include "host/epg_import.h"

#include <cstdlib>
#include <new>
#include <string>

#include "host/epg_handler.h"
#include "host/epg_reader.h"
#include "host/epg_store.h"
#include "host/guide_database.h"
#include "platform/environment.h"

namespace {

int ExecStatus(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Reads document into the guide database db inside the import's transaction,
// under generation. Returns "" and sets *longest to the longest show's seconds;
// otherwise the reason. Either way, the store's writer has stopped on return:
// the caller alone uses db.
std::string StoreDocument(sqlite3* db, int64_t generation, std::u16string_view document,
                          int64_t* longest) {
  CEpgStore store(db, generation);
  std::string err;
  if (!store.Prepare(&err)) return err;
  CEpgHandler handler(&store);
  if (!ParseEpgDocument(document, CEpgHandler::Callbacks(), &handler)) return "out of memory";
  if (!handler.Finish(&err)) return err;
  *longest = store.longest();
  return "";
}

// One import of document into the open guide database db, in one transaction.
// Returns "" once committed; otherwise the reason, with the transaction rolled
// back.
std::string ImportOnce(sqlite3* db, std::u16string_view document) {
  int rc = ExecStatus(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return GuideErrorText(db, rc);

  auto rollback = [&](const std::string& reason) {
    if (!sqlite3_get_autocommit(db)) ExecStatus(db, "ROLLBACK");
    return reason;
  };

  int64_t generation = 0;
  {
    CStatement next;
    rc = next.Prepare(db, "UPDATE guide_info SET value = value + 1 WHERE key = 'generation'"
                          " RETURNING value");
    if (rc == SQLITE_OK) rc = sqlite3_step(next.get());
    if (rc != SQLITE_ROW) return rollback(GuideErrorText(db, rc));
    generation = sqlite3_column_int64(next.get(), 0);
    rc = sqlite3_step(next.get());
    if (rc != SQLITE_DONE) return rollback(GuideErrorText(db, rc));
  }

  int64_t longestShow = 0;
  const std::string err = StoreDocument(db, generation, document, &longestShow);
  if (!err.empty()) return rollback(err);

  {
    CStatement longest;
    rc = longest.Prepare(db, "UPDATE guide_info SET value = max(value, ?1) WHERE key = 'longest_show'");
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(longest.get(), 1, longestShow);
      rc = sqlite3_step(longest.get());
    }
    if (rc != SQLITE_DONE) return rollback(GuideErrorText(db, rc));
  }
  {
    // The reason is taken before the statement is finalized, which would
    // clear the system error behind it.
    CStatement commit;
    rc = commit.Prepare(db, "COMMIT");
    if (rc == SQLITE_OK) rc = sqlite3_step(commit.get());
    if (rc != SQLITE_DONE) return rollback(GuideErrorText(db, rc));
  }
  return "";
}

std::string ImportInto(const std::string& directory, std::u16string_view document,
                       int busyTimeoutMs) {
  CGuideDatabase guide;
  std::string err;
  if (!guide.Open(directory, true, busyTimeoutMs, &err)) return err;
  sqlite3* db = guide.handle();
  // A small page cache, whatever the size of the import: changed pages beyond
  // it are written to the file before the commit, once the journal that undoes
  // them is on the disk, so a failure or a crash still leaves the guide as it
  // was. Most are new pages at the end of the file, which need no journal.
  ExecStatus(db, "PRAGMA cache_size = -4096; PRAGMA temp_store = MEMORY");
  return ImportOnce(db, document);
}

}  // namespace

int ImportBusyTimeoutMs() {
  // Any other text leaves the default.
  long ms = kDefaultBusyTimeoutMs;
  EnvironmentNumber("CORVANA_IMPORT_BUSY_TIMEOUT_MS", 0, 3600000, &ms);
  return static_cast<int>(ms);
}

std::string ImportEpgDocument(const std::string& directory, std::u16string_view document,
                              int busyTimeoutMs) {
  std::string reason;
  try {
    reason = ImportInto(directory, document, busyTimeoutMs);
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (...) {
    reason = "unexpected failure in the importer";
  }
  if (reason.empty()) return "";
  return "Guide database " + GuideFilePath(directory) + ": " + reason;
}
