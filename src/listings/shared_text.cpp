#include "listings/shared_text.h"

#include <cstring>
#include <new>
#include <ostream>

CSharedText::CSharedText(std::string_view text) {
  if (text.empty()) return;
  void* memory = ::operator new(sizeof(Block) + text.size() + 1);
  m_block = new (memory) Block{1, text.size()};
  char* characters = reinterpret_cast<char*>(m_block + 1);
  memcpy(characters, text.data(), text.size());
  characters[text.size()] = '\0';
}

void CSharedText::Release() noexcept {
  if (m_block && --m_block->m_references == 0) ::operator delete(m_block);
  m_block = nullptr;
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

CSharedText CTextPool::Intern(std::string_view text) {
  if (text.empty()) return CSharedText();
  auto found = m_values.find(text);
  if (found != m_values.end()) return found->second;
  CSharedText stored(text);
  if (m_values.size() < kMaxValues) m_values.emplace(stored.view(), stored);
  return stored;
}
