// The store of one import (see epg_store.h): the statements, the batches of
// shows and the replacement of the provider's guide at the end.

#include "host/epg_store.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// Shows are stored kShowBatch to a statement: the statement's own work is shared
// by the rows.
constexpr int kShowBatch = 32;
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

void BindText(sqlite3_stmt* stmt, int index, std::string_view text, bool present = true) {
  if (!present) {
    sqlite3_bind_null(stmt, index);
  } else {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
}

void AppendLength(size_t length, char* out, size_t* size) {
  while (length >= 0x80) {
    out[(*size)++] = static_cast<char>(0x80 | (length & 0x7F));
    length >>= 7;
  }
  out[(*size)++] = static_cast<char>(length);
}

size_t ReadLength(const char** p) {
  size_t length = 0;
  int shift = 0;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*(*p)++);
    length |= static_cast<size_t>(c & 0x7F) << shift;
    if ((c & 0x80) == 0) return length;
    shift += 7;
  }
}

}  // namespace

const char* const kShowFieldNames[kShowFieldCount] = {
    "StartTime", "EndTime",  "ChannelID",  "Title",      "OrigAirDate", "Episode",
    "ExtendedCategory", "Category", "Credits", "HDTV", "TVRating", "MPAARating",
    "StarRating", "Language", "Nudity", "Sex", "Violence", "Repeat"};

const char* const kChannelFieldNames[kChannelFieldCount] = {
    "ID", "CallSign", "RfChannel", "ReferenceChannel", "SubChannel", "ChannelType", "Network"};

bool CEpgStore::IsText(int field) { return kShowSlots.text[field] >= 0; }
bool CEpgStore::IsFlag(int field) { return kShowSlots.flag[field] >= 0; }
uint8_t CEpgStore::FlagBit(int field) {
  return static_cast<uint8_t>(1u << kShowSlots.flag[field]);
}

bool CEpgStore::Failed(int rc, std::string* err) {
  *err = GuideErrorText(m_db, rc);
  return false;
}

bool CEpgStore::Run(sqlite3_stmt* stmt, std::string* err) {
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    Failed(rc, err);
    sqlite3_reset(stmt);
    return false;
  }
  sqlite3_reset(stmt);
  return true;
}

bool CEpgStore::Prepare(std::string* err) {
  const struct {
    CStatement* stmt;
    std::string sql;
  } kStatements[] = {
      {&m_provider,
       "INSERT INTO providers(provider_id, name, provider_type, epg_namespace, epg_version,"
       " capture_time, imported_generation) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
       " ON CONFLICT(provider_id) DO UPDATE SET name = excluded.name,"
       " provider_type = excluded.provider_type, epg_namespace = excluded.epg_namespace,"
       " epg_version = excluded.epg_version, capture_time = excluded.capture_time,"
       " imported_generation = excluded.imported_generation"},
      {&m_channel,
       "INSERT INTO channels(provider_id, channel_id, call_sign, rf_channel,"
       " reference_channel, sub_channel, channel_type, network)"
       " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
       " ON CONFLICT(provider_id, channel_id) DO UPDATE SET call_sign = excluded.call_sign,"
       " rf_channel = excluded.rf_channel, reference_channel = excluded.reference_channel,"
       " sub_channel = excluded.sub_channel, channel_type = excluded.channel_type,"
       " network = excluded.network"},
      // A show of the channel's new provider at the same start (one of the
      // document, stored before the channel's element) wins over the moved one.
      {&m_moveShows,
       "UPDATE OR IGNORE shows SET provider_id = ?1 WHERE provider_id = ?2 AND channel_id = ?3"},
      {&m_dropShows, "DELETE FROM shows WHERE provider_id = ?1 AND channel_id = ?2"},
      {&m_dropChannel, "DELETE FROM channels WHERE provider_id = ?1 AND channel_id = ?2"},
      {&m_show, ShowInsertSql(1)},
      {&m_showBatch, ShowInsertSql(kShowBatch)},
  };
  for (const auto& s : kStatements) {
    int rc = s.stmt->Prepare(m_db, s.sql.c_str());
    if (rc != SQLITE_OK) return Failed(rc, err);
  }
  return true;
}

bool CEpgStore::StoreProvider(std::string_view id, CStoreText name, CStoreText type,
                              std::string_view epgNamespace, std::string_view version,
                              std::string_view captureTime, std::string* err) {
  m_providerId.assign(id);
  sqlite3_stmt* s = m_provider.get();
  BindText(s, 1, m_providerId);
  BindText(s, 2, name.text, name.present);
  BindText(s, 3, type.text, type.present);
  BindText(s, 4, epgNamespace);
  BindText(s, 5, version);
  BindText(s, 6, captureTime);
  sqlite3_bind_int64(s, 7, m_generation);
  return Run(s, err);
}

