// The main menu, the sub-board menu, the sub-board listing and the choice
// of a sub-board by number under the access rules.
#include "module/dialogue/menus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/host/users.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "tests/module/dialogue/dialogue_fixture.h"
#include "tests/support/matchers.h"

namespace quimet::testing {
namespace {

using ::quillmere::testing::ContainsInOrder;
using ::testing::HasSubstr;
using ::testing::Not;

// Sub-boards 2 (General, 15 messages) and 7 (Games, 3), both with the
// Director Sysop, as the listing shows them.
const char kTwoBoardListing[] =
    "\r     TOPIC                 MSGS  DIRECTOR"
    "\r     --------------------  ----  ---------\r"
    "  2  General                 15  Sysop    \r"
    "  7  Games                    3  Sysop    \r"
    "                           ----\r"
    "                             18\r";

// Which of the fixture's three accounts a case types from. kDirector carries no rights of its own:
// a test has to write Dora into a sub-board's director field before she counts as its Director.
// Only the sysop's rights come with the account.
enum class Role { kUser, kDirector, kSysop };

// Three users already inside the module, sharing two sub-boards with 15 and 3 messages. Tests
// change the shared table directly, then type a line on one channel and compare the output and the
// sub-state it leaves.
class MenuTest : public ::testing::Test {
 protected:
  // With these messages a text prints as its number and arguments, so "M18|Quillmere " is message
  // 18 given "Quillmere". The expected strings therefore show which message was sent, not its
  // wording.
  MenuTest() : h_(fixture_options(dialogue_messages())) {
    create_board(2, "General");
    create_board(7, "Games");
    table().message_count[2] = 15;
    table().message_count[7] = 3;
    user_ = enter_as(h_, "Ursula");
    director_ = enter_as(h_, "Dora");
    sysop_ = enter_as(h_, "Simon", sysop_account());
  }

  int channel_of(Role role) const {
    return role == Role::kSysop      ? sysop_
           : role == Role::kDirector ? director_
                                     : user_;
  }

  // Reads the board from the channel's own area. The -1 start value is no board any test expects,
  // so a read that never took place cannot pass for one.
  int16_t current_board(int channel) {
    int16_t board = -1;
    with_area(h_, channel, [&](ChannelArea& a) { board = a.current_board; });
    return board;
  }

