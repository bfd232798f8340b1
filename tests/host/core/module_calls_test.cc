// The host driving a module of the tests' own through the harness: entry
// from the host's menu, the module area, logon and hang-up, leaving the
// module, key options, output handling and the console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/core/host.h"
#include "module/host/host.h"
#include "tests/host/core/test_module.h"
#include "tests/support/harness.h"
#include "tests/support/matchers.h"

namespace quillmere::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// These tests play a caller on a host with four channels and check the results in three ways: the
// text that type() and enter() return, the module's log of routine calls, and the host's state
// read directly. The constructor empties the log before loading the module, because the log is one
// static vector for the whole process and the load itself adds the first entry. Tests that compare
// the whole log after a later step clear it again first, so that start-up and logon events stay
// out.
class ModuleCallsTest : public ::testing::Test {
 protected:
  ModuleCallsTest() : h_(test_module::harness_options(4)) {
    test_module::log().clear();
    h_.load_module(test_module::start_up);
  }

  std::vector<std::string>& log() { return test_module::log(); }

  Harness h_;
};

TEST_F(ModuleCallsTest, StartUpRegistersModuleOne) {
  EXPECT_EQ(test_module::module_number(), 1);
  EXPECT_THAT(log(), ElementsAre("start_up module 1"));
  ASSERT_NE(host::module_table(1), nullptr);
  EXPECT_STREQ(host::module_table(1)->title, "Test Module");
  EXPECT_EQ(host::module_table(2), nullptr);
  EXPECT_EQ(host::module_table(0), nullptr);
}

TEST_F(ModuleCallsTest, MenuNumberEntersAtSubStateZeroWithTheWholeLine) {
  int ch = h_.log_on("Alice");
  log().clear();
  // The module skips the "1" that chose it and runs "line" as its command, but input_line() still
  // holds the full text.
  EXPECT_THAT(h_.type(ch, "1 line"), HasSubstr("line [1 line]"));
  // The routine logs before it raises the sub-state to 1, so the entry shows 0.
  EXPECT_THAT(log(), ElementsAre("input sub_state 0"));
  EXPECT_TRUE(h_.in_module(ch));
  EXPECT_EQ(h_.user(ch).module_state, 1);
  // Later lines go to the module at the sub-state it left.
  EXPECT_THAT(h_.type(ch, "hi"), HasSubstr("got HI"));
  EXPECT_THAT(log(), ElementsAre("input sub_state 0", "input sub_state 1"));
}

TEST_F(ModuleCallsTest, LineThatChoosesNoModuleShowsTheHostMenu) {
  int ch = h_.log_on("Alice");
  // "7" is a number without a module; "1x" starts with a valid choice but must match as a whole.
  for (const char* line : {"", "7", "x", "1x"}) {
    SCOPED_TRACE(line);
    EXPECT_THAT(h_.type(ch, line),
                ContainsInOrder({"1  Test Module", "Select: "}));
    EXPECT_FALSE(h_.in_module(ch));
  }
}

TEST_F(ModuleCallsTest, AreaIsZeroAtLogonAndAtEveryEntry) {
  int ch = h_.log_on("Alice");
  // The logon routine found the area zero and wrote over it.
  EXPECT_THAT(log(),
              ElementsAre("start_up module 1", "logon channel 0 area zero"));
  // The logon routine left 0x5A in every byte, so zero here means that entry clears the area
  // again.
  EXPECT_THAT(h_.enter(ch, "1 area"), HasSubstr("area zero"));
  h_.type(ch, "fill");
  // The bytes from "fill" last from one line to the next; only a new entry resets them.
  EXPECT_THAT(h_.type(ch, "area"), HasSubstr("area used"));
  h_.type(ch, "quit");
  EXPECT_FALSE(h_.in_module(ch));
  EXPECT_THAT(h_.enter(ch, "1 area"), HasSubstr("area zero"));
}

TEST_F(ModuleCallsTest, AreasAreKeptPerChannel) {
  int alice = h_.log_on("Alice");
  int bob = h_.log_on("Bob");
  h_.enter(alice, "1 fill");
  EXPECT_THAT(h_.enter(bob, "1 area"), HasSubstr("area zero"));
  // Bob's entry cleared his own area. With a shared area it would have wiped Alice's bytes, and
  // she would read "area zero".
  EXPECT_THAT(h_.type(alice, "area"), HasSubstr("area used"));
  EXPECT_EQ(host::module_area_of(99), nullptr);
  EXPECT_EQ(host::module_area_of(-1), nullptr);
}

