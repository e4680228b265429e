// The model's texts: counted blocks of their own, the arena and the pool of
// stored values (see shared_text.h).

#include "listings/shared_text.h"

#include <cstring>
#include <functional>
#include <new>
#include <ostream>

// An empty text allocates nothing. Any other text gets one allocation holding the Block header,
// the characters and a NUL, with one reference held by this object.
CSharedText::CSharedText(std::string_view text) {
  if (text.empty()) return;
  void* memory = ::operator new(sizeof(Block) + text.size() + 1);
  Block* block = new (memory) Block{1, text.size()};
  char* characters = reinterpret_cast<char*>(block + 1);
  memcpy(characters, text.data(), text.size());
  characters[text.size()] = '\0';
  m_bits = reinterpret_cast<uintptr_t>(block);
}

void CSharedText::Release() noexcept {
  Block* block = reinterpret_cast<Block*>(m_bits);
  // The last reference frees the whole allocation, header and characters together.
  if (--block->m_references == 0) ::operator delete(block);
  m_bits = 0;
}

std::ostream& operator<<(std::ostream& out, const CSharedText& text) { return out << text.view(); }

std::string operator+(std::string_view a, const CSharedText& b) {
  std::string out(a);
  out.append(b.view());
  return out;
}

std::string operator+(const CSharedText& a, std::string_view b) {
  std::string out(a.view());
  out.append(b);
  return out;
}

// Arena texts are placed in the arena's own blocks with a count of 0 and with kArenaBit set in
// m_bits. Their memory goes when the arena's blocks are released.
CSharedText CTextArena::Store(std::string_view text) {
  CSharedText stored;
  if (text.empty()) return stored;
  using Block = CSharedText::Block;
  // Block header, characters and NUL, rounded up to keep the headers aligned.
  const size_t need = (sizeof(Block) + text.size() + 1 + 7) & ~size_t{7};
  char* at;
  if (need >= kBlockBytes / 4) {
    // A long text gets a block of its own; the block being filled stays.
    m_blocks.push_back(std::unique_ptr<char[]>(new char[need]));
    m_bytes += need;
    at = m_blocks.back().get();
  } else {
    // When a text does not fit, the unused tail of the current block is left behind.
    if (need > m_left) {
      m_blocks.push_back(std::unique_ptr<char[]>(new char[kBlockBytes]));
      m_bytes += kBlockBytes;
      m_free = m_blocks.back().get();
      m_left = kBlockBytes;
    }
    at = m_free;
    m_free += need;
    m_left -= need;
  }
  Block* block = new (at) Block{0, text.size()};
  char* characters = reinterpret_cast<char*>(block + 1);
  memcpy(characters, text.data(), text.size());
  characters[text.size()] = '\0';
  stored.m_bits = reinterpret_cast<uintptr_t>(block) | CSharedText::kArenaBit;
  return stored;
}

void CTextArena::Adopt(CTextArena&& other) {
  // Moving the unique_ptrs keeps every block at its address, so texts stored through other stay
  // readable here, and other is left empty.
  for (auto& block : other.m_blocks) m_blocks.push_back(std::move(block));
  m_bytes += other.m_bytes;
  other.m_blocks.clear();
  other.m_free = nullptr;
  other.m_left = 0;
  other.m_bytes = 0;
}

void CTextArena::Clear() {
  // Swapping with an empty vector gives back the capacity as well.
  std::vector<std::unique_ptr<char[]>>().swap(m_blocks);
  m_free = nullptr;
  m_left = 0;
  m_bytes = 0;
}

CSharedText CTextPool::Intern(std::string_view text) {
  if (text.empty()) return CSharedText();
  // The table stays at most half full. At 1024 slots the 512th text still fits, since (511 + 1) *
  // 2 = 1024, and the 513th grows the table to 2048.
  if ((m_count + 1) * 2 > m_slots.size()) Grow();
  const uint64_t hash = std::hash<std::string_view>{}(text) | 1;  // 0 marks a free slot
  const size_t mask = m_slots.size() - 1;
  // This loop uses linear probing, and the half-full rule leaves a free slot, so the loop always
  // ends.
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    Slot& slot = m_slots[i];
    if (slot.m_hash == 0) {
      slot.m_hash = hash;
      slot.m_text = m_arena.Store(text);
      ++m_count;
      return slot.m_text;
    }
    if (slot.m_hash == hash && slot.m_text.view() == text) return slot.m_text;
  }
}

void CTextPool::Grow() {
  // Sizes stay powers of two, so size - 1 works as a mask. Each moved slot is placed again by its
  // stored hash, probing past taken slots.
  std::vector<Slot> slots(m_slots.empty() ? 1024 : m_slots.size() * 2);
  const size_t mask = slots.size() - 1;
  for (Slot& old : m_slots) {
    if (old.m_hash == 0) continue;
    size_t i = static_cast<size_t>(old.m_hash) & mask;
    while (slots[i].m_hash != 0) i = (i + 1) & mask;
    slots[i] = std::move(old);
  }
  m_slots.swap(slots);
}
