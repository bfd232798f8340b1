// The password pool: checks and hashes on its threads, results back on the
// loop, the memory budget that bounds the checks running at once, and
// cancelled jobs dropped before they run.
#include "host/accounts/password_pool.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "host/accounts/password.h"
#include "tests/host/accounts/job_gate.h"

namespace quillmere::accounts {
namespace {

// Drives the pool with real jobs while the test thread plays the event loop: callbacks are
// delivered when RunUntilTold turns io_, on the test's own thread, so told_ and the captured
// vectors need no lock. A gate installed with set_hold stops the worker threads before a job runs,
// which lets a test count how many got that far and change a job while it is held. The gate must
// be opened before waiting for every result, since a held job tells nothing. kQuick keeps hashes
// cheap where their memory size does not matter.
constexpr PasswordLimits kQuick{1, 8192};

class PasswordPoolTest : public ::testing::Test {
 protected:
  std::shared_ptr<PasswordJob> Check(const std::string& hash,
                                     const std::string& password) {
    auto job = std::make_shared<PasswordJob>();
    job->hash = hash;
    // make_hash keeps its default here, so the job compares the password with the hash instead of
    // making a new one.
    job->password = password;
    return job;
  }
  // Runs the loop until `count` results were told; whether they were.
  bool RunUntilTold(int count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (told_ < count && std::chrono::steady_clock::now() < end) {
      // A stopped io_context returns from run_for at once; restart clears that state before each
      // turn.
      io_.restart();
      // Turns of 5 ms let the count and the deadline be looked at again; the work guard keeps io_
      // waiting even when nothing is queued.
      io_.run_for(std::chrono::milliseconds(5));
    }
    // Equal, not at least: an extra result told in the same turn fails the test, as does running
    // out of time.
    return told_ == count;
  }
  // Waits without turning io_, so it suits only conditions the worker threads bring about, such as
  // arrivals at the gate, and not told_.
  static bool WaitFor(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Each test's pool is a local, so it is destroyed before these members, which its threads and
  // callbacks use.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
      keep_running_ = boost::asio::make_work_guard(io_);
  testing::JobGate gate_;
  int told_ = 0;
};

TEST_F(PasswordPoolTest, ChecksAndHashesAreToldOnTheLoop) {
  PasswordPool pool(io_, PoolOptions{.threads = 2});
  std::string hash = hash_password("right-pw", kQuick).value();
  std::thread::id loop = std::this_thread::get_id();
  std::vector<bool> matches;
  for (const char* password : {"right-pw", "wrong-pw"}) {
    pool.run(Check(hash, password), [&](PasswordJob& job) {
      EXPECT_EQ(std::this_thread::get_id(), loop);
      EXPECT_TRUE(job.ran);
      EXPECT_TRUE(job.password.empty());  // wiped once used
      matches.push_back(job.matches);
      ++told_;
    });
  }
  auto make = std::make_shared<PasswordJob>();
  make->make_hash = true;
  make->password = "new-pw-1";
  std::optional<std::string> made;
  pool.run(make, [&](PasswordJob& job) {
    made = job.made;
    ++told_;
  });
  ASSERT_TRUE(RunUntilTold(3));
  // With two threads the checks may finish in either order, so the matches are counted and not
  // compared by position.
  EXPECT_EQ(std::count(matches.begin(), matches.end(), true), 1);
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(password_matches(*made, "new-pw-1"));
  // Two checks and one hash made: both kinds of job count.
  EXPECT_EQ(pool.jobs_run(), 3u);
}

// Four threads, but memory for two checks of 64 MiB: the third waits until
// one of the two is done.
TEST_F(PasswordPoolTest, TheMemoryBudgetBoundsTheChecksRunningAtOnce) {
  PasswordPool pool(
      io_, PoolOptions{.threads = 4, .memory_budget = std::size_t{128} << 20});
  pool.set_hold([this] { gate_.pass(); });
  std::string hash = dummy_hash();  // the shipped limits: 64 MiB
  ASSERT_EQ(hash_memory(hash), std::size_t{64} << 20);
  for (int i = 0; i < 3; ++i) {
    pool.run(Check(hash, "pw"), [&](PasswordJob&) { ++told_; });
  }
  ASSERT_TRUE(WaitFor([&] { return gate_.arrivals() == 2; }));
  // Two threads are still idle, so only the budget can keep the third job back; the pause gives it
  // time to arrive if it were let through.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(gate_.arrivals(), 2);  // no room for the third
  gate_.let_one();
  // The count is of all arrivals so far, so it goes from 2 to 3 once the released check gives back
  // its 64 MiB.
  ASSERT_TRUE(WaitFor([&] { return gate_.arrivals() == 3; }));
  gate_.open();
  ASSERT_TRUE(RunUntilTold(3));
}

TEST_F(PasswordPoolTest, ACancelledJobIsDroppedBeforeItRuns) {
  PasswordPool pool(io_, PoolOptions{.threads = 1});
  pool.set_hold([this] { gate_.pass(); });
  std::string hash = hash_password("pw-1234", kQuick).value();
  auto first = Check(hash, "pw-1234");
  auto second = Check(hash, "pw-1234");
  std::vector<bool> ran;
  for (auto& job : {first, second}) {
    pool.run(job, [&](PasswordJob& done) {
      ran.push_back(done.ran);
      ++told_;
    });
  }
  // The only thread is now held with the first job, so the second must still be in the queue when
  // both are cancelled.
  ASSERT_TRUE(WaitFor([&] { return gate_.arrivals() == 1; }));
  first->cancelled = true;   // held at the gate: not yet run
  second->cancelled = true;  // still queued
  gate_.open();
  ASSERT_TRUE(RunUntilTold(2));
  // Cancelled jobs are still told, with ran false, so whoever waits for the result hears of it.
  EXPECT_EQ(ran, (std::vector<bool>{false, false}));
  EXPECT_EQ(pool.jobs_run(), 0u);
  EXPECT_TRUE(second->password.empty());
}

// The m= field counts KiB: 65536 x 1024 bytes is 64 MiB. A missing or empty field gives no value
// rather than zero.
TEST(PasswordLimitsTest, TheMemoryOfAHashIsReadFromIt) {
  struct Case {
    const char* hash;
    std::optional<std::size_t> memory;
  } cases[] = {
      {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$ZGlnZXN0", std::size_t{64} << 20},
      {"$argon2id$v=19$m=8,t=1,p=1$c2FsdA$ZGlnZXN0", std::size_t{8} << 10},
      {"$argon2id$v=19$t=2,p=1$c2FsdA$ZGlnZXN0", std::nullopt},
      {"$argon2id$v=19$m=,t=2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    EXPECT_EQ(hash_memory(c.hash), c.memory);
  }
  EXPECT_EQ(hash_memory(hash_password("pw-1234").value()),
            shipped_limits().memory_bytes);
  EXPECT_TRUE(
      password_matches(hash_password("pw-1234", kQuick).value(), "pw-1234"));
}

TEST(PoolOptionsTest, ZeroThreadsMeansTheCoresLessOne) {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  // With one core, or when the count is unknown and reported as 0, max keeps one thread.
  EXPECT_EQ(pool_options(0, 512).threads, std::max(1, cores - 1));
  EXPECT_EQ(pool_options(3, 512).threads, 3);
  EXPECT_EQ(pool_options(3, 512).memory_budget, std::size_t{512} << 20);
}

}  // namespace
}  // namespace quillmere::accounts
