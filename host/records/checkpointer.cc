// WAL checkpoints on a worker thread: see checkpointer.h.
#include "host/records/checkpointer.h"

#include <sqlite3.h>

#include <map>
#include <utility>

#include "host/records/sqlite_db.h"

namespace quillmere::records {
namespace {

// A new connection knows the file is in WAL mode only once it has read the
// file's header; until then a checkpoint does nothing. Reading the schema
// version reads the header. (Raw calls: the test seam that fails steps is
// the loop thread's, not this thread's.)
Result<Database> open_for_checkpoints(const std::string& path) {
  Result<Database> opened = Database::open(path, Database::Mode::kReadWrite);
  if (!opened.ok()) return opened;
  const int code = sqlite3_exec(opened->handle(), "PRAGMA schema_version",
                                nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return opened->last_error(code);
  return opened;
}

}  // namespace

Checkpointer::~Checkpointer() { stop(); }

void Checkpointer::request(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  if (!queued_.insert(file.string()).second) return;
  waiting_.push_back(file.string());
  if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  changed_.notify_all();
}

void Checkpointer::wait_until_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !running_one_; });
}

void Checkpointer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
    queued_.clear();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;  // a later request starts a new worker
}

// The worker keeps one connection per file; they are closed when it ends,
// before the loop closes its own, so the loop's last close still folds
// the WAL back and removes it as before.
void Checkpointer::run() {
  std::map<std::string, Database> connections;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) break;
    const std::string path = std::move(waiting_.front());
    waiting_.pop_front();
    queued_.erase(path);
    running_one_ = true;
    lock.unlock();
    auto found = connections.find(path);
    if (found == connections.end()) {
      Result<Database> opened = open_for_checkpoints(path);
      if (opened.ok()) {
        found = connections.emplace(path, std::move(opened.value())).first;
      }
    }
    if (found != connections.end()) {
      int frames = 0;
      int copied = 0;
      found->second.checkpoint_passive(&frames, &copied).ignore();
    }
    lock.lock();
    running_one_ = false;
    changed_.notify_all();
  }
  lock.unlock();
  connections.clear();
}

}  // namespace quillmere::records
