// Shows on their way into the guide database (see show_batch.h): the batch and
// the statements that insert it.

#include "host/show_batch.h"

#include <cstring>
#include <iterator>

namespace {

// The text fields of a show, in the order the texts are numbered; the
// description is text kShowTextCount.
constexpr int kShowTexts[] = {kTitle,     kOrigAirDate, kEpisode,    kExtendedCategory, kCategory,
                              kCredits,   kTvRating,    kMpaaRating, kStarRating};
constexpr int kShowTextCount = sizeof kShowTexts / sizeof kShowTexts[0];
constexpr int kShowFlags[] = {kHdtv, kLanguage, kNudity, kSex, kViolence, kRepeat};

// For each field of a show (and the description), its number among the texts
// or the flags (-1: none).
struct CShowSlots {
  int8_t text[kShowFieldCount + 1];
  int8_t flag[kShowFieldCount + 1];
};
constexpr CShowSlots kShowSlots = [] {
  CShowSlots slots{};
  for (int f = 0; f <= kShowFieldCount; ++f) slots.text[f] = slots.flag[f] = -1;
  for (int t = 0; t < kShowTextCount; ++t) slots.text[kShowTexts[t]] = static_cast<int8_t>(t);
  slots.text[kShowFieldCount] = kShowTextCount;
  for (size_t b = 0; b < std::size(kShowFlags); ++b) {
    slots.flag[kShowFlags[b]] = static_cast<int8_t>(b);
  }
  return slots;
}();

// Shows are stored kRowsPerInsert to a statement: the statement's own work is
// shared by the rows.
constexpr int kRowsPerInsert = 32;
// The parameters of an insert of shows: ?1 the provider and ?2 the generation
// for every row; columns 2 to 20 (channel_id to description) of row r are the
// parameters r * kShowRowParameters + 1 + column.
constexpr int kShowRowParameters = 19;

// The parameter column of text t in a row of an insert of shows.
int TextColumn(int t) { return t == kShowTextCount ? 20 : kShowTexts[t] + 2; }

// The insert of rows shows. A show already stored exactly so is left as it is.
std::string ShowInsertSql(int rows) {
  std::string sql =
      "INSERT INTO shows(provider_id, channel_id, start_time, end_time, title,"
      " orig_air_date, episode, extended_category, category, credits, hdtv, tv_rating,"
      " mpaa_rating, star_rating, language, nudity, sex, violence, repeat, description,"
      " generation) VALUES";
  for (int r = 0; r < rows; ++r) {
    sql += r == 0 ? "(?1" : ",(?1";
    for (int c = 2; c <= 20; ++c) sql += ",?" + std::to_string(r * kShowRowParameters + 1 + c);
    sql += ",?2)";
  }
  sql +=
      " ON CONFLICT(provider_id, channel_id, start_time) DO UPDATE SET"
      " end_time = excluded.end_time, title = excluded.title, orig_air_date ="
      " excluded.orig_air_date, episode = excluded.episode, extended_category ="
      " excluded.extended_category, category = excluded.category, credits ="
      " excluded.credits, hdtv = excluded.hdtv, tv_rating = excluded.tv_rating,"
      " mpaa_rating = excluded.mpaa_rating, star_rating = excluded.star_rating,"
      " language = excluded.language, nudity = excluded.nudity, sex = excluded.sex,"
      " violence = excluded.violence, repeat = excluded.repeat, description ="
      " excluded.description, generation = excluded.generation"
      " WHERE"
      " shows.end_time IS NOT excluded.end_time OR shows.title IS NOT excluded.title"
      " OR shows.orig_air_date IS NOT excluded.orig_air_date OR shows.episode IS NOT"
      " excluded.episode OR shows.extended_category IS NOT excluded.extended_category"
      " OR shows.category IS NOT excluded.category OR shows.credits IS NOT"
      " excluded.credits OR shows.hdtv IS NOT excluded.hdtv OR shows.tv_rating IS NOT"
      " excluded.tv_rating OR shows.mpaa_rating IS NOT excluded.mpaa_rating OR"
      " shows.star_rating IS NOT excluded.star_rating OR shows.language IS NOT"
      " excluded.language OR shows.nudity IS NOT excluded.nudity OR shows.sex IS NOT"
      " excluded.sex OR shows.violence IS NOT excluded.violence OR shows.repeat IS NOT"
      " excluded.repeat OR shows.description IS NOT excluded.description";
  return sql;
}

// The stored shows of channel ?2 of provider ?1 that start within [?3, ?4], in
// the order of their start: field f of a show is column f, its description
// column kShowFieldCount.
const char kStoredShowsSql[] =
    "SELECT start_time, end_time, channel_id, title, orig_air_date, episode, extended_category,"
    " category, credits, hdtv, tv_rating, mpaa_rating, star_rating, language, nudity, sex,"
    " violence, repeat, description FROM shows WHERE provider_id = ?1 AND channel_id = ?2"
    " AND start_time >= ?3 AND start_time <= ?4 ORDER BY start_time";

// The column of text t in a row of kStoredShowsSql.
int StoredTextColumn(int t) { return t == kShowTextCount ? kShowFieldCount : kShowTexts[t]; }

void BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

}  // namespace

