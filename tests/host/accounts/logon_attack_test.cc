// Attacks on the logon, played on the harness's virtual channels with the
// real dialogue and guard: many connections guessing in parallel, a swamp
// of wrong passwords while a real user logs on, third parties trying to
// lock an account's owner out, unknown ids, bans and a flood of refusals
// against the bounded log. The password checks run on a runner the test
// steps by hand, so every count below is exact and no test sleeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "host/accounts/host_dialogue.h"
#include "host/accounts/logon_guard.h"
#include "host/accounts/password.h"
#include "host/core/clock.h"
#include "tests/host/accounts/log_capture.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// libsodium's least limits: the tests' own accounts check in microseconds.
constexpr accounts::PasswordLimits kQuick{1, 8192};

// Runs the password jobs only when the test says, in the order given,
// keeping the passwords it checked so a test can tell whose ran.
class SteppedRunner final : public accounts::PasswordRunner {
 public:
  void run(std::shared_ptr<accounts::PasswordJob> job, Done done) override {
    queue_.push_back({std::move(job), std::move(done)});
  }
  // Runs (or drops, when cancelled) the oldest job and tells its result;
  // false when none waits.
  bool step() {
    if (queue_.empty()) return false;
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    if (!entry.job->cancelled.load()) {
      checked_.push_back(entry.job->password);
      hashes_.push_back(entry.job->hash);
      entry.job->run();
    }
    entry.done(*entry.job);
    return true;
  }
  int run_all() {
    int steps = 0;
    while (step()) ++steps;
    return steps;
  }
  std::size_t waiting() const { return queue_.size(); }
  const std::vector<std::string>& checked() const { return checked_; }
  const std::vector<std::string>& hashes() const { return hashes_; }

 private:
  struct Entry {
    std::shared_ptr<accounts::PasswordJob> job;
    Done done;
  };
  std::deque<Entry> queue_;
  std::vector<std::string> checked_;
  std::vector<std::string> hashes_;
};

// "$argon2id$v=19$m=65536,t=2,p=1": a hash's algorithm and limits.
std::string Parameters(const std::string& hash) {
  std::size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field) {
    end = hash.find('$', end + 1);
  }
  return hash.substr(0, end);
}

class Addresses final : public accounts::ConnectionControl {
 public:
  void set_echo(int, bool) override {}
  std::string address_of(int channel) const override {
    auto found = address_.find(channel);
    return found == address_.end() ? "192.0.2.1" : found->second;
  }
  void set(int channel, std::string address) {
    address_[channel] = std::move(address);
  }

 private:
  std::map<int, std::string> address_;
};

class LogonAttackTest : public ::testing::Test {
 protected:
  LogonAttackTest() : h_({.channels = 300}) {
    guard_.use_runner(&runner_);
    auto menu = std::make_unique<accounts::HostDialogue>(
        h_.accounts(), addresses_, guard_, accounts::LogonOptions{});
    menu_ = menu.get();
    h_.host().set_menu(std::move(menu));
    AddAccount("Alice", "alice-pw-1");
    for (int i = 0; i < 10; ++i) {
      AddAccount("User" + std::to_string(i), "user-pw-" + std::to_string(i));
    }
  }
  ~LogonAttackTest() override { guard_.use_runner(nullptr); }

  void AddAccount(const std::string& id, const std::string& password) {
    core::Account account;
    account.user_id = id;
    account.password_hash = accounts::hash_password(password, kQuick).value();
    ASSERT_TRUE(h_.accounts().add(account));
  }

  int Connect(const std::string& address) {
    int channel = h_.open_channel();
    EXPECT_GE(channel, 0);
    addresses_.set(channel, address);
    menu_->greet(h_.host(), channel);
    h_.take_output(channel);
    return channel;
  }

  // Types the id and the password (the Password prompt always comes
  // first); what the password brought at once, before any check ran.
  std::string Attempt(int channel, const std::string& id,
                      const std::string& pw) {
    EXPECT_THAT(h_.type(channel, id), EndsWith("Password: "));
    return h_.type(channel, pw);
  }

  void HangUp(int channel) {
    menu_->hung_up(h_.host(), channel);
    h_.hang_up(channel);
  }

  static std::string AddressOf(int n) {
    return "198.51.100." + std::to_string(n);
  }

  Harness h_;
  Addresses addresses_;
  SteppedRunner runner_;
  accounts::SecurityLog security_{h_.clock()};
  accounts::LogonGuard guard_{h_.accounts(), h_.clock(),
                              accounts::ThrottleRules{}, security_};
  accounts::HostDialogue* menu_ = nullptr;
};

