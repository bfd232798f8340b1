// The sysop options: choosing the number of a new sub-board, retiring a
// sub-board (confirmed only by a reply beginning with "yes", saved at
// once), and appointing a sub-board's Director.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/account_store.h"
#include "host/core/host.h"
#include "module/admin/sysop_options.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "tests/module/dialogue/dialogue_fixture.h"
#include "tests/support/matchers.h"

namespace quimet::testing {
namespace {

using ::quillmere::testing::ContainsInOrder;
using ::testing::HasSubstr;
using ::testing::Not;

// Types lines at the sysop's prompts and checks the text shown, the prompt reached and the board
// table, both in memory and as stored. The fixture's messages print as a number with arguments, so
// "M87|2|General " is message 87 with two values. From prompt 84 a letter leads to 85 for
// creating, to 86 and 87 for retiring, or to 102 and 103 for appointing. Words typed after the
// letter answer the following prompts, so "d 2" passes 86 and stops at 87. The last test runs the
// same steps on the shipped messages and matches their wording instead.
constexpr char kSysopPrompt[] = "M84|Sysop Options ";

class SysopTest : public ::testing::Test {
 protected:
  SysopTest() : h_(fixture_options(dialogue_messages())) {
    create_board(2, "General");
    create_board(7, "Games");
    sysop_ = enter_as(h_, "Simon", sysop_account());
    // Coming in with "o" shows message 83, while later returns to the options show 84, which is
    // what kSysopPrompt holds.
    EXPECT_EQ(h_.type(sysop_, "o"), "M83|Sysop Options ");
  }

  // Sets the prompt directly instead of typing a way back, so that each case in a loop starts at
  // 84 wherever the case before it ended.
  void at_sysop_options() { place_at(h_, sysop_, 84, 84, 0); }

  int16_t sub_state() { return h_.user(sysop_).sub_state; }

  // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
  // on.
  void add_account(const std::string& user_id) {
    quillmere::core::Account account;
    account.user_id = user_id;
    ASSERT_TRUE(h_.accounts().add(account)) << user_id;
  }

  int16_t current_board() {
    // The -1 differs from the 0 that tests expect for "none chosen", so a lambda that never ran
    // could not pass for it.
    int16_t board = -1;
    with_area(h_, sysop_, [&](ChannelArea& a) { board = a.current_board; });
    return board;
  }