  Harness h_;
  int user_ = -1, director_ = -1, sysop_ = -1;
};

// ---- The listing ---------------------------------------------------------

TEST_F(MenuTest, TheListingRowsAndTotalExactly) {
  // 'S' only tests that a sub-board exists; '?' at prompt 22 lists them.
  // The "----" and the total end in column 31, under MSGS.
  EXPECT_EQ(h_.type(user_, "s ?"),
            std::string("M22 ") + kTwoBoardListing + "M22 ");
  EXPECT_EQ(h_.user(user_).sub_state, 22);
}

TEST_F(MenuTest, FieldsWiderThanTheirColumnsArePrintedWhole) {
  // An empty topic makes number 7 unused, so Games leaves both the rows and the total: 15 + 12345
  // = 12360.
  table().topic[7][0] = '\0';
  // Exactly 20 characters fill the TOPIC column. The five-digit count then runs one place past
  // column 31 and pushes the Director right, while the five-digit total grows to the left and
  // still ends in column 31.
  create_board(20, "Twenty characters xy");
  std::strcpy(table().director[20], "Bartholomew");
  table().message_count[20] = 12345;
  place_at(h_, user_, 22, 18, 0);
  EXPECT_EQ(h_.type(user_, "?"),
            "\r     TOPIC                 MSGS  DIRECTOR"
            "\r     --------------------  ----  ---------\r"
            "  2  General                 15  Sysop    \r"
            " 20  Twenty characters xy  12345  Bartholomew\r"
            "                           ----\r"
            "                          12360\r"
            "M22 ");
}

TEST_F(MenuTest, RetiredAndEmptyNumbersAreNotListed) {
  create_board(4, "Old");
  // The topic stays in place, so the flag alone has to keep number 4 out of the listing.
  table().flags[4] = kRetired;
  place_at(h_, user_, 22, 18, 0);
  EXPECT_EQ(h_.type(user_, "?"), std::string(kTwoBoardListing) + "M22 ");
}

TEST_F(MenuTest, WithoutSubBoardsOnlyMessage21) {
  table().topic[2][0] = '\0';
  table().topic[7][0] = '\0';
  // The refusal comes from S itself: the user stays at the main menu, prompt 18, and the "2" is
  // dropped with the rest of the line.
  EXPECT_EQ(h_.type(user_, "s 2"), "M21 M18|Quillmere ");
  EXPECT_EQ(h_.user(user_).sub_state, 18);
}

TEST_F(MenuTest, AskingForTheListingWhenNoSubBoardIsLeft) {
  // The user is already at prompt 22 when the last sub-boards go, so the complaint is followed by
  // that same prompt and not by the main menu.
  place_at(h_, user_, 22, 18, 0);
  table().topic[2][0] = '\0';
  table().topic[7][0] = '\0';
  EXPECT_EQ(h_.type(user_, "?"), "M21 M22 ")
      << "no header, no rows and no total: only the complaint";
  EXPECT_EQ(h_.user(user_).sub_state, 22);
}

TEST_F(MenuTest, SDiscardsWhatTheLinePreparedBefore) {
  // The 2 enters General, and the second S asks for a number again. Only the output is discarded:
  // the choice itself holds, so the current board is still 2.
  EXPECT_EQ(h_.type(user_, "s 2 s"), "M22 ")
      << "the full sub-board menu of the same line is gone";
  EXPECT_EQ(h_.user(user_).sub_state, 22);
  EXPECT_EQ(current_board(user_), 2);
}

// ---- Choosing a sub-board ------------------------------------------------

TEST_F(MenuTest, NumbersThatChooseNoSubBoard) {
  create_board(4, "Old");
  table().flags[4] = kRetired;
  // A refused number gives message 104. A refused word gives 132 when it stands alone and 133 when
  // more words follow, with its first character in upper case as the argument.
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"0", "M104 M22 "},
      {"21", "M104 M22 "},
      {"99999", "M104 M22 "},  // too big for a number: 0
      {"5", "M104 M22 "},      // nothing there
      {"4", "M104 M22 "},      // retired
      {"4 2", "M104 M22 "},    // the rest of the line is dropped
      // A word that does not begin with a digit is a command letter, a
      // minus sign included.
      {"-3", "M132|- M22 "},
      {"abc", "M132|A M22 "},
      {"abc 2", "M133|A M22 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Starts with board 7 as the current one, so a failed choice that cleared or replaced it would
    // show.
    place_at(h_, user_, 22, 27, 7);
    EXPECT_EQ(h_.type(user_, c.input), c.output);
    EXPECT_EQ(h_.user(user_).sub_state, 22);
    EXPECT_EQ(current_board(user_), 7) << "a failed choice changes nothing";
  }
}

TEST_F(MenuTest, ALockedSubBoardIsEnteredOnlyByItsDirectorAndSysops) {
  create_board(3, "Secret");
  // Makes Dora the Director of this sub-board; without it she would be refused like Ursula.
  std::strcpy(table().director[3], "Dora");
  table().flags[3] = kLocked;
  const struct {
    const char* name;
    Role role;
    const char* output;
    // The sub-state is the prompt being answered, not the message just shown: Directors and sysops
    // see full menu 23 but then wait at 27.
    int16_t state;
    int16_t board;
  } cases[] = {
      {"ordinary user", Role::kUser, "M20 M22 ", 22, 0},
      {"its Director", Role::kDirector, "M23|S3/Secret (locked) ", 27, 3},
      {"a sysop", Role::kSysop, "M23|S3/Secret (locked) ", 27, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int channel = channel_of(c.role);
    place_at(h_, channel, 22, 18, 0);
    EXPECT_EQ(h_.type(channel, "3"), c.output);
    EXPECT_EQ(h_.user(channel).sub_state, c.state);
    EXPECT_EQ(current_board(channel), c.board);
  }
}

// ---- The menus' letters --------------------------------------------------

TEST_F(MenuTest, OIsOnlyForThoseItIsFor) {
  // Dora directs sub-board 2, which is also the current board in the main menu cases. Her O is
  // still refused there, so being a Director counts only at the sub-board menu.
  std::strcpy(table().director[2], "Dora");
  // A refused O gets the same reply as an unknown letter, and the words after it are not run: "O s
  // 7" stays at 27.
  const struct {
    const char* name;
    Role role;
    int state;
    const char* line;
    const char* output;
    int16_t next_state;
  } cases[] = {
      {"main menu, ordinary", Role::kUser, 18, "o", "M132|O M18|Quillmere ",
       18},
      {"main menu, ordinary, more words", Role::kUser, 18, "o s",
       "M133|O M18|Quillmere ", 18},
      {"main menu, Director", Role::kDirector, 18, "o", "M132|O M18|Quillmere ",
       18},
      {"main menu, sysop", Role::kSysop, 18, "o", "M83|Sysop Options ", 84},
      {"sub-board menu, ordinary", Role::kUser, 27, "o",
       "M132|O M27|S2/General ", 27},
      {"sub-board menu, ordinary, more words", Role::kUser, 27, "O s 7",
       "M133|O M27|S2/General ", 27},
      {"sub-board menu, Director", Role::kDirector, 27, "o",
       "M29|Director Options ", 30},
      {"sub-board menu, sysop", Role::kSysop, 27, "o", "M29|Director Options ",
       30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int channel = channel_of(c.role);
    place_at(h_, channel, c.state, c.state, 2);
    EXPECT_EQ(h_.type(channel, c.line), c.output);
    EXPECT_EQ(h_.user(channel).sub_state, c.next_state);
  }
}

TEST_F(MenuTest, SubBoardMenuLetters) {
  // R shows full menu 37 and waits at 38. For an unknown word only the first letter is reported,
  // so "zebra x" gives Z.
  const struct {
    const char* line;
    const char* output;
    int16_t next_state;
  } cases[] = {
      {"d", "M123 ", 123},
      {"m", "M118 ", 118},
      {"r", "M37|Read Options ", 38},
      {"s", "M22 ", 22},
      {"z", "M132|Z M27|S2/General ", 27},
      {"zebra x", "M133|Z M27|S2/General ", 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each letter may move the user to another prompt, so every case is put back at the menu of
    // sub-board 2.
    place_at(h_, user_, 27, 27, 2);
    EXPECT_EQ(h_.type(user_, c.line), c.output);
    EXPECT_EQ(h_.user(user_).sub_state, c.next_state);
  }
}

TEST_F(MenuTest, WritingWhereOnlyTheDirectorMayPost) {
  std::strcpy(table().director[2], "Dora");
  table().flags[2] = kPostingClosed;
  place_at(h_, user_, 27, 27, 2);
  // The refusal also drops the "s", which would otherwise have led to prompt 22.
  EXPECT_EQ(h_.type(user_, "w s"), "M112 M27|S2/General ");
  EXPECT_EQ(h_.user(user_).sub_state, 27);
  place_at(h_, director_, 27, 27, 2);
  const std::string out = h_.type(director_, "w");
  EXPECT_THAT(out, Not(HasSubstr("M112")));
  EXPECT_THAT(out, Not(HasSubstr("M113")));
  EXPECT_EQ(out, "M116|All users ") << "a new message: its addressee first";
  EXPECT_EQ(h_.user(director_).sub_state, 116);
}

TEST(MainMenu, QuickscanNeedsTheKeyOfOption6) {
  FixtureMessages messages = dialogue_messages();
  // The key's name has to be in the options before the harness is built from them, hence a harness
  // of its own instead of the fixture's.
  messages.options[6] = "scan";
  Harness h(fixture_options(messages));
  const int without = enter_as(h, "Ursula");
  // Without the key, Q is refused with message 7 and the "s" behind it is dropped, leaving the
  // user at the main menu.
  EXPECT_EQ(h.type(without, "q s"), "M7 M18|Quillmere ");
  EXPECT_EQ(h.user(without).sub_state, 18);
  AccountOptions keyed;
  keyed.keys = {"scan"};
  const int with = enter_as(h, "Kim", keyed);
  EXPECT_EQ(h.type(with, "q"), "M72|Quickscan ");
  EXPECT_EQ(h.user(with).sub_state, 73);
}

// ---- On the shipped message file -------------------------------------------

TEST(ShippedMenus, ListingChoosingAndARefusal) {
  // Default options use the shipped texts, so the checks look for words in order instead of
  // message numbers.
  Harness h;
  create_board(2, "General");
  create_board(3, "Secret");
  table().flags[3] = kLocked;
  const int channel = h.log_on("Ursula");
  (void)h.enter(channel);
  // The three lines form one dialogue and depend on their order: the listing returns to the number
  // prompt, the refusal of locked sub-board 3 returns there too, and only then does 2 enter
  // General.
  EXPECT_THAT(h.type(channel, "s ?"),
              ContainsInOrder({"Sub-board number", "TOPIC", "General", "Secret",
                               "Sub-board number"}));
  EXPECT_THAT(h.type(channel, "3"),
              ContainsInOrder({"closed to you", "Sub-board number"}));
  EXPECT_THAT(h.type(channel, "2"), HasSubstr("Sub-board S2/General"));
  EXPECT_EQ(h.user(channel).sub_state, 27);
}

}  // namespace
}  // namespace quimet::testing
