// The text of an EPG document as the XML parser reads it (see utf8_feed.h): a
// ring of blocks between the thread that converts and the parser.

#include "host/utf8_feed.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "host/host_text.h"

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

CUtf8Feed::CUtf8Feed(std::u16string_view document) : m_rest(document) {
  if (document.size() <= kBlockUnits) return;
  try {
    m_thread = std::thread(&CUtf8Feed::Run, this);
    m_alone = false;
  } catch (const std::system_error&) {
  }
}

CUtf8Feed::~CUtf8Feed() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void CUtf8Feed::Convert(CBlock* block) {
  size_t units = std::min(m_rest.size(), kBlockUnits);
  // A surrogate pair stays in one block; a surrogate without its partner stays
  // one, for the parser to refuse.
  if (units > 1 && units < m_rest.size() && IsHigh(m_rest[units - 1])) --units;
  block->size = EncodeUtf8(m_rest.substr(0, units), block->bytes.get(), LoneSurrogate::kKeep);
  m_rest.remove_prefix(units);
}

void CUtf8Feed::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_rest.empty()) {
    m_changed.wait(lock, [this] { return m_stop || m_converted - m_read < kBlocks; });
    if (m_stop) return;
    CBlock* block = &m_blocks[m_converted % kBlocks];
    lock.unlock();
    Convert(block);
    lock.lock();
    ++m_converted;
    m_changed.notify_all();
  }
  m_finished = true;
  m_changed.notify_all();
}

int CUtf8Feed::Read(char* buffer, int length) {
  // libxml2 asks for thousands of bytes at a time.
  if (length < 4) return -1;
  CBlock* block = &m_blocks[0];
  if (m_alone) {
    if (m_offset == block->size) {
      if (m_rest.empty()) return 0;
      Convert(block);
      m_offset = 0;
    }
  } else {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_converted > m_read || m_finished; });
    if (m_converted == m_read) return 0;
    block = &m_blocks[m_read % kBlocks];
  }
  const char* from = block->bytes.get() + m_offset;
  size_t n = std::min(static_cast<size_t>(length), block->size - m_offset);
  // Whole characters only: one cut short here waits for the next slice.
  if (n < block->size - m_offset) {
    while (n > 0 && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80) --n;
  }
  memcpy(buffer, from, n);
  m_offset += n;
  if (!m_alone && m_offset == block->size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_read;
    m_offset = 0;
    m_changed.notify_all();
  }
  return static_cast<int>(n);
}