  Harness h_;
  int sysop_ = -1;
};

TEST_F(SysopTest, TheOptionsLetters) {
  const struct {
    const char* line;
    const char* output;
    int16_t next_state;
  } cases[] = {
      {"c", "M85|20 ", 85},
      {"d", "M86 ", 86},
      {"a", "M102 ", 102},
      {"z", "M132|Z M84|Sysop Options ", 84},
      {"z c", "M133|Z M84|Sysop Options ", 84},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    at_sysop_options();
    EXPECT_EQ(h_.type(sysop_, c.line), c.output);
    EXPECT_EQ(sub_state(), c.next_state);
  }
}

TEST_F(SysopTest, RetireAndAppointNeedASubBoard) {
  // An empty topic means that no sub-board exists, so with both of the fixture's gone the sysop is
  // turned away at prompt 84 and the "2" typed ahead is dropped.
  table().topic[2][0] = '\0';
  table().topic[7][0] = '\0';
  for (const char* line : {"a", "d 2"}) {
    SCOPED_TRACE(line);
    at_sysop_options();
    EXPECT_EQ(h_.type(sysop_, line), "M21 M84|Sysop Options ");
    EXPECT_EQ(sub_state(), 84);
  }
}

// ---- Retiring ------------------------------------------------------------

TEST_F(SysopTest, OnlyRepliesBeginningWithYesRetire) {
  const struct {
    const char* reply;
    bool retires;
  } cases[] = {
      {"y", false},  {"no", false},    {"ye", false},   {"yes", true},
      {"YES", true}, {"yessir", true}, {"yes 7", true},  // the rest of the line
                                                         // is dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // A case that retires leaves its flag behind, so both sub-boards are made anew each time. The
    // replies that must not retire stand first in the table, before any case has written a
    // retirement to the file.
    create_board(2, "General");
    create_board(7, "Games");
    at_sysop_options();
    EXPECT_EQ(h_.type(sysop_, "d 2"), "M86 M87|2|General ");
    EXPECT_EQ(sub_state(), 87);
    EXPECT_EQ(h_.type(sysop_, c.reply),
              std::string(c.retires ? "M88 " : "") + kSysopPrompt);
    EXPECT_EQ(sub_state(), 84);
    EXPECT_EQ(board_exists(2) != 0, !c.retires);
    EXPECT_NE(board_exists(7), 0) << "only the chosen sub-board";
    EXPECT_EQ((stored_board_table().flags[2] & kRetired) != 0, c.retires)
        << "a retirement reaches the file at once";
  }
}

TEST_F(SysopTest, ARetiredSubBoardLeavesTheListingAtOnce) {
  at_sysop_options();
  (void)h_.type(sysop_, "d 2 yes");
  EXPECT_FALSE(board_exists(2));
  place_at(h_, sysop_, 86, 84, 0);
  const std::string out = h_.type(sysop_, "?");
  EXPECT_THAT(out, HasSubstr("Games"));
  EXPECT_THAT(out, Not(HasSubstr("General")));
}

TEST_F(SysopTest, NumbersThatCannotBeRetired) {
  create_board(4, "Old");
  table().flags[4] = kRetired;
  // Numbers outside 1 to 20 get M89, while 5, which was never created, and 4, which is retired,
  // both get M104. A letter gets M132, or M133 when more follows it. The prompt is repeated each
  // time and no sub-board becomes the current one.
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"0", "M89 M86 "},  {"21", "M89 M86 "},   {"5", "M104 M86 "},
      {"4", "M104 M86 "}, {"q", "M132|Q M86 "}, {"q 2", "M133|Q M86 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    place_at(h_, sysop_, 86, 84, 0);
    EXPECT_EQ(h_.type(sysop_, c.input), c.output);
    EXPECT_EQ(sub_state(), 86);
    EXPECT_EQ(current_board(), 0);
  }
}

// ---- Creating ------------------------------------------------------------

TEST_F(SysopTest, NumbersThatCannotBeCreated) {
  create_board(4, "Old");
  table().flags[4] = kRetired;
  // A number in use gets M90 and a retired one M91, and a topic typed ahead after a refused number
  // is dropped. "-1" is refused at its first character as a wrong letter, so it never counts as a
  // number out of range.
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"0", "M89 M85|20 "},     {"21", "M89 M85|20 "},
      {"-1", "M132|- M85|20 "}, {"2", "M90 M85|20 "},
      {"4", "M91 M85|20 "},     {"4 Topic", "M91 M85|20 "},
      {"q", "M132|Q M85|20 "},  {"q 5", "M133|Q M85|20 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    place_at(h_, sysop_, 85, 84, 0);
    EXPECT_EQ(h_.type(sysop_, c.input), c.output);
    EXPECT_EQ(sub_state(), 85);
    EXPECT_EQ(current_board(), 0);
  }
}

TEST_F(SysopTest, ARetiredNumberIsFreeAgainAfterThePurge) {
  at_sysop_options();
  (void)h_.type(sysop_, "d 7 yes");
  ASSERT_FALSE(board_exists(7));
  at_sysop_options();
  EXPECT_EQ(h_.type(sysop_, "c 7"), "M85|20 M91 M85|20 ");
  // What the daily purge leaves: no topic, no flags.
  std::memset(table().topic[7], 0, kTopicSize);
  table().flags[7] = 0;
  // The refused "c 7" left the sysop at prompt 85, so the bare number is enough here.
  EXPECT_EQ(h_.type(sysop_, "7"), "M92|20 ");
  EXPECT_EQ(sub_state(), 92);
  EXPECT_EQ(current_board(), 7);
}

TEST_F(SysopTest, TheDailyUpkeepFreesARetiredNumber) {
  at_sysop_options();
  (void)h_.type(sysop_, "d 7 yes");
  at_sysop_options();
  EXPECT_EQ(h_.type(sysop_, "c 7"), "M85|20 M91 M85|20 ");
  // Runs the real upkeep in place of the clearing done by hand in the test above, while the sysop
  // is still waiting at prompt 85.
  h_.host().run_daily_upkeep();
  EXPECT_EQ(h_.type(sysop_, "7"), "M92|20 ");
  EXPECT_EQ(sub_state(), 92);
  EXPECT_EQ(current_board(), 7);
}

