#pragma once
// The writer of an import's shows: a thread of its own that stores the batches
// of shows handed to it, in order, while the import reads on in the document.
// Storing takes less time than reading (about two thirds of it for a fresh
// import, less for a re-import): on two cores an import then takes about as
// long as its reading alone.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/show_batch.h"

// While batches are being stored, the database connection is the writer's: the
// caller uses it again only after Flush has returned (and until the next
// Submit). Every method returns false with *err set, and stores nothing more,
// once a batch has failed: the reason is that of the first failure.
class CShowWriter {
 public:
  // Batches are stored with insert, which must outlive the writer.
  explicit CShowWriter(CShowInsert* insert) : m_insert(insert) {}
  // Waits for the batch being stored, if any; batches not yet stored are dropped.
  ~CShowWriter();
  CShowWriter(const CShowWriter&) = delete;
  CShowWriter& operator=(const CShowWriter&) = delete;

  // Hands the shows of *batch over, waiting while kQueued batches wait already,
  // and leaves an empty batch in *batch.
  bool Submit(std::unique_ptr<CShowBatch>* batch, std::string* err);

  // Stores the shows of *batch after every batch handed over before, and
  // returns once all are stored (*batch is then empty).
  bool Flush(std::unique_ptr<CShowBatch>* batch, std::string* err);

 private:
  static constexpr size_t kQueued = 4;

  void Run();
  bool Store(const CShowBatch& batch, std::string* err);
  bool StoreHere(std::unique_ptr<CShowBatch>* batch, std::string* err);
  bool Failed(std::string* err) const;

  CShowInsert* m_insert;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Batches handed over; the first stays in the queue while it is being stored.
  std::deque<std::unique_ptr<CShowBatch>> m_queue;
  std::vector<std::unique_ptr<CShowBatch>> m_spare;  // stored, empty, for reuse
  bool m_stop = false;
  bool m_failed = false;
  std::string m_error;
  // Without a thread (none could be started), Submit stores each batch itself.
  bool m_alone = false;
  std::thread m_thread;
};
