// A gate the password worker's thread waits at before each job until the
// test opens it (PasswordPool::set_hold), so a test can keep a check
// pending while it drives the loop. Counts the jobs that reached it, so the
// test knows a job is on the worker; let_one() lets the next single job
// through. Open it before the worker is destroyed; once open it stays open.
#ifndef QUILLMERE_TESTS_HOST_ACCOUNTS_JOB_GATE_H_
#define QUILLMERE_TESTS_HOST_ACCOUNTS_JOB_GATE_H_

#include <condition_variable>
#include <mutex>

namespace quillmere::testing {

class JobGate {
 public:
  // Runs on the worker thread.
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrivals_;
    opened_.wait(lock, [this] { return open_ || permits_ > 0; });
    if (!open_) --permits_;
  }
  void let_one() {
    {
      std::lock_guard lock(mutex_);
      ++permits_;
    }
    opened_.notify_all();
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  int arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int permits_ = 0;
  int arrivals_ = 0;
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_HOST_ACCOUNTS_JOB_GATE_H_