TEST_F(SysopTest, AFreeNumberGoesOnToTheTopic) {
  at_sysop_options();
  // 20 is the highest number accepted, as 21 gets M89. The number is only kept as the current
  // sub-board while prompt 92 waits for the topic.
  EXPECT_EQ(h_.type(sysop_, "c 20"), "M85|20 M92|20 ");
  EXPECT_EQ(sub_state(), 92);
  EXPECT_EQ(current_board(), 20);
}

// ---- The Director --------------------------------------------------------

TEST_F(SysopTest, NewDirectors) {
  // Forty characters: 26 small letters, 10 digits and 4 capitals. The expected id is "A" and the
  // 28 characters after the first, so it ends in "z012" and has 29 in all.
  const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  const struct {
    const char* name;
    std::string reply;
    std::string director;
  } cases[] = {
      {"first letter upper-cased", "smith", "Smith"},
      {"the rest as typed", "mary ann", "Mary ann"},
      {"cut to 29 characters", forty, "A" + forty.substr(1, 28)},
      {"not a letter", "2nd", "2nd"},
  };
  // A Director must name an account, so the expected ids are registered first. The long one exists
  // only in its cut form, which means the reply has to be shortened before the account is looked
  // up.
  for (const auto& c : cases) add_account(c.director);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::strcpy(table().director[2], "Sysop");
    at_sysop_options();
    EXPECT_EQ(h_.type(sysop_, "a 2"), "M102 M103 ");
    EXPECT_EQ(sub_state(), 103);
    EXPECT_EQ(h_.type(sysop_, c.reply), kSysopPrompt);
    EXPECT_EQ(sub_state(), 84);
    EXPECT_EQ(std::string(table().director[2]), c.director);
    EXPECT_EQ(std::string(stored_board_table().director[2]), c.director)
        << "a new Director is written to the file with the line that names "
           "it";
  }
}