const char* const kShowFieldNames[kShowFieldCount] = {
    "StartTime", "EndTime",  "ChannelID",  "Title",      "OrigAirDate", "Episode",
    "ExtendedCategory", "Category", "Credits", "HDTV", "TVRating", "MPAARating",
    "StarRating", "Language", "Nudity", "Sex", "Violence", "Repeat"};

static_assert(CShowBatch::kTextCount == kShowTextCount + 1);

bool CShowBatch::IsText(int field) { return kShowSlots.text[field] >= 0; }
bool CShowBatch::IsFlag(int field) { return kShowSlots.flag[field] >= 0; }
uint8_t CShowBatch::FlagBit(int field) {
  return static_cast<uint8_t>(1u << kShowSlots.flag[field]);
}

CShowBatch::CSpan CShowBatch::Append(std::string_view text) {
  CSpan span{static_cast<uint32_t>(m_texts.size()), static_cast<uint32_t>(text.size())};
  m_texts.append(text);
  return span;
}

void CShowBatch::BeginShow() { m_pending = CRow{}; }

void CShowBatch::ShowText(int field, std::string_view text) {
  const int t = kShowSlots.text[field];
  m_pending.present |= static_cast<uint16_t>(1u << t);
  m_pending.text[t] = Append(text);
}

bool CShowBatch::AddShow(int64_t start, int64_t end, std::string_view channelId,
                         uint8_t flags) {
  m_pending.channel = Append(channelId);
  if (m_texts.size() > UINT32_MAX) return false;
  m_pending.start = start;
  m_pending.end = end;
  m_pending.flags = flags;
  m_rows.push_back(m_pending);
  return true;
}

void CShowBatch::Clear() {
  m_rows.clear();
  m_texts.clear();
}

bool CShowInsert::Prepare(sqlite3* db, std::string* err) {
  m_db = db;
  int rc = m_one.Prepare(db, ShowInsertSql(1).c_str());
  if (rc == SQLITE_OK) rc = m_many.Prepare(db, ShowInsertSql(kRowsPerInsert).c_str());
  if (rc == SQLITE_OK) rc = m_stored.Prepare(db, kStoredShowsSql);
  if (rc == SQLITE_OK) return true;
  *err = GuideErrorText(db, rc);
  return false;
}

void CShowInsert::SetProvider(const std::string& providerId, int64_t generation) {
  // The parameters keep their values from one statement to the next.
  for (sqlite3_stmt* s : {m_one.get(), m_many.get(), m_stored.get()}) {
    sqlite3_bind_text(s, 1, providerId.data(), static_cast<int>(providerId.size()),
                      SQLITE_TRANSIENT);
  }
  for (sqlite3_stmt* s : {m_one.get(), m_many.get()}) sqlite3_bind_int64(s, 2, generation);
}

// Splits the batch into runs. A channel with more than one run (its shows out of
// order, or one start given twice) must have all of them written: of two shows
// of one start, the later wins whatever is stored.
void CShowInsert::FindRuns(const CShowBatch& batch, std::vector<CRun>* runs) {
  runs->clear();
  const auto& rows = batch.m_rows;
  for (size_t i = 0; i < rows.size();) {
    const std::string_view channel = batch.Text(rows[i].channel);
    size_t last = i + 1;
    while (last < rows.size() && rows[last].start > rows[last - 1].start &&
           batch.Text(rows[last].channel) == channel) {
      ++last;
    }
    CRun run{i, last, true};
    for (CRun& earlier : *runs) {
      if (batch.Text(rows[earlier.first].channel) == channel) earlier.alone = run.alone = false;
    }
    runs->push_back(run);
    i = last;
  }
}

