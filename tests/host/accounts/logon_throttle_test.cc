// Throttling of failed logons by address and by account.
#include "host/accounts/logon_throttle.h"

#include <gtest/gtest.h>

namespace quillmere::accounts {
namespace {

using std::chrono::seconds;

class LogonThrottleTest : public ::testing::Test {
 protected:
  LogonThrottle throttle_{3, seconds(5)};
  LogonThrottle::Time t0_{};

  void FailTimes(int n, const char* address, const char* id) {
    for (int i = 0; i < n; ++i) throttle_.record_failure(address, id, t0_);
  }
};

TEST_F(LogonThrottleTest, WaitStartsAtTheLimitAndRunsOut) {
  FailTimes(2, "10.0.0.1", "Bob");
  EXPECT_EQ(throttle_.wait_before_attempt("10.0.0.1", "Bob", t0_), seconds(0));
  FailTimes(1, "10.0.0.1", "Bob");
  EXPECT_EQ(throttle_.wait_before_attempt("10.0.0.1", "Bob", t0_), seconds(5));
  EXPECT_EQ(throttle_.wait_before_attempt(
                "10.0.0.1", "Bob", t0_ + std::chrono::milliseconds(4100)),
            seconds(1));  // rounded up, never "wait 0"
  EXPECT_EQ(throttle_.wait_before_attempt("10.0.0.1", "Bob", t0_ + seconds(5)),
            seconds(0));
}

TEST_F(LogonThrottleTest, AddressAndAccountAreThrottledApart) {
  FailTimes(3, "10.0.0.1", "Bob");
  struct Case {
    const char* address;
    const char* id;
    bool waits;
  } cases[] = {
      {"10.0.0.1", "Carol", true},  // the address is throttled
      {"10.0.0.2", "BOB", true},    // and the account, from anywhere
      {"10.0.0.2", "Carol", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.id);
    EXPECT_EQ(throttle_.wait_before_attempt(c.address, c.id, t0_) > seconds(0),
              c.waits);
  }
}

TEST_F(LogonThrottleTest, EachFailureAfterTheLimitStartsTheWaitAgain) {
  FailTimes(3, "10.0.0.1", "Bob");
  LogonThrottle::Time later = t0_ + seconds(6);
  EXPECT_EQ(throttle_.wait_before_attempt("10.0.0.1", "Bob", later),
            seconds(0));
  throttle_.record_failure("10.0.0.1", "Bob", later);
  EXPECT_EQ(throttle_.wait_before_attempt("10.0.0.1", "Bob", later),
            seconds(5));
}

TEST_F(LogonThrottleTest, SuccessAndQuietTimeClearTheCount) {
  FailTimes(3, "10.0.0.1", "Bob");
  throttle_.record_success("10.0.0.1", "bob");
  EXPECT_EQ(throttle_.wait_before_attempt("10.0.0.1", "Bob", t0_), seconds(0));

  FailTimes(2, "10.0.0.3", "Dan");
  LogonThrottle::Time quiet = t0_ + LogonThrottle::kForgetAfter;
  throttle_.record_failure("10.0.0.3", "Dan", quiet);  // counts from 1 again
  EXPECT_EQ(throttle_.wait_before_attempt("10.0.0.3", "Dan", quiet),
            seconds(0));
}

TEST_F(LogonThrottleTest, EndlessNewIdsDoNotGrowWithoutBound) {
  // Every failure is a new id from a new address; the oldest are dropped
  // and the newest keep their counts.
  for (std::size_t i = 0; i < 3 * LogonThrottle::kMaxEntries; ++i) {
    std::string name = "id" + std::to_string(i);
    throttle_.record_failure(name, name, t0_ + seconds(static_cast<long>(i)));
  }
  LogonThrottle::Time end =
      t0_ + seconds(static_cast<long>(3 * LogonThrottle::kMaxEntries));
  std::string last = "id" + std::to_string(3 * LogonThrottle::kMaxEntries - 1);
  EXPECT_LE(throttle_.entries(), 2 * LogonThrottle::kMaxEntries);
  throttle_.record_failure(last, last, end);
  throttle_.record_failure(last, last, end);
  EXPECT_EQ(throttle_.wait_before_attempt(last, last, end), seconds(5));
}

}  // namespace
}  // namespace quillmere::accounts