bool CEpgStore::LoadStoredChannels(std::string* err) {
  m_storedLoaded = true;
  CStatement stored;
  int rc = stored.Prepare(m_db, "SELECT provider_id, channel_id FROM channels");
  if (rc != SQLITE_OK) return Failed(rc, err);
  while ((rc = sqlite3_step(stored.get())) == SQLITE_ROW) {
    auto text = [&](int i) {
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stored.get(), i)),
                         static_cast<size_t>(sqlite3_column_bytes(stored.get(), i)));
    };
    if (text(0) == m_providerId) {
      m_mayHaveShows.insert(text(1));
    } else {
      m_otherProviders.emplace(text(1), text(0));
    }
  }
  return rc == SQLITE_DONE || Failed(rc, err);
}

bool CEpgStore::StoreChannel(const CStoreText (&fields)[kChannelFieldCount], std::string* err) {
  if (!m_storedLoaded && !LoadStoredChannels(err)) return false;
  const std::string id(fields[kId].text);
  auto [first, last] = m_otherProviders.equal_range(id);
  for (auto it = first; it != last; ++it) {
    m_mayHaveShows.insert(id);
    // Its shows move (those the new provider has at the same start stay behind
    // and go with the old channel).
    BindText(m_moveShows.get(), 1, m_providerId);
    for (CStatement* stmt : {&m_moveShows, &m_dropShows, &m_dropChannel}) {
      const int base = stmt == &m_moveShows ? 1 : 0;
      BindText(stmt->get(), base + 1, it->second);
      BindText(stmt->get(), base + 2, id);
      if (!Run(stmt->get(), err)) return false;
    }
  }
  m_otherProviders.erase(id);

  sqlite3_stmt* s = m_channel.get();
  BindText(s, 1, m_providerId);
  for (int f = 0; f < kChannelFieldCount; ++f) {
    BindText(s, f + 2, fields[f].text, fields[f].present);
  }
  return Run(s, err);
}

uint32_t CEpgStore::ChannelIndex(std::string_view id) {
  // Shows come channel by channel: most are on the channel of the one before.
  if (m_lastChannel < m_channels.size() && id == m_lastChannelId) return m_lastChannel;
  m_lastChannelId.assign(id);
  auto [it, added] =
      m_channelIndex.try_emplace(m_lastChannelId, static_cast<uint32_t>(m_channels.size()));
  if (added) m_channels.push_back(m_lastChannelId);
  m_lastChannel = it->second;
  return it->second;
}

void CEpgStore::BeginShow() {
  m_pending = CShowRow{};
  m_pending.offset = static_cast<uint32_t>(m_textSize);
}

void CEpgStore::ShowText(int field, std::string_view text) {
  const int t = kShowSlots.text[field];
  m_pending.present |= static_cast<uint16_t>(1u << t);
  const size_t room = 1 + 10 + text.size();
  if (m_textSize + room > m_textCapacity) {
    const size_t capacity = std::max({m_textCapacity * 2, m_textSize + room, size_t{65536}});
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (m_textSize > 0) memcpy(grown.get(), m_texts.get(), m_textSize);
    m_texts = std::move(grown);
    m_textCapacity = capacity;
  }
  char* p = m_texts.get();
  p[m_textSize++] = static_cast<char>(t);
  AppendLength(text.size(), p, &m_textSize);
  if (!text.empty()) memcpy(p + m_textSize, text.data(), text.size());
  m_textSize += text.size();
}

bool CEpgStore::AddShow(int64_t start, int64_t end, uint32_t channel, uint8_t flags,
                        std::string* err) {
  if (m_textSize > UINT32_MAX) {
    *err = "document too large";
    return false;
  }
  CShowRow& row = m_pending;
  row.start = start;
  row.end = end;
  row.channel = channel;
  row.flags = flags;
  if (m_showCount == 0 || start < m_earliest) m_earliest = start;
  if (m_showCount == 0 || end > m_latest) m_latest = end;
  if (end - start > m_longest) m_longest = end - start;
  ++m_showCount;
  m_keys.push_back({start, channel});
  m_rows.push_back(row);
  return m_rows.size() < kShowBatch || FlushShows(err);
}

// Stores the shows read since the last time, kShowBatch to a statement and the
// rest one by one, in the order of the document (the last of two shows of one
// channel and start replaces the one before).
bool CEpgStore::FlushShows(std::string* err) {
  size_t next = 0;
  while (next < m_rows.size()) {
    const bool batch = m_rows.size() - next >= kShowBatch;
    sqlite3_stmt* s = batch ? m_showBatch.get() : m_show.get();
    const size_t rows = batch ? kShowBatch : 1;
    BindText(s, 1, m_providerId);
    sqlite3_bind_int64(s, 2, m_generation);
    for (size_t r = 0; r < rows; ++r) {
      BindShow(s, static_cast<int>(r) * kShowRowParameters + 1, m_rows[next + r]);
    }
    next += rows;
    if (!Run(s, err)) return false;
  }
  m_rows.clear();
  m_textSize = 0;
  return true;
}

