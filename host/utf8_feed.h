#pragma once
// The text of an EPG document as the XML parser reads it: the UTF-16 document
// as UTF-8, converted a block ahead of the parser on a thread of its own (the
// conversion takes a tenth of the parse, which is the longest stage of an
// import).

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

class CUtf8Feed {
 public:
  // The document must outlive the feed.
  explicit CUtf8Feed(std::u16string_view document);
  // Stops the conversion, wherever it is.
  ~CUtf8Feed();
  CUtf8Feed(const CUtf8Feed&) = delete;
  CUtf8Feed& operator=(const CUtf8Feed&) = delete;

  // Fills buffer with the UTF-8 form of the next whole characters, as many as
  // fit in length bytes (at least 4); returns the bytes written, 0 at the end.
  // A surrogate without its partner is written in its own three-byte form,
  // which no UTF-8 reader takes.
  int Read(char* buffer, int length);

 private:
  // A block holds the UTF-8 form of up to kBlockUnits units of the document.
  static constexpr size_t kBlockUnits = 16384;
  static constexpr size_t kBlocks = 4;
  struct CBlock {
    std::unique_ptr<char[]> bytes{new char[3 * kBlockUnits]};
    size_t size = 0;
  };

  void Convert(CBlock* block);
  void Run();

  std::u16string_view m_rest;  // not yet converted
  CBlock m_blocks[kBlocks];
  // Blocks m_read to m_converted - 1 (modulo kBlocks) are converted and not yet
  // read whole; the reader is at m_offset of block m_read.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_converted = 0, m_read = 0;
  bool m_finished = false;  // the whole document is converted
  bool m_stop = false;
  size_t m_offset = 0;
  // Without the thread (a document of one block, or none could be started),
  // Read converts each block itself.
  bool m_alone = true;
  std::thread m_thread;
};
