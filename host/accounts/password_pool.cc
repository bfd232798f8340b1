// The password pool: a queue of jobs, each one check or one hash, run by
// a few threads within a memory budget.
#include "host/accounts/password_pool.h"

#include <sodium.h>

#include <algorithm>
#include <boost/asio/post.hpp>

#include "host/accounts/password.h"

namespace quillmere::accounts {

void PasswordJob::run() {
  if (make_hash) {
    made = hash_password(password);
  } else {
    matches = password_matches(hash, password);
  }
  ran = true;
  wipe_password();
}

void PasswordJob::wipe_password() {
  if (!password.empty()) sodium_memzero(password.data(), password.size());
  password.clear();
}

PoolOptions pool_options(int threads, int memory_mib) {
  PoolOptions options;
  if (threads <= 0) {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    threads = std::max(1, cores - 1);
  }
  options.threads = threads;
  options.memory_budget = static_cast<std::size_t>(std::max(1, memory_mib))
                          << 20;
  return options;
}

PasswordPool::PasswordPool(boost::asio::io_context& io, PoolOptions options)
    : io_(io), options_(options) {
  // The memory gate, not the thread count, keeps the pool within its
  // budget: hashes with small limits may run on every thread.
  for (int i = 0; i < std::max(1, options_.threads); ++i) {
    threads_.emplace_back([this] { work(); });
  }
}

PasswordPool::~PasswordPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();  // each job wipes its password as it goes
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  alive_.reset();
}

void PasswordPool::run(std::shared_ptr<PasswordJob> job, Done done) {
  if (job->memory == 0) {
    job->memory =
        job->make_hash
            ? shipped_limits().memory_bytes
            : hash_memory(job->hash).value_or(shipped_limits().memory_bytes);
  }
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Entry{std::move(job), std::move(done)});
  }
  wake_.notify_one();
}

void PasswordPool::set_hold(std::function<void()> hold) {
  std::lock_guard lock(mutex_);
  hold_ = std::move(hold);
}

// The oldest job starts when its memory fits beside the running ones (or
// nothing runs); a cancelled one is let through at once to be dropped.
bool PasswordPool::may_start() const {
  if (jobs_.empty()) return false;
  const PasswordJob& next = *jobs_.front().job;
  return next.cancelled.load() || running_ == 0 ||
         memory_in_use_ + next.memory <= options_.memory_budget;
}

void PasswordPool::work() {
  for (;;) {
    Entry entry;
    std::function<void()> hold;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || may_start(); });
      if (stopping_) return;
      entry = std::move(jobs_.front());
      jobs_.pop_front();
      if (entry.job->cancelled.load()) {
        entry.job->wipe_password();
        lock.unlock();
        tell(std::move(entry));
        continue;
      }
      memory_in_use_ += entry.job->memory;
      ++running_;
      hold = hold_;
    }
    if (hold) hold();
    if (!entry.job->cancelled.load()) {
      entry.job->run();
      ++jobs_run_;
    }
    entry.job->wipe_password();
    {
      std::lock_guard lock(mutex_);
      memory_in_use_ -= entry.job->memory;
      --running_;
    }
    wake_.notify_all();
    tell(std::move(entry));
  }
}

void PasswordPool::tell(Entry entry) {
  std::weak_ptr<int> alive = alive_;
  boost::asio::post(io_, [alive, entry = std::move(entry)] {
    if (alive.lock()) entry.done(*entry.job);
  });
}

}  // namespace quillmere::accounts
