#pragma once
// The records of one kind by id, as the model keeps its stations and programs:
// the records themselves in one array, in the order they were added, and an
// index of 8-byte slots (part of the id's hash and the record's position),
// probed linearly and kept at most half full. A lookup reads one or two slots and
// one record; dropping the map is dropping two arrays.
//
// A record type has a std::string m_id: the id it was added under, which it keeps.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <typename T>
class CRecordMap {
 public:
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t size() const { return m_records.size(); }
  bool empty() const { return m_records.empty(); }
  // In the order the ids were added.
  iterator begin() { return m_records.begin(); }
  iterator end() { return m_records.end(); }
  const_iterator begin() const { return m_records.begin(); }
  const_iterator end() const { return m_records.end(); }
  T& at(size_t position) { return m_records[position]; }
  const T& at(size_t position) const { return m_records[position]; }

  // Deletes every record; the storage is kept for the next use.
  void clear() {
    m_records.clear();
    std::fill(m_slots.begin(), m_slots.end(), 0);
  }
  void swap(CRecordMap& other) noexcept {
    m_records.swap(other.m_records);
    m_slots.swap(other.m_slots);
  }

  // The position of the record of id, or npos.
  size_t Position(std::string_view id) const {
    if (m_slots.empty()) return npos;
    const uint64_t slot = m_slots[Probe(id, Hash(id))];
    return slot == 0 ? npos : PositionOf(slot);
  }
  T* Find(std::string_view id) {
    const size_t position = Position(id);
    return position == npos ? nullptr : &m_records[position];
  }
  const T* Find(std::string_view id) const {
    const size_t position = Position(id);
    return position == npos ? nullptr : &m_records[position];
  }

  // The record of id, made (empty but for its m_id) when there is none: the record
  // and whether it was made. Records added later may move it.
  std::pair<T*, bool> Add(std::string_view id) {
    // Grown before the probe, so that the slot found stays the slot to fill.
    if ((m_records.size() + 1) * 2 > m_slots.size()) Grow();
    const uint64_t hash = Hash(id);
    const size_t slot = Probe(id, hash);
    if (m_slots[slot] != 0) return {&m_records[PositionOf(m_slots[slot])], false};
    m_records.emplace_back();
    m_records.back().m_id = std::string(id);
    m_slots[slot] = Slot(hash, m_records.size() - 1);
    return {&m_records.back(), true};
  }

 private:
  static uint64_t Hash(std::string_view id) { return std::hash<std::string_view>{}(id); }
  // A slot: the hash's top half above the record's position plus one (0: empty).
  static uint64_t Slot(uint64_t hash, size_t position) {
    return (hash & 0xFFFFFFFF00000000u) | static_cast<uint32_t>(position + 1);
  }
  static size_t PositionOf(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

  // The slot holding id, or the empty slot where it would go.
  size_t Probe(std::string_view id, uint64_t hash) const {
    const size_t mask = m_slots.size() - 1;
    const uint64_t tag = hash & 0xFFFFFFFF00000000u;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      const uint64_t slot = m_slots[i];
      if (slot == 0) return i;
      if ((slot & 0xFFFFFFFF00000000u) == tag && m_records[PositionOf(slot)].m_id == id) return i;
    }
  }

  void Grow() {
    std::vector<uint64_t> slots(m_slots.empty() ? 16 : m_slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t position = 0; position < m_records.size(); ++position) {
      const uint64_t hash = Hash(m_records[position].m_id);
      size_t i = static_cast<size_t>(hash) & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = Slot(hash, position);
    }
    m_slots.swap(slots);
  }

  std::vector<T> m_records;
  std::vector<uint64_t> m_slots;  // a power of two in size, at most half full
};