// Binds row to the parameters of its columns 2 to 20 (base + column).
void CEpgStore::BindShow(sqlite3_stmt* s, int base, const CShowRow& row) {
  BindText(s, base + 2, m_channels[row.channel]);
  sqlite3_bind_int64(s, base + 3, row.start);
  sqlite3_bind_int64(s, base + 4, row.end);
  for (int t = 0; t <= kShowTextCount; ++t) {
    if ((row.present & (1u << t)) == 0) sqlite3_bind_null(s, base + TextColumn(t));
  }
  const char* p = m_texts.get() + row.offset;
  for (int n = std::popcount(row.present); n > 0; --n) {
    const int t = static_cast<unsigned char>(*p++);
    size_t length = ReadLength(&p);
    BindText(s, base + TextColumn(t), std::string_view(p, length));
    p += length;
  }
  for (size_t f = 0; f < std::size(kShowFlags); ++f) {
    sqlite3_bind_int(s, base + kShowFlags[f] + 2, (row.flags >> f) & 1);
  }
}

bool CEpgStore::Finish(std::string* err) {
  if (m_showCount > 0 && !(FlushShows(err) && RemoveStaleShows(err))) return false;
  return RemoveUnlistedChannels(err);
}

// Finds each channel's keys in m_keys when they are one run in time order; false
// when a channel's keys are split or out of order.
bool CEpgStore::FindKeyRuns(std::vector<CKeyRun>* runs) const {
  runs->assign(m_channels.size(), CKeyRun{});
  std::vector<bool> seen(m_channels.size(), false);
  size_t i = 0;
  while (i < m_keys.size()) {
    const uint32_t c = m_keys[i].channel;
    if (seen[c]) return false;
    seen[c] = true;
    size_t last = i + 1;
    while (last < m_keys.size() && m_keys[last].channel == c) {
      if (m_keys[last].start < m_keys[last - 1].start) return false;
      ++last;
    }
    (*runs)[c] = {i, last};
    i = last;
  }
  return true;
}

bool CEpgStore::RemoveStaleShows(std::string* err) {
  // Documents list their shows channel by channel in time order, though not in
  // the order of their Channel elements: each channel's keys are one run, found
  // where it is. Keys in any other order are sorted first.
  std::vector<CKeyRun> runs;
  if (!FindKeyRuns(&runs)) {
    auto before = [](const CShowKey& a, const CShowKey& b) {
      return a.channel != b.channel ? a.channel < b.channel : a.start < b.start;
    };
    std::sort(m_keys.begin(), m_keys.end(), before);
    if (!FindKeyRuns(&runs)) return Failed(SQLITE_INTERNAL, err);
  }
  CStatement stored, remove;
  int rc = stored.Prepare(m_db,
                          "SELECT start_time FROM shows WHERE provider_id = ?1 AND channel_id = ?2"
                          " AND start_time >= ?3 AND start_time < ?4 ORDER BY start_time");
  if (rc == SQLITE_OK) {
    rc = remove.Prepare(m_db,
                        "DELETE FROM shows WHERE provider_id = ?1 AND channel_id = ?2"
                        " AND start_time = ?3");
  }
  if (rc != SQLITE_OK) return Failed(rc, err);
  sqlite3_stmt* s = stored.get();
  sqlite3_stmt* d = remove.get();
  BindText(s, 1, m_providerId);
  sqlite3_bind_int64(s, 3, m_earliest);
  sqlite3_bind_int64(s, 4, m_latest);
  BindText(d, 1, m_providerId);
  std::vector<int64_t> stale;
  for (uint32_t c = 0; c < m_channels.size(); ++c) {
    // A channel new to the provider has only the document's shows.
    if (m_mayHaveShows.count(m_channels[c]) == 0) continue;
    const size_t last = runs[c].last;
    BindText(s, 2, m_channels[c]);
    stale.clear();
    size_t r = runs[c].first;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const int64_t start = sqlite3_column_int64(s, 0);
      while (r < last && m_keys[r].start < start) ++r;
      if (r == last || m_keys[r].start != start) stale.push_back(start);
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return Failed(rc, err);
    BindText(d, 2, m_channels[c]);
    for (int64_t start : stale) {
      sqlite3_bind_int64(d, 3, start);
      if (!Run(d, err)) return false;
    }
  }
  return true;
}

bool CEpgStore::RemoveUnlistedChannels(std::string* err) {
  CStatement stored;
  int rc = stored.Prepare(m_db, "SELECT channel_id FROM channels WHERE provider_id = ?1");
  if (rc != SQLITE_OK) return Failed(rc, err);
  BindText(stored.get(), 1, m_providerId);
  std::vector<std::string> gone;
  while ((rc = sqlite3_step(stored.get())) == SQLITE_ROW) {
    std::string id(reinterpret_cast<const char*>(sqlite3_column_text(stored.get(), 0)),
                   static_cast<size_t>(sqlite3_column_bytes(stored.get(), 0)));
    if (m_channelIndex.count(id) == 0) gone.push_back(std::move(id));
  }
  if (rc != SQLITE_DONE) return Failed(rc, err);
  for (const std::string& id : gone) {
    for (CStatement* stmt : {&m_dropShows, &m_dropChannel}) {
      BindText(stmt->get(), 1, m_providerId);
      BindText(stmt->get(), 2, id);
      if (!Run(stmt->get(), err)) return false;
    }
  }
  return true;
}
