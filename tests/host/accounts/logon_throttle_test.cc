// The logon rules: throttling by (account, address) and by address, the
// account-wide cap with its known addresses, bans, and the bound.
#include "host/accounts/logon_throttle.h"

#include <gtest/gtest.h>

namespace quillmere::accounts {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Refusal = LogonThrottle::Refusal;

class LogonThrottleTest : public ::testing::Test {
 protected:
  LogonThrottle throttle_{ThrottleRules{}};
  LogonThrottle::Time t0_{};

  void Fail(int n, const std::string& address, const std::string& id,
            LogonThrottle::Time at) {
    for (int i = 0; i < n; ++i) {
      throttle_.attempt_started(address, id, at);
      (void)throttle_.attempt_failed(address, id, at);
    }
  }
  Refusal RefusalOf(const std::string& address, const std::string& id,
                    LogonThrottle::Time at) {
    return throttle_.before_attempt(address, id, at).refusal;
  }
};

TEST_F(LogonThrottleTest, WaitStartsAtTheLimitAndRunsOut) {
  Fail(2, "10.0.0.1", "Bob", t0_);
  EXPECT_EQ(RefusalOf("10.0.0.1", "Bob", t0_), Refusal::kNone);
  Fail(1, "10.0.0.1", "Bob", t0_);
  auto decision = throttle_.before_attempt("10.0.0.1", "Bob", t0_);
  EXPECT_EQ(decision.refusal, Refusal::kThrottled);
  EXPECT_EQ(decision.wait, seconds(5));
  EXPECT_EQ(throttle_
                .before_attempt("10.0.0.1", "Bob",
                                t0_ + std::chrono::milliseconds(4100))
                .wait,
            seconds(1));  // rounded up, never "wait 0"
  EXPECT_EQ(RefusalOf("10.0.0.1", "Bob", t0_ + seconds(5)), Refusal::kNone);
}

// Failures for one account at one address throttle that address only: the
// account's owner elsewhere is never slowed by them.
TEST_F(LogonThrottleTest, TheAddressThatFailedWaitsNotTheAccountElsewhere) {
  Fail(3, "10.0.0.1", "Bob", t0_);
  struct Case {
    const char* address;
    const char* id;
    Refusal refusal;
  } cases[] = {
      {"10.0.0.1", "BOB", Refusal::kThrottled},
      {"10.0.0.1", "Carol", Refusal::kThrottled},  // the address, any account
      {"10.0.0.2", "Bob", Refusal::kNone},
      {"10.0.0.2", "Carol", Refusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.id);
    EXPECT_EQ(RefusalOf(c.address, c.id, t0_), c.refusal);
  }
}

// An attempt counts from the start of its check, so checks side by side
// cannot slip past the limit; one that never ran is un-counted.
TEST_F(LogonThrottleTest, AnAttemptCountsFromTheStartOfItsCheck) {
  for (int i = 0; i < 3; ++i) throttle_.attempt_started("10.0.0.1", "Bob", t0_);
  EXPECT_EQ(RefusalOf("10.0.0.1", "Bob", t0_), Refusal::kThrottled);
  throttle_.attempt_dropped("10.0.0.1", "Bob");
  EXPECT_EQ(RefusalOf("10.0.0.1", "Bob", t0_), Refusal::kNone);
}

TEST_F(LogonThrottleTest, SuccessClearsThePairAndQuietTimeForgets) {
  Fail(2, "10.0.0.1", "Bob", t0_);
  throttle_.attempt_started("10.0.0.1", "bob", t0_);
  throttle_.attempt_succeeded("10.0.0.1", "bob");
  Fail(2, "10.0.0.1", "Bob", t0_);
  EXPECT_EQ(RefusalOf("10.0.0.1", "Bob", t0_), Refusal::kNone);

  Fail(2, "10.0.0.3", "Dan", t0_);
  LogonThrottle::Time quiet = t0_ + throttle_.forget_after();
  Fail(1, "10.0.0.3", "Dan", quiet);  // counts from 1 again
  EXPECT_EQ(RefusalOf("10.0.0.3", "Dan", quiet), Refusal::kNone);
}

// Ten times the attempts from all addresses together lock the account to
// the addresses it was used from, until the window is over.
TEST_F(LogonThrottleTest, ManyAddressesLockTheAccountToTheKnownOnes) {
  throttle_.attempt_started("10.9.9.9", "Bob", t0_);
  throttle_.attempt_succeeded("10.9.9.9", "Bob");  // Bob's own address
  int cap = LogonThrottle::kAccountFactor * ThrottleRules{}.attempts;
  for (int i = 0; i < cap; ++i) {
    Fail(1, "10.1.0." + std::to_string(i), "Bob", t0_ + seconds(i));
  }
  LogonThrottle::Time after = t0_ + seconds(cap);
  EXPECT_EQ(RefusalOf("10.2.0.1", "Bob", after), Refusal::kLocked);
  EXPECT_EQ(RefusalOf("10.9.9.9", "bob", after), Refusal::kNone);
  EXPECT_EQ(RefusalOf("10.2.0.1", "Carol", after), Refusal::kNone);
  EXPECT_EQ(RefusalOf("10.2.0.1", "Bob", t0_ + minutes(10)), Refusal::kNone);
}

TEST_F(LogonThrottleTest, AnAddressIsBannedOnceAfterTheFailuresOfTheWindow) {
  int bans = 0;
  for (int i = 0; i < 10; ++i) {
    LogonThrottle::Time at = t0_ + seconds(10 * i);  // past each wait
    throttle_.attempt_started("10.0.0.5", "id" + std::to_string(i), at);
    bans += throttle_.attempt_failed("10.0.0.5", "id" + std::to_string(i), at);
  }
  EXPECT_EQ(bans, 1);
  LogonThrottle::Time banned_at = t0_ + seconds(90);
  EXPECT_EQ(RefusalOf("10.0.0.5", "Anyone", banned_at + minutes(14)),
            Refusal::kBanned);
  EXPECT_EQ(throttle_.ban_left("10.0.0.5", banned_at), minutes(15));
  EXPECT_EQ(throttle_.ban_left("10.0.0.6", banned_at), seconds(0));
  EXPECT_EQ(RefusalOf("10.0.0.5", "Anyone", banned_at + minutes(15)),
            Refusal::kNone);
  // Failures spread wider than the window never ban.
  for (int i = 0; i < 10; ++i) {
    Fail(1, "10.0.0.7", "Eve", t0_ + minutes(2 * i));
  }
  EXPECT_EQ(throttle_.ban_left("10.0.0.7", t0_ + minutes(18)), seconds(0));
}

TEST_F(LogonThrottleTest, EndlessNewIdsAndAddressesDoNotGrowWithoutBound) {
  // Every failure is a new id from a new address; the oldest are dropped
  // and the newest keep their counts.
  std::size_t n = 3 * LogonThrottle::kMaxEntries;
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = "id" + std::to_string(i);
    Fail(1, name, name, t0_ + seconds(static_cast<long>(i)));
  }
  LogonThrottle::Time end = t0_ + seconds(static_cast<long>(n));
  std::string last = "id" + std::to_string(n - 1);
  EXPECT_LE(throttle_.entries(), 3 * LogonThrottle::kMaxEntries);
  Fail(2, last, last, end);
  EXPECT_EQ(RefusalOf(last, last, end), Refusal::kThrottled);
}

}  // namespace
}  // namespace quillmere::accounts
