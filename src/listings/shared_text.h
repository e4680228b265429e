#pragma once
// Texts of the model that repeat from record to record: an airing's station,
// start time, duration, rating and flags take a handful of values across a whole
// reply. A CSharedText is 8 bytes in its record and the characters are stored
// once for every record that holds the same value (counted references, the
// model's own thread only); CTextPool finds the stored value for new text.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>

class CSharedText {
 public:
  CSharedText() = default;
  explicit CSharedText(std::string_view text);
  CSharedText(const CSharedText& other) noexcept : m_block(other.m_block) {
    if (m_block) ++m_block->m_references;
  }
  CSharedText(CSharedText&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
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
  ~CSharedText() { Release(); }

  std::string_view view() const {
    return m_block ? std::string_view(Characters(m_block), m_block->m_size) : std::string_view();
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  // Terminated by a NUL byte, as the C library's readers want it.
  const char* c_str() const { return m_block ? Characters(m_block) : ""; }
  size_t size() const { return m_block ? m_block->m_size : 0; }
  bool empty() const { return size() == 0; }

  // The same stored value, compared without reading the characters.
  bool SharesWith(const CSharedText& other) const { return m_block == other.m_block; }

  friend bool operator==(const CSharedText& a, const CSharedText& b) {
    return a.m_block == b.m_block || a.view() == b.view();
  }
  friend bool operator==(const CSharedText& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const CSharedText& text);

  void Swap(CSharedText& other) noexcept {
    Block* block = m_block;
    m_block = other.m_block;
    other.m_block = block;
  }

 private:
  struct Block {
    size_t m_references;
    size_t m_size;
    // The characters follow, and a NUL byte.
  };
  static const char* Characters(const Block* block) {
    return reinterpret_cast<const char*>(block + 1);
  }
  void Release() noexcept;

  Block* m_block = nullptr;  // nullptr for the empty text
};

std::string operator+(std::string_view a, const CSharedText& b);
std::string operator+(const CSharedText& a, std::string_view b);

// The stored values of one reading of the listings: Intern gives the text that
// holds a value, stored on first sight. Past kMaxValues distinct values (a reply
// that repeats nothing), further texts are stored on their own.
class CTextPool {
 public:
  CSharedText Intern(std::string_view text);
  size_t size() const { return m_values.size(); }

  static constexpr size_t kMaxValues = 1 << 16;

 private:
  // Keyed by the stored characters themselves, which never move.
  std::unordered_map<std::string_view, CSharedText> m_values;
};