TEST_F(ModuleCallsTest, QuitReturnsToTheHostMenu) {
  int ch = h_.log_on("Alice");
  h_.enter(ch);
  std::string out = h_.type(ch, "quit");
  EXPECT_THAT(out, HasSubstr("Select: "));
  EXPECT_FALSE(h_.in_module(ch));
  // The module left 1 here. Unless the host resets it, the next entry would not skip the menu
  // choice and would take "1" as a command.
  EXPECT_EQ(h_.user(ch).sub_state, 0);
  // The next line is a menu choice again.
  log().clear();
  h_.type(ch, "1");
  EXPECT_THAT(log(), ElementsAre("input sub_state 0"));
}

TEST_F(ModuleCallsTest, HangUpRunsTheHangUpRoutineAndFreesTheChannel) {
  int alice = h_.log_on("Alice");
  h_.enter(alice);
  // Drops the logon and input events, so the log below holds just what the hang-up causes.
  log().clear();
  h_.hang_up(alice);
  EXPECT_THAT(log(), ElementsAre("hangup channel 0"));
  EXPECT_FALSE(h_.in_module(alice));
  EXPECT_STREQ(host::account_of(alice).user_id, "");
  // The slot is free for the next user, who starts clean.
  int bob = h_.log_on("Bob");
  EXPECT_EQ(bob, alice);
  EXPECT_STREQ(host::account_of(bob).user_id, "Bob");
}

TEST_F(ModuleCallsTest, SameAccountCannotLogOnTwice) {
  h_.log_on("Alice");
  // Opens a channel without logging on, so the refusal below can only concern the account, not a
  // lack of channels.
  int second = h_.open_channel();
  auto account = h_.accounts().find("ALICE");
  // Must stop the test on failure, as the empty optional would be dereferenced below.
  ASSERT_TRUE(account.has_value());
  EXPECT_FALSE(h_.host().log_on(second, *account));
}

