// The test harness itself: a fresh installation with the boards linked in,
// output taken per channel, restarts keeping accounts and the clock.
#include "tests/support/harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/core/host.h"
#include "module/host/host.h"
#include "tests/host/core/test_module.h"
#include "tests/support/matchers.h"

// Runs the harness through start, log-on, restart and output taking, and checks the output
// matchers on plain strings. The first test starts the linked boards, while the two after it load
// test_module's start_up, so they pass whether or not the boards are there. The symbol is weak so
// that the program still links without the boards; its address is then null and the first test
// skips itself. A Harness owns its installation for as long as it is in scope.
extern "C" void _INIT__QMT() __attribute__((weak));

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(HarnessTest, StartsTheLinkedBoardsInAFreshHome) {
  if (_INIT__QMT == nullptr) GTEST_SKIP() << "the boards are not linked in";
  fs::path home;
  {
    Harness h;
    // The path is copied out because the last check runs after h has been destroyed.
    home = h.home();
    EXPECT_TRUE(fs::exists(home / "QUIMET.MCV"));
    EXPECT_TRUE(fs::exists(home / "quillmere.toml"));
    ASSERT_EQ(h.host().module_count(), 1);
    EXPECT_STREQ(host::module_table(1)->title, "Quillmere Message Boards");
    EXPECT_THAT(h.console(), Contains(HasSubstr("Quillmere v4.10")));
    EXPECT_EQ(host::channel_count(), 16);
  }
  EXPECT_FALSE(fs::exists(home)) << "the temporary home is removed";
}

TEST(HarnessTest, RestartKeepsAccountsClockAndFiles) {
  Harness h(test_module::harness_options());
  h.load_module(test_module::start_up);
  h.log_on("Alice", {.keys = {"GOLD"}});
  h.advance(std::chrono::seconds(3600));
  uint16_t time_before = host::current_time();
  // The log is emptied first because ElementsAre below accepts nothing beyond the two entries the
  // restart writes.
  test_module::log().clear();
  h.restart();
  EXPECT_THAT(test_module::log(), ElementsAre("shutdown", "start_up module 1"));
  EXPECT_EQ(host::current_time(), time_before);
  // Nobody is logged on after a restart; the account is still there.
  EXPECT_STREQ(host::account_of(0).user_id, "");
  // The lower-case name must reach the account made as Alice, and no keys are passed, so the key
  // answer below cannot come from this log-on.
  int ch = h.log_on("alice");
  EXPECT_STREQ(host::account_of(ch).user_id, "Alice");
  EXPECT_THAT(h.enter(ch, "1 key 4"), HasSubstr("key 4 yes"));
}

TEST(HarnessTest, OutputIsKeptPerChannelUntilTaken) {
  Harness h(test_module::harness_options());
  h.load_module(test_module::start_up);
  int a = h.log_on("Alice");
  int b = h.log_on("Bob");
  h.enter(a, "1");
  h.host().send_direct(b, "for Bob");
  // The exact comparison also shows that enter took what "1" printed, and that Bob's text did not
  // leak into channel a.
  EXPECT_EQ(h.type(a, "ping"), "got PING\r");
  EXPECT_EQ(h.take_output(b), "for Bob");
  EXPECT_EQ(h.take_output(b), "");
}

TEST(MatchersTest, ContainsInOrderAndLines) {
  std::string out = "one\rtwo\r\nthree\nfour";
  // The "\r\n" pair counts as one line end; otherwise an empty line would stand between two and
  // three.
  EXPECT_THAT(OutputLines(out), ElementsAre("one", "two", "three", "four"));
  EXPECT_THAT(out, ContainsInOrder({"one", "three"}));
  EXPECT_THAT(out, ::testing::Not(ContainsInOrder({"three", "one"})));
  // A match is used up: the second "four" must be found after the first, and the text holds only
  // one.
  EXPECT_THAT(out, ::testing::Not(ContainsInOrder({"four", "four"})));
  EXPECT_THAT(out, HasLine("two"));
  EXPECT_THAT(out, ::testing::Not(HasLine("tw")));
}

}  // namespace
}  // namespace quillmere::testing