// 32 connections from 4 addresses guess at once. Each address gets one
// check at a time, and each counts from its start, so no more guesses are
// checked than the rule allows (3 per address); the rest are told to wait,
// in the throttle's words, their passwords unchecked.
TEST_F(LogonAttackTest, ParallelGuessesGetNoMoreChecksThanTheRuleAllows) {
  std::vector<int> channels;
  std::map<int, std::string> replies;
  for (int a = 0; a < 4; ++a) {
    for (int c = 0; c < 8; ++c) {
      int channel = Connect(AddressOf(a));
      replies[channel] =
          Attempt(channel, "Alice", "guess-" + std::to_string(channels.size()));
      EXPECT_EQ(replies[channel], "") << "answered before its turn";
      channels.push_back(channel);
    }
  }
  EXPECT_EQ(runner_.waiting(), 4u);  // one check in flight per address
  runner_.run_all();
  EXPECT_EQ(runner_.checked().size(), 12u);
  int mismatched = 0, told_to_wait = 0;
  for (int channel : channels) {
    std::string reply = replies[channel] + h_.take_output(channel);
    bool mismatch = reply.find("do not match") != std::string::npos;
    bool wait =
        reply.find("Too many failed logons. Please wait") != std::string::npos;
    EXPECT_NE(mismatch, wait) << reply;
    mismatched += mismatch;
    told_to_wait += wait;
    EXPECT_THAT(reply, EndsWith("User-ID (or NEW): "));
  }
  EXPECT_EQ(mismatched, 12);
  EXPECT_EQ(told_to_wait, 20);
}

// 240 connections from 30 addresses cycle wrong passwords while a real
// user logs on from an address of her own: her check waits behind at most
// one check per address, not behind every connection, and the checks of
// connections that hung up are dropped before they run.
TEST_F(LogonAttackTest,
       ASwampOfWrongPasswordsNeitherStallsALogonNorRunsForTheGone) {
  std::vector<int> channels;
  std::set<std::string> gone_passwords;
  for (int a = 0; a < 30; ++a) {
    for (int c = 0; c < 8; ++c) {
      int channel = Connect(AddressOf(a));
      std::string password = "swamp-" + std::to_string(channels.size());
      Attempt(channel, "User" + std::to_string(c), password);
      channels.push_back(channel);
      if (c < 4) gone_passwords.insert(password);
    }
  }
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (i % 8 < 4) HangUp(channels[i]);  // half of each address hangs up
  }
  int alice = Connect("203.0.113.5");
  Attempt(alice, "Alice", "alice-pw-1");
  int checks_before = 0;
  while (h_.host().channel_of("Alice") < 0) {
    std::size_t before = runner_.checked().size();
    ASSERT_TRUE(runner_.step()) << "the logon never came";
    if (runner_.checked().size() > before &&
        runner_.checked().back() != "alice-pw-1") {
      ++checks_before;
    }
  }
  EXPECT_LE(checks_before, 30);
  EXPECT_THAT(h_.take_output(alice), HasSubstr("Welcome, Alice!"));
  runner_.run_all();
  for (const std::string& password : runner_.checked()) {
    EXPECT_EQ(gone_passwords.count(password), 0u) << password;
  }
  EXPECT_LE(runner_.checked().size(), 1u + 30u * 3u);
}

// Four addresses guess at Alice's password round after round; her own
// logons from a fifth address all go through, and once the guesses reach
// the account's cap a new address is refused while hers still is not.
TEST_F(LogonAttackTest, ThirdPartiesCannotLockTheOwnerOut) {
  LogCapture log;
  int logged_on = 0;
  for (int round = 0; round < 10; ++round) {
    for (int a = 0; a < 4; ++a) {
      int attacker = Connect(AddressOf(a));
      for (int i = 0; i < 3; ++i) {
        Attempt(attacker, "Alice", "guess-" + std::to_string(i));
        runner_.run_all();
        h_.take_output(attacker);
      }
      HangUp(attacker);
    }
    int owner = Connect("203.0.113.5");
    Attempt(owner, "Alice", "alice-pw-1");
    runner_.run_all();
    if (h_.take_output(owner).find("Welcome, Alice!") != std::string::npos) {
      ++logged_on;
    }
    HangUp(owner);
    h_.clock().advance(std::chrono::seconds(6));  // past the attackers' wait
  }
  EXPECT_EQ(logged_on, 10);
  // 120 failures in the window: far past the cap of 30.
  int stranger = Connect("203.0.113.77");
  std::string reply = Attempt(stranger, "Alice", "alice-pw-1");
  EXPECT_EQ(runner_.waiting(), 0u);  // refused without a check
  EXPECT_THAT(reply, HasSubstr("takes logons only from addresses it was used "
                               "from before"));
  EXPECT_THAT(reply, Not(HasSubstr("Welcome")));
  int owner = Connect("203.0.113.5");
  Attempt(owner, "Alice", "alice-pw-1");
  runner_.run_all();
  EXPECT_THAT(h_.take_output(owner), HasSubstr("Welcome, Alice!"));
  EXPECT_THAT(log.text(), HasSubstr("refused logon from 203.0.113.77 for "
                                    "Alice: too many failures for the "
                                    "account from new addresses"));
}

