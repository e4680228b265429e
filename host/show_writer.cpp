// The writer of an import's shows (see show_writer.h): a bounded queue of
// batches between the reader of the document and the thread that stores them.

#include "host/show_writer.h"

#include <system_error>

CShowWriter::~CShowWriter() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

bool CShowWriter::Failed(std::string* err) const {
  *err = m_error;
  return false;
}

// Runs on the thread that stores the batches, or on the caller's without one.
bool CShowWriter::Store(const CShowBatch& batch, std::string* err) {
  try {
    return m_insert->Insert(batch, err);
  } catch (...) {
    *err = "out of memory";
    return false;
  }
}

bool CShowWriter::Submit(std::unique_ptr<CShowBatch>* batch, std::string* err) {
  if (!m_thread.joinable() && !m_alone) {
    // Every batch there will be can come back to m_spare without an allocation.
    m_spare.reserve(kQueued + 1);
    try {
      m_thread = std::thread(&CShowWriter::Run, this);
    } catch (const std::system_error&) {
      m_alone = true;
    }
  }
  if (m_alone) return StoreHere(batch, err);

  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_failed || m_queue.size() < kQueued; });
  if (m_failed) return Failed(err);
  std::unique_ptr<CShowBatch> next;
  if (m_spare.empty()) {
    next = std::make_unique<CShowBatch>();
  } else {
    next = std::move(m_spare.back());
    m_spare.pop_back();
  }
  m_queue.push_back(std::move(*batch));
  *batch = std::move(next);
  m_changed.notify_all();
  return true;
}

// Without the thread: stores *batch on the caller's.
bool CShowWriter::StoreHere(std::unique_ptr<CShowBatch>* batch, std::string* err) {
  if (m_failed) return Failed(err);
  if (!Store(**batch, &m_error)) {
    m_failed = true;
    return Failed(err);
  }
  (*batch)->Clear();
  return true;
}

bool CShowWriter::Flush(std::unique_ptr<CShowBatch>* batch, std::string* err) {
  // The shows of a document of less than one batch are stored without a thread.
  if (!m_thread.joinable()) return StoreHere(batch, err);
  if (!(*batch)->empty() && !Submit(batch, err)) return false;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_failed || m_queue.empty(); });
  return !m_failed || Failed(err);
}

void CShowWriter::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
    if (m_stop) return;
    CShowBatch* batch = m_queue.front().get();
    lock.unlock();
    std::string err;
    const bool stored = Store(*batch, &err);
    lock.lock();
    if (!stored) {
      // Nothing more is stored: the import ends and rolls back.
      m_failed = true;
      m_error = std::move(err);
      m_changed.notify_all();
      return;
    }
    batch->Clear();
    m_spare.push_back(std::move(m_queue.front()));
    m_queue.pop_front();
    m_changed.notify_all();
  }
}
