// A thread of its own for the slow password work (Argon2id hashing and
// checking), so that the serve loop goes on answering other users while a
// logon or a sign-up waits for it.
//
// Contract. check() and hash() are called on the loop thread; each queues a
// job holding copies of the hash and the password, nothing of the host. The
// worker thread runs the jobs in order, wipes the password of each job as
// soon as it is used, and hands the result back with boost::asio::post on
// the io_context, so `done` always runs on the loop thread, never inside
// check() or hash(). The worker must be destroyed on the loop thread before
// the io_context: destruction drops the jobs not yet started, waits for the
// running one and joins the thread; a result still in the io_context's
// queue is then dropped instead of calling `done`.
#ifndef QUILLMERE_HOST_ACCOUNTS_PASSWORD_WORKER_H_
#define QUILLMERE_HOST_ACCOUNTS_PASSWORD_WORKER_H_

#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quillmere::accounts {

class PasswordWorker {
 public:
  using CheckDone = std::function<void(bool matches)>;
  using HashDone = std::function<void(std::optional<std::string> hash)>;

  explicit PasswordWorker(boost::asio::io_context& io);
  ~PasswordWorker();
  PasswordWorker(const PasswordWorker&) = delete;
  PasswordWorker& operator=(const PasswordWorker&) = delete;

  // Whether `password` matches `hash` (password_matches), told to `done`.
  void check(std::string_view hash, std::string_view password, CheckDone done);
  // The hash of `password` (hash_password), told to `done`.
  void hash(std::string_view password, HashDone done);

  // A test seam: `hold` runs on the worker thread before each job, so a
  // test can keep a job pending until it lets it go. It must return before
  // the worker is destroyed.
  void set_hold(std::function<void()> hold);

 private:
  struct Job;

  void submit(std::unique_ptr<Job> job);
  void run();
  void finish(Job& job);

  boost::asio::io_context& io_;
  // Results posted to the loop look at this before calling back; it dies
  // with the worker.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Job>> jobs_;  // guarded by mutex_
  std::function<void()> hold_;             // guarded by mutex_
  bool stopping_ = false;                  // guarded by mutex_
  std::thread thread_;
};

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_PASSWORD_WORKER_H_
