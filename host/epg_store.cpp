// The store of one import (see epg_store.h): the statements, the batches of
// shows and the replacement of the provider's guide at the end.

#include "host/epg_store.h"

#include <algorithm>

namespace {

// The writer gets the shows read a batch at a time: batches of this many shows,
// or fewer when their texts are long, take few hand-overs and little memory.
constexpr size_t kBatchShows = 256;
constexpr size_t kBatchTextBytes = 1 << 20;

void BindText(sqlite3_stmt* stmt, int index, std::string_view text, bool present = true) {
  if (!present) {
    sqlite3_bind_null(stmt, index);
  } else {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
}

}  // namespace

const char* const kChannelFieldNames[kChannelFieldCount] = {
    "ID", "CallSign", "RfChannel", "ReferenceChannel", "SubChannel", "ChannelType", "Network"};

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
  };
  for (const auto& s : kStatements) {
    int rc = s.stmt->Prepare(m_db, s.sql.c_str());
    if (rc != SQLITE_OK) return Failed(rc, err);
  }
  return m_insert.Prepare(m_db, err);
}

bool CEpgStore::StoreProvider(std::string_view id, CStoreText name, CStoreText type,
                              std::string_view epgNamespace, std::string_view version,
                              std::string_view captureTime, std::string* err) {
  if (!Flush(err)) return false;
  m_providerId.assign(id);
  m_insert.SetProvider(m_providerId, m_generation);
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
  // The shows read before the channel are stored before it.
  if (!Flush(err)) return false;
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

bool CEpgStore::AddShow(int64_t start, int64_t end, uint32_t channel, uint8_t flags,
                        std::string* err) {
  if (!m_batch->AddShow(start, end, m_channels[channel], flags)) {
    *err = "document too large";
    return false;
  }
  if (m_showCount == 0 || start < m_earliest) m_earliest = start;
  if (m_showCount == 0 || end > m_latest) m_latest = end;
  if (end - start > m_longest) m_longest = end - start;
  ++m_showCount;
  m_keys.push_back({start, channel});
  if (m_batch->size() < kBatchShows && m_batch->textBytes() < kBatchTextBytes) return true;
  return m_writer.Submit(&m_batch, err);
}

bool CEpgStore::Flush(std::string* err) { return m_writer.Flush(&m_batch, err); }

bool CEpgStore::Finish(std::string* err) {
  if (!Flush(err)) return false;
  if (m_showCount > 0 && !RemoveStaleShows(err)) return false;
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
