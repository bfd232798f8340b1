// WAL checkpoints of record files on a thread of their own.
//
// A checkpoint copies the pages the WAL holds back into the database file
// and waits for the disk twice (fdatasync of the WAL, then of the file):
// from 2 to 20 ms here, longer on a busy disk. Run on the loop thread, that
// wait held back every user's line. The Checkpointer runs each requested
// checkpoint through a connection of its own on its worker thread; SQLite
// lets a checkpoint of a WAL database run beside the connection that
// reads and writes it.
//
// Contract:
// - request() is called from one thread (the loop); a file already waiting
//   is not queued twice.
// - Checkpoints are passive: they copy what no reader still needs and
//   never wait for a lock. A failure (a locked or missing file) is left for
//   the next request.
// - stop() (and the destructor) finishes the checkpoint under way, drops
//   the rest, closes the worker's connections and joins the thread. A
//   request after it starts a new worker.
#ifndef QUILLMERE_HOST_RECORDS_CHECKPOINTER_H_
#define QUILLMERE_HOST_RECORDS_CHECKPOINTER_H_

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace quillmere::records {

class Checkpointer {
 public:
  Checkpointer() = default;
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Queues a passive checkpoint of the database at `file`; the worker
  // thread starts with the first request.
  void request(const std::filesystem::path& file);
  // Blocks until no checkpoint is waiting or running (for tests).
  void wait_until_idle();
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::set<std::string> queued_;  // the paths in waiting_
  bool running_one_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_CHECKPOINTER_H_