TEST_F(ModuleCallsTest, KeyOptionsFollowTheAccountsKeys) {
  struct Case {
    const char* name;
    AccountOptions account;
    const char* expected4;  // option 4 names GOLD
  } cases[] = {
      {"without the key", {}, "key 4 no"},
      {"with the key, other case", {.keys = {"gold"}}, "key 4 yes"},
      {"with other keys", {.keys = {"SILVER"}}, "key 4 no"},
      {"sysop", {.sysop = true}, "key 4 yes"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new user, User0 to User3, so keys given in one case cannot carry over to
    // the next.
    int ch = h_.log_on("User" + std::to_string(n++), c.account);
    EXPECT_THAT(h_.enter(ch, "1 key 4"), HasSubstr(c.expected4));
    // Option 5 names no key: everybody holds it.
    EXPECT_THAT(h_.type(ch, "key 5"), HasSubstr("key 5 yes"));
    // A number that is no key option is held by nobody.
    EXPECT_THAT(h_.type(ch, "key 1"), HasSubstr("key 1 no"));
    h_.hang_up(ch);
  }
}

TEST_F(ModuleCallsTest, SysopFlagAndGateWordComeFromTheAccount) {
  int sysop = h_.log_on("Sysop", {.sysop = true});
  int user = h_.log_on("Carol", {.gate_word = 9});
  EXPECT_EQ(h_.user(sysop).flags & host::kUserSysop, host::kUserSysop);
  EXPECT_EQ(h_.user(user).flags & host::kUserSysop, 0u);
  EXPECT_EQ(h_.user(user).user_gate_word, 9);
  EXPECT_EQ(h_.user(sysop).channel, sysop);
}

TEST_F(ModuleCallsTest, OutputSkipsNulBytesAndDirectTextGoesFirst) {
  int ch = h_.log_on("Alice");
  h_.enter(ch);
  // The module appends three bytes, "a", NUL and "b"; the exact comparison also shows that nothing
  // else is sent.
  EXPECT_EQ(h_.type(ch, "nul"), "ab");
  // send_direct goes out at once, before the prepared output the host sends
  // after the call.
  EXPECT_EQ(h_.type(ch, "direct now"), "nowafter");
}

TEST_F(ModuleCallsTest, AppendFormattedUsesTheMessageText) {
  int ch = h_.log_on("Alice");
  h_.enter(ch);
  // The name keeps its case, since only the command word is upper-cased. The message file spells
  // the carriage return as an escape, which arrives as one character.
  EXPECT_EQ(h_.type(ch, "hello Bob"), "Hello Bob\r");
}

TEST_F(ModuleCallsTest, InputLimitCutsLaterLines) {
  int ch = h_.log_on("Alice");
  h_.enter(ch);
  h_.type(ch, "limit 10");
  // The line has 14 characters; the first 10 are "line " and "12345".
  EXPECT_THAT(h_.type(ch, "line 123456789"), HasSubstr("line [line 12345]"));
  // Control characters never reach the line, and do not count.
  h_.type(ch, "limit 127");
  // Only the escape byte itself goes, so its "[2J" stays as plain text; the tab and the 0x7f are
  // dropped too.
  EXPECT_THAT(h_.type(ch, "line a\x1b[2Jb\tc\x7f"),
              HasSubstr("line [line a[2Jbc]"));
}

TEST_F(ModuleCallsTest, UserInModuleFindsOnlyUsersInside) {
  int alice = h_.log_on("Alice");
  int bob = h_.log_on("Bob");
  h_.enter(bob);
  // Alice is logged on but still at the host menu, which does not count as inside.
  EXPECT_EQ(host::user_in_module("alice", 1), 0);
  // The other_ calls below answer for the user this lookup found, so the test stops here if it
  // fails.
  ASSERT_EQ(host::user_in_module("BOB", 1), 1);
  EXPECT_EQ(host::other_channel(), bob);
  EXPECT_STREQ(host::other_user_id(), "Bob");
  EXPECT_EQ(host::other_user().module_state, 1);
  EXPECT_EQ(host::user_in_module("Bob", 2), 0);
  EXPECT_EQ(host::user_in_module("Nobody", 1), 0);
  (void)alice;
}

TEST_F(ModuleCallsTest, ShutdownRunsOnceAtTheEnd) {
  h_.host().shutdown();
  h_.host().shutdown();
  // Counts one event instead of comparing the whole log, which also holds the start-up entry.
  EXPECT_EQ(std::count(log().begin(), log().end(), "shutdown"), 1);
}

TEST_F(ModuleCallsTest, RestartStartsTheModuleAgainAfterShutdown) {
  log().clear();
  h_.restart();
  // The module gets number 1 again, so a restart does not go on counting from the earlier
  // registration.
  EXPECT_THAT(log(), ElementsAre("shutdown", "start_up module 1"));
}

TEST_F(ModuleCallsTest, ConsoleNoticeShowsBothLinesWithoutControls) {
  host::console_notice("Banner v1", "second\x1b line");
  // The escape byte becomes "?" here, whereas in typed input it vanishes. Other console lines may
  // be present, hence a superset match.
  EXPECT_THAT(h_.console(),
              ::testing::IsSupersetOf(
                  {std::string("Banner v1"), std::string("second? line")}));
}

TEST_F(ModuleCallsTest, AllocateGivesZeroFilledDistinctBlocks) {
  auto* a = static_cast<unsigned char*>(host::allocate(64));
  // A request for no bytes still returns a pointer of its own, but nothing may be read through it.
  auto* b = static_cast<unsigned char*>(host::allocate(0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], 0) << i;
}

TEST(MessageSizeTest, IsTheLongestTextPlusTheHeader) {
  {
    // The inner scope ends this host before the next is made, so each size comes from its own
    // settings.
    Harness h({.load_module = false});
    EXPECT_EQ(host::message_size(), 8251);
  }
  Harness h({.settings = "longest_text = 1000\n", .load_module = false});
  // The header takes 251 bytes in both cases: 8000 + 251 = 8251 with the default length and 1000 +
  // 251 = 1251 here.
  EXPECT_EQ(host::message_size(), 1251);
}

}  // namespace
}  // namespace quillmere::testing