// An id without an account costs a check against a hash made with the
// limits of every new account's, and is logged without its text.
TEST_F(LogonAttackTest, AnUnknownIdCostsTheSameCheckAndIsNotLogged) {
  LogCapture log;
  int channel = Connect(AddressOf(1));
  Attempt(channel, "my-secret-pw", "whatever");
  ASSERT_TRUE(runner_.step());
  ASSERT_EQ(runner_.hashes().size(), 1u);
  std::string made = accounts::hash_password("anything").value();
  EXPECT_EQ(Parameters(runner_.hashes()[0]), Parameters(made));
  const std::string& checked = runner_.hashes()[0];
  EXPECT_EQ(accounts::hash_memory(checked), accounts::hash_memory(made));
  EXPECT_THAT(h_.take_output(channel), HasSubstr("do not match"));
  EXPECT_THAT(log.text(), HasSubstr("for an unknown User-ID: no such account"));
  EXPECT_THAT(log.text(), Not(HasSubstr("my-secret-pw")));
}

// Ten failures from one address in the window ban it: the ban is logged
// once, and its connections are told and closed without a check.
TEST_F(LogonAttackTest, TenFailuresBanTheAddressLoggedOnce) {
  LogCapture log;
  for (int i = 0; i < 10; ++i) {
    int channel = Connect(AddressOf(9));
    Attempt(channel, "User" + std::to_string(i), "guess");
    runner_.run_all();
    HangUp(channel);
    h_.clock().advance(std::chrono::seconds(6));
  }
  EXPECT_EQ(guard_.ban_left(AddressOf(9)), std::chrono::seconds(15 * 60 - 6));
  int channel = Connect(AddressOf(9));
  std::string reply = Attempt(channel, "Alice", "alice-pw-1");
  EXPECT_EQ(runner_.waiting(), 0u);  // answered without a check
  EXPECT_THAT(reply, HasSubstr("Too many failed logons from your address"));
  EXPECT_TRUE(h_.close_requested(channel));
  std::string text = log.text();
  const std::string ban =
      "security: banned 198.51.100.9 for 15 minutes after 10 failed logons";
  EXPECT_THAT(text, HasSubstr(ban));
  EXPECT_EQ(text.find(ban), text.rfind(ban));
  EXPECT_THAT(text, HasSubstr("kicked 198.51.100.9: the address is banned"));
}

// Thousands of refused attempts in a minute write a few lines and one
// summary, not a line each.
TEST_F(LogonAttackTest, AFloodOfRefusalsIsSummarisedNotLoggedLineByLine) {
  LogCapture log;
  for (int i = 0; i < 5000; ++i) {
    security_.refused_logon(AddressOf(3), "", "throttled after failed logons");
  }
  h_.clock().advance(std::chrono::seconds(61));
  security_.flush();
  std::string text = log.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            accounts::SecurityLog::kLinesPerMinute + 1);
  EXPECT_THAT(text, HasSubstr("... 4,990 more refused logons from "
                              "198.51.100.3 in the last minute"));
}

// A notice a client can repeat (a connection turned away) is bounded the
// same way, each distinct text on its own.
TEST_F(LogonAttackTest, RepeatedNoticesAreSummarisedToo) {
  LogCapture log;
  for (int i = 0; i < 1000; ++i) {
    security_.notice("telnet: turned away a connection from 198.51.100.4");
  }
  security_.notice("telnet: turned away a connection from 198.51.100.5");
  h_.clock().advance(std::chrono::seconds(61));
  security_.flush();
  std::string text = log.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            accounts::SecurityLog::kLinesPerMinute + 2);
  EXPECT_THAT(text, HasSubstr("info ... 990 more times in the last minute: "
                              "telnet: turned away a connection from "
                              "198.51.100.4"));
  EXPECT_THAT(text, HasSubstr("from 198.51.100.5"));
}

// A runner taken away (as at the stop) tells its late results to nobody;
// checks from then on run on the spot.
TEST_F(LogonAttackTest, ResultsOfARunnerTakenAwayAreDropped) {
  int told = 0;
  (void)guard_.check(AddressOf(1), "Alice", "alice-pw-1",
                     [&](accounts::LogonOutcome) { ++told; });
  ASSERT_EQ(runner_.waiting(), 1u);
  guard_.use_runner(nullptr);
  ASSERT_TRUE(runner_.step());
  EXPECT_EQ(told, 0);
  accounts::LogonVerdict verdict = accounts::LogonVerdict::kRefused;
  (void)guard_.check(AddressOf(1), "Alice", "alice-pw-1",
                     [&](accounts::LogonOutcome outcome) {
                       ++told;
                       verdict = outcome.verdict;
                     });
  EXPECT_EQ(told, 1);
  EXPECT_EQ(verdict, accounts::LogonVerdict::kAccepted);
}

}  // namespace
}  // namespace quillmere::testing
