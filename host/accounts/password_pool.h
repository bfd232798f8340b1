// Where the slow password work (Argon2id checks and hashes) runs: a pool
// of threads beside the serve loop, so the loop goes on answering every
// user while logons wait for their checks, and logons use every core.
//
// A PasswordJob holds copies of what it needs (a hash, a password), nothing
// of the host. A PasswordRunner takes jobs on the loop thread and tells
// each job's `done` once, on the loop thread, with the job's result; a job
// cancelled before it started is told with ran == false and its password
// is never used. The password is wiped as soon as it has been used, or
// when the job is dropped.
//
// PasswordPool runs jobs in the order given, on up to `threads` threads at
// once, and never starts a job while the memory its running jobs take
// (each judged by its hash's limits) and the job's own would pass
// `memory_budget`, unless nothing runs: so the pool's memory stays within
// the budget whatever limits the stored hashes carry. Results go back with
// boost::asio::post on the io_context. The pool must be destroyed on the
// loop thread before the io_context: destruction drops the jobs not yet
// started, waits for the running ones and joins the threads; results still
// in the io_context's queue are then dropped instead of told.
#ifndef QUILLMERE_HOST_ACCOUNTS_PASSWORD_POOL_H_
#define QUILLMERE_HOST_ACCOUNTS_PASSWORD_POOL_H_

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::accounts {

struct PasswordJob {
  PasswordJob() = default;
  PasswordJob(const PasswordJob&) = delete;
  PasswordJob& operator=(const PasswordJob&) = delete;
  ~PasswordJob() { wipe_password(); }

  // A check compares `password` with `hash`; a hash job (make_hash) makes
  // the hash of `password`.
  bool make_hash = false;
  std::string hash;
  std::string password;
  // The memory the job takes while it runs.
  std::size_t memory = 0;
  // Set on the loop thread when the job's caller is gone: a job not yet
  // started is then dropped.
  std::atomic<bool> cancelled{false};

  // Results, written by the runner before `done` is told.
  bool ran = false;
  bool matches = false;
  std::optional<std::string> made;

  // Runs the job where it stands (the runner's thread).
  void run();
  void wipe_password();
};

class PasswordRunner {
 public:
  using Done = std::function<void(PasswordJob& job)>;
  virtual ~PasswordRunner() = default;
  // Runs `job` and tells `done` on the loop thread, never inside this call.
  virtual void run(std::shared_ptr<PasswordJob> job, Done done) = 0;
};

struct PoolOptions {
  int threads = 1;
  std::size_t memory_budget = std::size_t{512} << 20;
};

// The pool of the settings: `threads` threads (0: the cores less one, at
// least one), and `memory_mib` MiB for the checks running at once.
PoolOptions pool_options(int threads, int memory_mib);

class PasswordPool final : public PasswordRunner {
 public:
  PasswordPool(boost::asio::io_context& io, PoolOptions options);
  ~PasswordPool() override;
  PasswordPool(const PasswordPool&) = delete;
  PasswordPool& operator=(const PasswordPool&) = delete;

  void run(std::shared_ptr<PasswordJob> job, Done done) override;

  // A test seam: `hold` runs on a pool thread before each job that will
  // run, so a test can keep a job pending until it lets it go. It must
  // return before the pool is destroyed.
  void set_hold(std::function<void()> hold);

  const PoolOptions& options() const { return options_; }
  // Jobs that ran to the end (cancelled ones do not count).
  std::size_t jobs_run() const { return jobs_run_.load(); }

 private:
  struct Entry {
    std::shared_ptr<PasswordJob> job;
    Done done;
  };

  void work();
  bool may_start() const;  // mutex_ held
  void tell(Entry entry);

  boost::asio::io_context& io_;
  const PoolOptions options_;
  // Results posted to the loop look at this before telling; it dies with
  // the pool.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> jobs_;         // guarded by mutex_
  std::size_t memory_in_use_ = 0;  // guarded by mutex_
  int running_ = 0;                // guarded by mutex_
  std::function<void()> hold_;     // guarded by mutex_
  bool stopping_ = false;          // guarded by mutex_
  std::atomic<std::size_t> jobs_run_{0};
  std::vector<std::thread> threads_;
};

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_PASSWORD_POOL_H_
