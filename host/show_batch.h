#pragma once
// Shows on their way into the guide database: a batch of an import's shows with
// their texts, and the insert that stores a batch in the shows table.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/guide_database.h"

// The fields of a Show that the guide keeps.
enum ShowField {
  kStartTime, kEndTime, kChannelId, kTitle, kOrigAirDate, kEpisode, kExtendedCategory,
  kCategory, kCredits, kHdtv, kTvRating, kMpaaRating, kStarRating, kLanguage, kNudity, kSex,
  kViolence, kRepeat, kShowFieldCount
};
// The attribute names of the fields.
extern const char* const kShowFieldNames[kShowFieldCount];

// Shows in the order of the document, each with its channel id and texts (UTF-8).
class CShowBatch {
 public:
  // A show is given in three steps: BeginShow, its texts (ShowText, the field or
  // kDescription), then AddShow with its times, channel and flags (bit i: the
  // i-th of the flag fields is true).
  static constexpr int kDescription = kShowFieldCount;
  // The texts kept: those of the nine text fields, then the description.
  static constexpr int kTextCount = 10;
  static bool IsText(int field);
  static bool IsFlag(int field);
  static uint8_t FlagBit(int field);
  void BeginShow();
  void ShowText(int field, std::string_view text);
  // Returns false, and keeps nothing of the show, when the batch's texts have
  // outgrown what it can address (4 GB).
  bool AddShow(int64_t start, int64_t end, std::string_view channelId, uint8_t flags);

  size_t size() const { return m_rows.size(); }
  size_t textBytes() const { return m_texts.size(); }
  bool empty() const { return m_rows.empty(); }
  // Empties the batch; its memory is kept for the next shows.
  void Clear();

 private:
  friend class CShowInsert;
  struct CSpan {
    uint32_t at = 0, size = 0;  // in m_texts
  };
  struct CRow {
    int64_t start = 0, end = 0;
    CSpan channel;
    CSpan text[kTextCount];
    uint16_t present = 0;  // bit t: text t present
    uint8_t flags = 0;
  };
  std::string_view Text(CSpan span) const {
    return std::string_view(m_texts).substr(span.at, span.size);
  }
  CSpan Append(std::string_view text);

  std::vector<CRow> m_rows;
  std::string m_texts;
  CRow m_pending;
};

// The insert of an import's shows into the shows table, under one provider and
// generation. A show already stored exactly so is left as it is (and keeps its
// generation); one of the same provider, channel and start is replaced.
//
// Most shows of a re-import are stored exactly so already. Each channel's stored
// shows in a batch's time span are read in one pass and compared here, so that
// only new and changed shows go through the insert: looking each one up there
// and comparing its 17 columns in SQL took longer than reading the document.
class CShowInsert {
 public:
  // Prepares the statements; false with *err set (a GuideErrorText).
  bool Prepare(sqlite3* db, std::string* err);
  // The provider and the generation of every show stored after this.
  void SetProvider(const std::string& providerId, int64_t generation);
  // Stores the shows of batch in order: of two shows of one channel and start, the
  // later stays. False with *err set on failure; the caller then rolls the
  // transaction back.
  bool Insert(const CShowBatch& batch, std::string* err);

 private:
  // A stretch of a batch's rows: one channel, starts strictly increasing.
  struct CRun {
    size_t first = 0, last = 0;
    bool alone = true;  // the only run of its channel in the batch
  };
  static void FindRuns(const CShowBatch& batch, std::vector<CRun>* runs);
  bool FindChanged(const CShowBatch& batch, std::string* err);
  bool AddChanged(const CShowBatch& batch, const CRun& run, std::string* err);
  static bool SameAsStored(sqlite3_stmt* stored, const CShowBatch& batch,
                           const CShowBatch::CRow& row);
  void BindShow(sqlite3_stmt* s, int base, const CShowBatch& batch, const CShowBatch::CRow& row);

  sqlite3* m_db = nullptr;
  CStatement m_one, m_many, m_stored;
  // Of the batch being inserted: its runs, and its rows that are not stored
  // exactly so, in order.
  std::vector<CRun> m_runs;
  std::vector<uint32_t> m_changed;
};
