#pragma once
// The records of one kind by id, as the model keeps its programs: a map from id
// text to record with the part of std::unordered_map's interface the model uses.
//
// A listings reply names a program by id in up to four places (its airings, its
// program, crew and genre records), so lookups are the model's hot path. The
// records live in one array in the order they were added, and the index is a
// table of 8-byte slots (part of the id's hash and the record's position), probed
// linearly and kept at most half full: a lookup reads one or two slots and one
// entry, where a node-based map chases pointers through the whole heap.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <typename T>
class CRecordMap {
 public:
  using key_type = std::string;
  using mapped_type = std::unique_ptr<T>;
  using value_type = std::pair<const std::string, std::unique_ptr<T>>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  CRecordMap() = default;
  CRecordMap(CRecordMap&& other) noexcept { swap(other); }
  CRecordMap& operator=(CRecordMap&& other) noexcept {
    CRecordMap(std::move(other)).swap(*this);
    return *this;
  }
  CRecordMap(const CRecordMap&) = delete;
  CRecordMap& operator=(const CRecordMap&) = delete;

  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  // In the order the ids were added.
  iterator begin() { return m_entries.begin(); }
  iterator end() { return m_entries.end(); }
  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }

  // Deletes every record; the storage is kept for the next use.
  void clear() {
    m_entries.clear();
    std::fill(m_slots.begin(), m_slots.end(), 0);
  }
  void swap(CRecordMap& other) noexcept {
    m_entries.swap(other.m_entries);
    m_slots.swap(other.m_slots);
  }

  iterator find(std::string_view id) {
    const size_t slot = Probe(id, Hash(id));
    return m_slots.empty() || m_slots[slot] == 0 ? end() : begin() + Position(m_slots[slot]);
  }
  const_iterator find(std::string_view id) const {
    const size_t slot = Probe(id, Hash(id));
    return m_slots.empty() || m_slots[slot] == 0 ? end() : begin() + Position(m_slots[slot]);
  }

  // The entry of id, made with an empty record when there is none: the entry and
  // whether it was made.
  std::pair<iterator, bool> try_emplace(std::string&& id) {
    // Grown before the probe, so that the slot found stays the slot to fill.
    if ((m_entries.size() + 1) * 2 > m_slots.size()) Grow();
    const uint64_t hash = Hash(id);
    const size_t slot = Probe(id, hash);
    if (m_slots[slot] != 0) return {begin() + Position(m_slots[slot]), false};
    m_entries.emplace_back(std::move(id), nullptr);
    m_slots[slot] = Slot(hash, m_entries.size() - 1);
    return {end() - 1, true};
  }
  std::pair<iterator, bool> try_emplace(const std::string& id) { return try_emplace(std::string(id)); }

  mapped_type& operator[](std::string id) { return try_emplace(std::move(id)).first->second; }

 private:
  static uint64_t Hash(std::string_view id) { return std::hash<std::string_view>{}(id); }
  // A slot: the hash's top half above the entry's position plus one (0: empty).
  static uint64_t Slot(uint64_t hash, size_t position) {
    return (hash & 0xFFFFFFFF00000000u) | static_cast<uint32_t>(position + 1);
  }
  static size_t Position(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

  // The slot holding id, or the empty slot where it would go.
  size_t Probe(std::string_view id, uint64_t hash) const {
    if (m_slots.empty()) return 0;
    const size_t mask = m_slots.size() - 1;
    const uint64_t tag = hash & 0xFFFFFFFF00000000u;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      const uint64_t slot = m_slots[i];
      if (slot == 0) return i;
      if ((slot & 0xFFFFFFFF00000000u) == tag && m_entries[Position(slot)].first == id) return i;
    }
  }

  void Grow() {
    std::vector<uint64_t> slots(m_slots.empty() ? 16 : m_slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t position = 0; position < m_entries.size(); ++position) {
      const uint64_t hash = Hash(m_entries[position].first);
      size_t i = static_cast<size_t>(hash) & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = Slot(hash, position);
    }
    m_slots.swap(slots);
  }

  std::vector<value_type> m_entries;
  std::vector<uint64_t> m_slots;  // a power of two in size, at most half full
};
