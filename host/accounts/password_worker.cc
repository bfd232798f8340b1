// The password thread: a queue of jobs, each one hash or one check.
#include "host/accounts/password_worker.h"

#include <sodium.h>

#include <boost/asio/post.hpp>

#include "host/accounts/password.h"

namespace quillmere::accounts {

struct PasswordWorker::Job {
  std::string hash;      // a check's stored hash
  std::string password;  // wiped once used
  CheckDone checked;     // set for a check
  HashDone hashed;       // set for a hash
  ~Job() { wipe_password(); }
  void wipe_password() {
    if (!password.empty()) sodium_memzero(password.data(), password.size());
    password.clear();
  }
};

PasswordWorker::PasswordWorker(boost::asio::io_context& io)
    : io_(io), thread_([this] { run(); }) {}

PasswordWorker::~PasswordWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();  // each job wipes its password as it goes
  }
  wake_.notify_all();
  thread_.join();
  alive_.reset();
}

void PasswordWorker::check(std::string_view hash, std::string_view password,
                           CheckDone done) {
  auto job = std::make_unique<Job>();
  job->hash.assign(hash);
  // Copied straight into the job: no temporary string keeps the text.
  job->password.assign(password);
  job->checked = std::move(done);
  submit(std::move(job));
}

void PasswordWorker::hash(std::string_view password, HashDone done) {
  auto job = std::make_unique<Job>();
  job->password.assign(password);
  job->hashed = std::move(done);
  submit(std::move(job));
}

void PasswordWorker::set_hold(std::function<void()> hold) {
  std::lock_guard lock(mutex_);
  hold_ = std::move(hold);
}

void PasswordWorker::submit(std::unique_ptr<Job> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void PasswordWorker::run() {
  for (;;) {
    std::unique_ptr<Job> job;
    std::function<void()> hold;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      hold = hold_;
    }
    if (hold) hold();
    finish(*job);
  }
}

// Runs the job, wipes its password, and posts the result to the loop.
void PasswordWorker::finish(Job& job) {
  std::weak_ptr<int> alive = alive_;
  if (job.checked) {
    bool matches = password_matches(job.hash, job.password);
    job.wipe_password();
    boost::asio::post(io_, [alive, done = std::move(job.checked), matches] {
      if (alive.lock()) done(matches);
    });
    return;
  }
  std::optional<std::string> hashed = hash_password(job.password);
  job.wipe_password();
  boost::asio::post(io_, [alive, done = std::move(job.hashed),
                          hashed = std::move(hashed)]() mutable {
    if (alive.lock()) done(std::move(hashed));
  });
}

}  // namespace quillmere::accounts