TEST_F(SysopTest, ADirectorMustNameAnAccount) {
  add_account("Smith");
  add_account("Mary Ann");
  // The account is looked up ignoring case, but the Director is stored as typed, with only the
  // first letter raised: "SMITH" stays "SMITH" although the account is "Smith". M155 shows the
  // refused id with its first letter raised too.
  const struct {
    const char* reply;
    const char* output;
    const char* director;  // afterwards, in memory and in the file
  } cases[] = {
      {"nobody", "M155|Nobody M103 ", "Sysop"},
      {"smi", "M155|Smi M103 ", "Sysop"},  // a prefix names no account
      {"smith jr", "M155|Smith jr M103 ", "Sysop"},
      {"mary ann", "M84|Sysop Options ", "Mary ann"},  // ignoring case
      {"SMITH", "M84|Sysop Options ", "SMITH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    create_board(2, "General");
    // Writes the default Director "Sysop" to the file, so that the stored name checked after a
    // refusal is not one left by an earlier case.
    in_call(-1, [] { save_board_table(); });
    at_sysop_options();
    EXPECT_EQ(h_.type(sysop_, "a 2"), "M102 M103 ");
    EXPECT_EQ(h_.type(sysop_, c.reply), c.output);
    EXPECT_STREQ(table().director[2], c.director);
    EXPECT_STREQ(stored_board_table().director[2], c.director);
  }
  // A refused id leaves the sysop at prompt 103 for another try.
  at_sysop_options();
  (void)h_.type(sysop_, "a 2");
  EXPECT_EQ(h_.type(sysop_, "ghost"), "M155|Ghost M103 ");
  EXPECT_EQ(sub_state(), 103);
  EXPECT_EQ(h_.type(sysop_, "smith"), kSysopPrompt);
  EXPECT_STREQ(table().director[2], "Smith");
}

TEST_F(SysopTest, DeletingAnAccountReleasesItsSubBoards) {
  add_account("Sysop");
  add_account("Jones");
  create_board(4, "Music");
  std::strcpy(table().director[2], "Jones");
  std::strcpy(table().director[4], "JONES");
  std::strcpy(table().director[7], "Smith");
  in_call(-1, [] { save_board_table(); });
  // The account leaves the store before the host is told of the deletion, so the module's handling
  // already finds it gone. "JONES" on sub-board 4 shows that the match ignores case.
  ASSERT_TRUE(h_.accounts().remove("Jones"));
  h_.host().delete_account("Jones");
  const BoardTable stored = stored_board_table();
  for (int f : {2, 4}) {
    SCOPED_TRACE(f);
    EXPECT_STREQ(table().director[f], "Sysop") << "the default Director";
    EXPECT_STREQ(stored.director[f], "Sysop") << "saved at once";
  }
  EXPECT_STREQ(table().director[7], "Smith") << "other Directors stay";

  // With the Sysop account gone too, nobody inherits the sub-boards.
  ASSERT_TRUE(h_.accounts().remove("Sysop"));
  // Sub-boards 2 and 4 belong to "Sysop" by now. That account is already out of the store when
  // this call runs, so the default cannot be handed out again and the field is left empty.
  h_.host().delete_account("Sysop");
  for (int f : {2, 4}) {
    SCOPED_TRACE(f);
    EXPECT_STREQ(table().director[f], "");
    EXPECT_STREQ(stored_board_table().director[f], "");
  }
}

TEST_F(SysopTest, AnEmptyReplyLeavesNoDirectorAndXKeepsIt) {
  at_sysop_options();
  (void)h_.type(sysop_, "a 2");
  EXPECT_EQ(h_.type(sysop_, "x"), kSysopPrompt);
  EXPECT_STREQ(table().director[2], "Sysop");
  at_sysop_options();
  (void)h_.type(sysop_, "a 2");
  // An empty line is a valid answer here and clears the Director, while "x" above leaves the
  // prompt without changing anything.
  EXPECT_EQ(h_.type(sysop_, ""), kSysopPrompt);
  EXPECT_EQ(sub_state(), 84);
  EXPECT_STREQ(table().director[2], "");
  EXPECT_STREQ(stored_board_table().director[2], "") << "saved at once";
}

TEST_F(SysopTest, TheDirectorsSubBoardMustExist) {
  create_board(3, "Secret");
  table().flags[3] = kLocked;
  // Both 0 and 9 get M104 here, whereas the retire prompt answers 0 with M89.
  const struct {
    const char* input;
    const char* output;
    int16_t next_state;
  } cases[] = {
      {"0", "M104 M102 ", 102},
      {"9", "M104 M102 ", 102},
      {"q", "M132|Q M102 ", 102},
      {"3", "M103 ", 103},  // locked, but a sysop enters everywhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    place_at(h_, sysop_, 102, 84, 0);
    EXPECT_EQ(h_.type(sysop_, c.input), c.output);
    EXPECT_EQ(sub_state(), c.next_state);
  }
}

// ---- On the shipped message file -------------------------------------------

TEST(ShippedSysop, RetireAndAppoint) {
  Harness h;
  create_board(2, "General");
  const int sysop = h.log_on("Sysop", sysop_account());
  (void)h.log_on("Jones");
  (void)h.enter(sysop);
  EXPECT_THAT(h.type(sysop, "o"),
              ContainsInOrder({"Sysop Options", "Create a sub-board"}));
  // One line carries the letter, the number and the id. The refused id leaves the sysop at the
  // prompt for the Director, which is why "x" is typed before the next attempt.
  EXPECT_THAT(h.type(sysop, "a 2 ghost"),
              ContainsInOrder({"There is no user \"Ghost\"", "new Director"}));
  EXPECT_STREQ(table().director[2], "Sysop");
  EXPECT_THAT(h.type(sysop, "x"), HasSubstr("(C D A X ?)"));
  EXPECT_THAT(h.type(sysop, "a 2 jones"),
              ContainsInOrder({"new Director", "(C D A X ?)"}));
  EXPECT_STREQ(table().director[2], "Jones");
  EXPECT_THAT(h.type(sysop, "d 2"),
              ContainsInOrder({"Retire sub-board 2, General", "Type yes"}));
  EXPECT_THAT(h.type(sysop, "yes"),
              ContainsInOrder({"The sub-board is retired", "(C D A X ?)"}));
  EXPECT_FALSE(board_exists(2));
}

}  // namespace
}  // namespace quimet::testing
