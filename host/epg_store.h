#pragma once
// The store of one import: writes a document's provider, channels and shows into
// the guide database inside the import's transaction, shows in batches that a
// writer thread stores while the document is read on, and at the end replaces
// the provider's guide: stale shows of the document's window and channels that
// the document no longer holds go.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/guide_database.h"
#include "host/show_batch.h"
#include "host/show_writer.h"

// The fields of a Channel, in the order of their columns after provider_id.
enum ChannelField {
  kId, kCallSign, kRfChannel, kReferenceChannel, kSubChannel, kChannelType, kNetwork,
  kChannelFieldCount
};
extern const char* const kChannelFieldNames[kChannelFieldCount];

// A text that may be absent (stored as NULL).
struct CStoreText {
  std::string_view text;
  bool present = false;
};

// Every method that returns bool sets *err to the reason (a GuideErrorText) when
// it returns false; the caller then rolls the transaction back. Texts are UTF-8.
class CEpgStore {
 public:
  CEpgStore(sqlite3* db, int64_t generation) : m_db(db), m_generation(generation) {}
  CEpgStore(const CEpgStore&) = delete;
  CEpgStore& operator=(const CEpgStore&) = delete;

  // Prepares the statements; first of all.
  bool Prepare(std::string* err);

  // The provider row; every later call stores under this provider's id.
  bool StoreProvider(std::string_view id, CStoreText name, CStoreText type,
                     std::string_view epgNamespace, std::string_view version,
                     std::string_view captureTime, std::string* err);

  // Stores a channel of the document (fields by ChannelField; kId present and not
  // empty). A channel of that id under another provider moves to this one with
  // its shows: a station is in the guide once.
  bool StoreChannel(const CStoreText (&fields)[kChannelFieldCount], std::string* err);

  // The number of a channel id met in the document (listed or only named by shows).
  uint32_t ChannelIndex(std::string_view id);
  const std::string& ChannelId(uint32_t channel) const { return m_channels[channel]; }
  size_t channelCount() const { return m_channels.size(); }

  // A show is given in three steps: BeginShow, its texts (ShowText, the field or
  // kDescription), then AddShow with its times, channel and flags (as
  // CShowBatch has them). Shows are stored a batch at a time, in the order given;
  // a failure to store one may show at a later AddShow, or at Finish.
  static constexpr int kDescription = CShowBatch::kDescription;
  static bool IsText(int field) { return CShowBatch::IsText(field); }
  static bool IsFlag(int field) { return CShowBatch::IsFlag(field); }
  static uint8_t FlagBit(int field) { return CShowBatch::FlagBit(field); }
  void BeginShow() { m_batch->BeginShow(); }
  void ShowText(int field, std::string_view text) { m_batch->ShowText(field, text); }
  bool AddShow(int64_t start, int64_t end, uint32_t channel, uint8_t flags, std::string* err);

  // Returns once every show given so far is stored; false with *err set when
  // one could not be.
  bool Flush(std::string* err);

  // Once the document is read: the last shows stored, then the provider's stored
  // shows on the document's channels that start within [earliest start, latest
  // end) and that the document does not have removed, and the provider's
  // channels that the document does not hold removed with all their shows. Every
  // channel met (ChannelIndex) counts as held: the caller has checked that each
  // has its Channel element.
  bool Finish(std::string* err);

  int64_t longest() const { return m_longest; }
  int64_t showCount() const { return m_showCount; }

 private:
  struct CShowKey {
    int64_t start;
    uint32_t channel;
  };
  struct CKeyRun {
    size_t first = 0, last = 0;
  };

  bool Failed(int rc, std::string* err);
  bool Run(sqlite3_stmt* stmt, std::string* err);
  bool FindKeyRuns(std::vector<CKeyRun>* runs) const;
  bool RemoveStaleShows(std::string* err);
  bool RemoveUnlistedChannels(std::string* err);
  bool LoadStoredChannels(std::string* err);

  sqlite3* m_db;
  int64_t m_generation;
  std::string m_providerId;
  CStatement m_provider, m_channel;
  CStatement m_moveShows, m_dropShows, m_dropChannel;

  // Channel ids of the document by number; from the channels stored before the
  // import (loaded on the first channel): the providers other than this one that
  // hold each channel id, and the channels of this provider that may have shows
  // stored (its own, and those that move over).
  std::vector<std::string> m_channels;
  std::unordered_map<std::string, uint32_t> m_channelIndex;
  std::string m_lastChannelId;
  uint32_t m_lastChannel = UINT32_MAX;
  bool m_storedLoaded = false;
  std::unordered_multimap<std::string, std::string> m_otherProviders;
  std::unordered_set<std::string> m_mayHaveShows;

  // The shows being read; the writer stores them a batch at a time. The writer
  // uses the insert until it is destroyed, before it.
  CShowInsert m_insert;
  std::unique_ptr<CShowBatch> m_batch = std::make_unique<CShowBatch>();
  CShowWriter m_writer{&m_insert};
  std::vector<CShowKey> m_keys;     // of every show, for the stale shows
  int64_t m_showCount = 0;
  int64_t m_earliest = 0, m_latest = 0, m_longest = 0;
};
