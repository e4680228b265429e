#pragma once
// The texts of the model. A CSharedText is 8 bytes in its record and reads as a
// std::string_view. Texts read from a listings reply are stored once, in the
// model's CTextArena: the record holds a plain pointer, copies are pointer copies
// and nothing is freed text by text (the arena drops its few blocks at once).
// A text assigned from a string_view elsewhere (tests, hand-made records) holds
// its characters in a block of its own, counted by references (model thread only).
// CTextPool finds the stored value of a text that repeats (stations, times,
// titles, ratings), so that equal values share one stored copy.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CTextArena;

class CSharedText {
 public:
  CSharedText() = default;
  // A text of its own.
  explicit CSharedText(std::string_view text);
  CSharedText(const CSharedText& other) noexcept : m_bits(other.m_bits) { AddReference(); }
  CSharedText(CSharedText&& other) noexcept : m_bits(other.m_bits) { other.m_bits = 0; }
  CSharedText& operator=(const CSharedText& other) noexcept {
    CSharedText(other).Swap(*this);
    return *this;
  }
  CSharedText& operator=(CSharedText&& other) noexcept {
    CSharedText(std::move(other)).Swap(*this);
    return *this;
  }
  // A text of its own (not shared with the others of the same value).
  CSharedText& operator=(std::string_view text) {
    CSharedText(text).Swap(*this);
    return *this;
  }
  ~CSharedText() {
    if (m_bits != 0 && (m_bits & kArenaBit) == 0) Release();
  }

  std::string_view view() const {
    const Block* block = block_();
    return block ? std::string_view(Characters(block), block->m_size) : std::string_view();
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  // Terminated by a NUL byte, as the C library's readers want it.
  const char* c_str() const { return m_bits ? Characters(block_()) : ""; }
  size_t size() const { return m_bits ? block_()->m_size : 0; }
  bool empty() const { return m_bits == 0; }

  // The same stored value, compared without reading the characters.
  bool SharesWith(const CSharedText& other) const { return m_bits == other.m_bits; }

  friend bool operator==(const CSharedText& a, const CSharedText& b) {
    return a.m_bits == b.m_bits || a.view() == b.view();
  }
  friend bool operator==(const CSharedText& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const CSharedText& text);

  void Swap(CSharedText& other) noexcept {
    const uintptr_t bits = m_bits;
    m_bits = other.m_bits;
    other.m_bits = bits;
  }

 private:
  friend class CTextArena;
  struct Block {
    size_t m_references;  // unused for a text in an arena
    size_t m_size;
    // The characters follow, and a NUL byte.
  };
  static constexpr uintptr_t kArenaBit = 1;  // the block lies in an arena

  static const char* Characters(const Block* block) {
    return reinterpret_cast<const char*>(block + 1);
  }
  const Block* block_() const { return reinterpret_cast<const Block*>(m_bits & ~kArenaBit); }
  void AddReference() noexcept {
    if (m_bits != 0 && (m_bits & kArenaBit) == 0) ++reinterpret_cast<Block*>(m_bits)->m_references;
  }
  void Release() noexcept;

  uintptr_t m_bits = 0;  // the Block's address, kArenaBit when in an arena; 0: empty
};

std::string operator+(std::string_view a, const CSharedText& b);
std::string operator+(const CSharedText& a, std::string_view b);

// The storage of the texts of one model: a few large blocks, each text stored
// once and never moved; dropped all at once.
class CTextArena {
 public:
  CTextArena() = default;
  CTextArena(CTextArena&&) noexcept = default;
  CTextArena& operator=(CTextArena&&) noexcept = default;

  // A copy of text in the arena (the empty text for an empty one). It lives as
  // long as the arena or the arena it was handed to by Adopt.
  CSharedText Store(std::string_view text);
  // Takes over the blocks of other, whose texts stay where they are.
  void Adopt(CTextArena&& other);
  // Drops every block: the texts stored here are gone.
  void Clear();
  size_t bytes() const { return m_bytes; }

 private:
  static constexpr size_t kBlockBytes = 1 << 20;
  std::vector<std::unique_ptr<char[]>> m_blocks;
  char* m_free = nullptr;
  size_t m_left = 0;
  size_t m_bytes = 0;
};

// The stored values of one reading of the listings: Intern gives the text that
// holds a value, stored in the arena on first sight. One open-addressing table
// of (hash, text) slots keyed by the characters, kept at most half full.
class CTextPool {
 public:
  explicit CTextPool(CTextArena& arena) : m_arena(arena) {}
  CSharedText Intern(std::string_view text);
  size_t size() const { return m_count; }

 private:
  struct Slot {
    uint64_t m_hash = 0;
    CSharedText m_text;  // empty: a free slot
  };
  void Grow();

  CTextArena& m_arena;
  std::vector<Slot> m_slots;  // a power of two in size
  size_t m_count = 0;
};