// Whether the stored show of the current row of stored (kStoredShowsSql) has
// exactly the values that row would be stored with.
bool CShowInsert::SameAsStored(sqlite3_stmt* stored, const CShowBatch& batch,
                               const CShowBatch::CRow& row) {
  const int end = kEndTime;
  if (sqlite3_column_type(stored, end) != SQLITE_INTEGER ||
      sqlite3_column_int64(stored, end) != row.end) {
    return false;
  }
  for (int t = 0; t <= kShowTextCount; ++t) {
    const int c = StoredTextColumn(t);
    if ((row.present & (1u << t)) == 0) {
      if (sqlite3_column_type(stored, c) != SQLITE_NULL) return false;
      continue;
    }
    if (sqlite3_column_type(stored, c) != SQLITE_TEXT) return false;
    const unsigned char* bytes = sqlite3_column_text(stored, c);
    const size_t size = static_cast<size_t>(sqlite3_column_bytes(stored, c));
    const std::string_view want = batch.Text(row.text[t]);
    if (size != want.size() || (size > 0 && memcmp(bytes, want.data(), size) != 0)) return false;
  }
  for (size_t f = 0; f < std::size(kShowFlags); ++f) {
    const int c = kShowFlags[f];
    if (sqlite3_column_type(stored, c) != SQLITE_INTEGER ||
        sqlite3_column_int64(stored, c) != ((row.flags >> f) & 1)) {
      return false;
    }
  }
  return true;
}

// Appends the rows of run that are not stored exactly so to m_changed, in order:
// the channel's stored shows of the run's span are read alongside the run's.
bool CShowInsert::AddChanged(const CShowBatch& batch, const CRun& run, std::string* err) {
  const auto& rows = batch.m_rows;
  sqlite3_stmt* s = m_stored.get();
  BindText(s, 2, batch.Text(rows[run.first].channel));
  sqlite3_bind_int64(s, 3, rows[run.first].start);
  sqlite3_bind_int64(s, 4, rows[run.last - 1].start);
  size_t r = run.first;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const int64_t start = sqlite3_column_int64(s, 0);
    for (; r < run.last && rows[r].start < start; ++r) {
      m_changed.push_back(static_cast<uint32_t>(r));
    }
    if (r == run.last) break;
    if (rows[r].start == start && SameAsStored(s, batch, rows[r])) ++r;
  }
  sqlite3_reset(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    *err = GuideErrorText(m_db, rc);
    return false;
  }
  for (; r < run.last; ++r) m_changed.push_back(static_cast<uint32_t>(r));
  return true;
}

// Fills m_changed with the rows of batch that are not stored exactly so, in order.
bool CShowInsert::FindChanged(const CShowBatch& batch, std::string* err) {
  FindRuns(batch, &m_runs);
  m_changed.clear();
  for (const CRun& run : m_runs) {
    if (run.alone) {
      if (!AddChanged(batch, run, err)) return false;
    } else {
      for (size_t r = run.first; r < run.last; ++r) m_changed.push_back(static_cast<uint32_t>(r));
    }
  }
  return true;
}

// Stores the changed rows kRowsPerInsert to a statement and the rest one by one.
bool CShowInsert::Insert(const CShowBatch& batch, std::string* err) {
  if (!FindChanged(batch, err)) return false;
  size_t next = 0;
  while (next < m_changed.size()) {
    const bool many = m_changed.size() - next >= kRowsPerInsert;
    sqlite3_stmt* s = many ? m_many.get() : m_one.get();
    const size_t rows = many ? kRowsPerInsert : 1;
    for (size_t r = 0; r < rows; ++r) {
      BindShow(s, static_cast<int>(r) * kShowRowParameters + 1, batch,
               batch.m_rows[m_changed[next + r]]);
    }
    next += rows;
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) *err = GuideErrorText(m_db, rc);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return false;
  }
  return true;
}

// Binds row to the parameters of its columns 2 to 20 (base + column).
void CShowInsert::BindShow(sqlite3_stmt* s, int base, const CShowBatch& batch,
                           const CShowBatch::CRow& row) {
  BindText(s, base + 2, batch.Text(row.channel));
  sqlite3_bind_int64(s, base + 3, row.start);
  sqlite3_bind_int64(s, base + 4, row.end);
  for (int t = 0; t <= kShowTextCount; ++t) {
    if ((row.present & (1u << t)) == 0) {
      sqlite3_bind_null(s, base + TextColumn(t));
    } else {
      BindText(s, base + TextColumn(t), batch.Text(row.text[t]));
    }
  }
  for (size_t f = 0; f < std::size(kShowFlags); ++f) {
    sqlite3_bind_int(s, base + kShowFlags[f] + 2, (row.flags >> f) & 1);
  }
}
