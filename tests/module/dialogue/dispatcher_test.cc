// The input routine: entry into the module, several commands on one line,
// rejected commands, help, exit, the empty line and its default reply, the
// sub-states that are not prompts, the host's flags, and the routing of
// every sub-state.
#include "module/dialogue/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "host/core/channel.h"
#include "host/core/host.h"
#include "module/host/users.h"
#include "module/reading/navigation.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "tests/module/dialogue/dialogue_fixture.h"
#include "tests/support/matchers.h"

namespace quimet::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Starts each test with sub-boards 2 and 7 in the table and Ursula inside the module at the main
// menu, whose full form her entry has just shown. Tests that need another starting point move her
// with place_at instead of typing their way there.
class DispatcherTest : public ::testing::Test {
 protected:
  // The default argument lets TEST_F build the fixture without arguments, while a derived fixture
  // can pass in its own texts. The harness has to exist before the sub-boards are created, and
  // these before the user enters.
  explicit DispatcherTest(FixtureMessages messages = dialogue_messages())
      : h_(fixture_options(messages)) {
    create_board(2, "General");
    create_board(7, "Games");
    user_ = enter_as(h_, "Ursula");
  }

  // Reads the live user record, so the value is the one left by the last line typed.
  int16_t sub_state() { return h_.user(user_).sub_state; }

  // The user's area, read inside a host call.
  ChannelArea area_copy() {
    // This is a snapshot: changing it does not touch the user's area. with_area also throws away
    // pending output, so output still to be checked has to be taken first.
    ChannelArea copy{};
    with_area(h_, user_, [&](ChannelArea& a) { copy = a; });
    return copy;
  }

  Harness h_;
  // The channel number from enter_as, which the harness calls take to find this user; -1 until the
  // constructor body has run.
  int user_ = -1;
};

// ---- Entry ---------------------------------------------------------------

class EntryKeyTest : public ::testing::Test {
 protected:
  static FixtureMessages keyed_messages() {
    FixtureMessages messages = dialogue_messages();
    // Option 4 names the key needed for entry. It is lower case here, while the test that holds
    // the key is given "Boards", so that test also shows that case does not matter.
    messages.options[4] = "boards";
    return messages;
  }
  EntryKeyTest() : h_(fixture_options(keyed_messages())) {}
  Harness h_;
};

// Reads the stored record before and after the refused entry. Either there is none both times or
// the two are equal byte for byte, so a refusal that created or rewrote the record would show up.
TEST_F(EntryKeyTest, WithoutTheKeyTheUserIsTurnedBackUntouched) {
  const int channel = h_.log_on("Ursula");
  const std::optional<UserBoardRecord> before = stored_user_record("Ursula");
  const std::string out = h_.enter(channel, "1 q");
  EXPECT_THAT(out, StartsWith("M5 M0 "));
  EXPECT_THAT(out, Not(HasSubstr("M72")))
      << "the rest of the entering line is dropped";
  EXPECT_THAT(out, HasSubstr("Select: ")) << "back at the host's menu";
  EXPECT_FALSE(h_.in_module(channel));
  const std::optional<UserBoardRecord> after = stored_user_record("Ursula");
  // This must be an ASSERT: the comparison below checks only `before`, and dereferencing an empty
  // `after` would be undefined.
  ASSERT_EQ(before.has_value(), after.has_value());
  if (before) {
    EXPECT_EQ(std::memcmp(&*before, &*after, sizeof(UserBoardRecord)), 0);
  }
}

// The "1" picks the module at the host's menu and "q" is left over for the module. The full main
// menu M17 therefore comes first, then the quickscan prompt M72, and the user ends at sub-state
// 73.
TEST_F(EntryKeyTest, WithTheKeyTheFullMainMenuAndTheRestAsCommands) {
  AccountOptions account;
  account.keys = {"Boards"};
  const int channel = h_.log_on("Ursula", account);
  EXPECT_EQ(h_.enter(channel, "1 q"), "M17|4.10 M72|Quickscan ");
  EXPECT_TRUE(h_.in_module(channel));
  EXPECT_EQ(h_.user(channel).sub_state, 73);
  EXPECT_TRUE(stored_user_record("Ursula").has_value())
      << "entry loads (and so creates) the user's record";
}

// The account lists no keys, so the sysop flag alone has to open the module. The greeting is M14
// here, where other users get M17.
TEST_F(EntryKeyTest, ASysopHoldsEveryKey) {
  const int channel = h_.log_on("Simon", sysop_account());
  EXPECT_EQ(h_.enter(channel), "M14|4.10 ");
  EXPECT_TRUE(h_.in_module(channel));
}

// ---- Several commands on a line ------------------------------------------

TEST_F(DispatcherTest, StackedCommandsRunEachAtTheStateTheOneBeforeLeft) {
  // "s" asks for a number (M22), "2" is taken as the answer and opens sub-board 2 (M26), and "r"
  // is then a command of that sub-board's menu, ending at sub-state 38. Read at the main menu, "2"
  // and "r" would not have had these meanings.
  EXPECT_EQ(h_.type(user_, "s 2 r"), "M22 M26|S2/General M37|Read Options ");
  EXPECT_EQ(sub_state(), 38);
  EXPECT_EQ(area_copy().current_board, 2);
}

// An unknown command shows M133 when words after it are dropped and M132 when it stood alone, as
// the help test below sees with a single "z". In the second case "s" succeeds and 9 is no
// sub-board, so M104 and the number prompt follow and "r" is not run at the new prompt.
TEST_F(DispatcherTest, ARejectedCommandDropsTheRestOfTheLine) {
  const struct {
    const char* line;
    const char* output;
    int16_t state;
  } cases[] = {
      {"z s 2", "M133|Z M18|Quillmere ", 18},
      {"s 9 r", "M22 M104 M22 ", 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The second case leaves the user at 22, so each case is put back at the main menu and does
    // not depend on the order of the table.
    place_at(h_, user_, 18, 18, 0);
    EXPECT_EQ(h_.type(user_, c.line), c.output);
    EXPECT_EQ(sub_state(), c.state);
  }
}

// ---- Help ----------------------------------------------------------------

TEST_F(DispatcherTest, QuestionMarkTwiceAtAShortPrompt) {
  // Help alternates on the full-menu mark. Entry set it, and the short prompt after "z" clears it,
  // so the first "?" gives the full menu M17 and sets it again. The next "?" finds it set, gives
  // the longer help M16 with the short prompt, and so clears it; the third is back at M17.
  EXPECT_EQ(h_.type(user_, "z"), "M132|Z M18|Quillmere ");
  EXPECT_EQ(h_.type(user_, "? s 2"), "M17|4.10 ")
      << "the full menu, and the rest of the line is dropped";
  EXPECT_EQ(h_.type(user_, "?"),
            "M16|you are the Director of this sub-board M18|Quillmere ");
  EXPECT_EQ(h_.type(user_, "?"), "M17|4.10 ")
      << "the short prompt cleared the full-menu mark again";
  EXPECT_EQ(sub_state(), 18);
}

TEST_F(DispatcherTest, HelpBySubState) {
  // Only sub-board 2 gets a description, which is what separates the first two cases below. It
  // goes straight into the message file without touching the table, so the listing still counts 0
  // messages.
  insert_description(2, "All about everything");
  const std::string listing =
      "\r     TOPIC                 MSGS  DIRECTOR"
      "\r     --------------------  ----  ---------\r"
      "  2  General                  0  Sysop    \r"
      "  7  Games                    0  Sysop    \r"
      "                           ----\r"
      "                              0\r";
  const struct {
    const char* name;
    int state;
    int board;
    std::function<void(ChannelArea&)> setup;
    std::string output;
  } cases[] = {
      {"sub-board menu, after its full menu: description first", 27, 2,
       [](ChannelArea& a) { a.area_flags = kFullMenuShown; },
       "\rAll about everything\r"
       "M25|you are the Director of this sub-board M27|S2/General "},
      {"sub-board menu without a description", 27, 7,
       [](ChannelArea& a) { a.area_flags = kFullMenuShown; },
       "M25|you are the Director of this sub-board M27|S7/Games "},
      {"sub-board menu, short prompt", 27, 2, [](ChannelArea&) {},
       "M26|S2/General "},
      {"reading, own message", 70, 2,
       [](ChannelArea& a) {
         // The user is both the shown sender and the real author, and this message then gives the
         // "written by you" wording. The next case leaves the message header cleared and sets a
         // quickscan mode, which selects the M56 and M58 texts instead.
         a.area_flags = kFullMenuShown;
         std::strcpy(a.message.from, "Ursula");
         std::strcpy(a.message.real_author, "Ursula");
       },
       "M59|this message was written by you M61|Reading "},
      {"reading from the quickscan", 70, 2,
       [](ChannelArea& a) {
         a.area_flags = kFullMenuShown;
         a.mode = 1;
       },
       "M56|you are the Director of this sub-board M58|Reading "},
      {"sysop options", 84, 0,
       [](ChannelArea& a) { a.area_flags = kFullMenuShown; },
       "M82|you are the Director of this sub-board M84|Sysop Options "},
      {"sub-board number: the listing", 22, 0, [](ChannelArea&) {},
       listing + "M22 "},
      {"search text", 40, 2, [](ChannelArea&) {}, "M39 M40|40 "},
      {"search field", 42, 2, [](ChannelArea&) {}, "M41 M42 "},
      {"any other prompt", 87, 7, [](ChannelArea&) {}, "M87|7|Games "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    place_at(h_, user_, c.state, 18, c.board);
    // The set-up has to follow place_at, which clears the flags, the mode and the message header
    // that these functions fill in.
    with_area(h_, user_, c.setup);
    // Any word starting with "?" asks for help, not just a lone "?". The trailing "s" must be
    // dropped: at most of these states it would otherwise add output or move the user, and the
    // unchanged sub-state rules that out.
    EXPECT_EQ(h_.type(user_, "?help s"), c.output);
    EXPECT_EQ(sub_state(), c.state);
  }
}

TEST_F(DispatcherTest, HelpAtANumberPromptWithoutSubBoards) {
  // An empty topic marks a table entry as unused, so blanking both leaves no sub-board to list.
  // M21 then comes before the prompt in place of a listing.
  table().topic[2][0] = '\0';
  table().topic[7][0] = '\0';
  place_at(h_, user_, 102, 84, 0);
  EXPECT_EQ(h_.type(user_, "?"), "M21 M102 ");
  EXPECT_EQ(sub_state(), 102);
}

// ---- Exit ----------------------------------------------------------------

TEST_F(DispatcherTest, XAtTheMainMenuLeavesAndSavesTheRecord) {
  // The 42 is put only into the area in memory. Finding it later through stored_user_record, which
  // reads the record file, shows that leaving wrote the record.
  with_area(h_, user_, [](ChannelArea& a) { a.user_record.last_read[2] = 42; });
  const std::string out = h_.type(user_, "x s 2");
  EXPECT_THAT(out, StartsWith("M19 "));
  EXPECT_THAT(out, Not(HasSubstr("M22"))) << "the rest is not processed";
  EXPECT_FALSE(h_.in_module(user_)) << "the input routine returned 0";
  const std::optional<UserBoardRecord> stored = stored_user_record("Ursula");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->last_read[2], 42);
}

TEST_F(DispatcherTest, EnteringAgainStartsWithClearFlags) {
  (void)h_.type(user_, "x");
  // The second entry means something only if the first visit really ended. The "s" typed
  // afterwards is needed as well, because a leftover leaving mark might show only once a line is
  // processed.
  ASSERT_FALSE(h_.in_module(user_));
  EXPECT_EQ(h_.enter(user_), "M17|4.10 ");
  EXPECT_EQ(h_.type(user_, "s"), "M22 ") << "not leaving at once";
  EXPECT_TRUE(h_.in_module(user_));
}

TEST_F(DispatcherTest, ExitBySubState) {
  // `menu` matters where the way back depends on where the user came from: sub-state 22 with menu
  // 27 returns to the sub-board, and 103 with menu 84 to the sysop options. In the copy case
  // `mode` holds the Director's own sub-board, so current_board goes from 2 back to 7. The unsaved
  // quickscan list is replaced by the stored, empty one.
  const struct {
    const char* name;
    int state;
    int menu;
    std::function<void(ChannelArea&)> setup;
    const char* output;
    int16_t next_state;
    std::function<void(const ChannelArea&)> check;
  } cases[] = {
      {"sub-board menu", 27, 27, {}, "M18|Quillmere ", 18, {}},
      {"quickscan menu", 73, 73, {}, "M18|Quillmere ", 18, {}},
      {"sysop options", 84, 84, {}, "M18|Quillmere ", 18, {}},
      {"Director options", 30, 30, {}, "M27|S2/General ", 27, {}},
      {"read options", 38, 38, {}, "M27|S2/General ", 27, {}},
      {"reading", 70, 70, {}, "M27|S2/General ", 27, {}},
      {"reading from the quickscan",
       70,
       70,
       [](ChannelArea& a) { a.mode = 2; },
       "M73|Quickscan ",
       73,
       {}},
      {"reading a search from the quickscan", 70, 70,
       [](ChannelArea& a) {
         // A quickscan mode alone would lead back to sub-state 73, as in the case above. With the
         // search flag set the exit goes to the sub-board menu instead, and the flag is cleared.
         a.mode = 1;
         a.area_flags = kSearching;
       },
       "M27|S2/General ", 27,
       [](const ChannelArea& a) { EXPECT_EQ(a.area_flags & kSearching, 0); }},
      {"copy source: the Director's own sub-board again", 97, 30,
       [](ChannelArea& a) { a.mode = 7; }, "M30|Director Options ", 30,
       [](const ChannelArea& a) { EXPECT_EQ(a.current_board, 7); }},
      {"grant dialogue: the user's own record comes back", 31, 30,
       [](ChannelArea& a) {
         // Stands in for the grant dialogue having loaded another user's record into the area. On
         // exit Ursula's own must replace it, so last_read[2] reads 0 and not 99.
         std::strcpy(a.user_record.user_id, "Other");
         a.user_record.last_read[2] = 99;
       },
       "M30|Director Options ", 30,
       [](const ChannelArea& a) {
         EXPECT_STREQ(a.user_record.user_id, "Ursula");
         EXPECT_EQ(a.user_record.last_read[2], 0);
       }},
      {"quickscan list not saved", 79, 73,
       [](ChannelArea& a) { std::strcpy(a.user_record.quickscan, "\x02"); },
       "M73|Quickscan ", 73,
       [](const ChannelArea& a) { EXPECT_STREQ(a.user_record.quickscan, ""); }},
      {"composing ends unstored", 116, 27,
       [](ChannelArea& a) { a.area_flags = kEditing; }, "M27|S2/General ", 27,
       [](const ChannelArea& a) { EXPECT_EQ(a.area_flags & kEditing, 0); }},
      {"sub-board number: back to the menu it came from",
       22,
       27,
       {},
       "M27|S2/General ",
       27,
       {}},
      {"new Director: back to the sysop options",
       103,
       84,
       {},
       "M84|Sysop Options ",
       84,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    place_at(h_, user_, c.state, c.menu, 2);
    // Several rows give {} for `setup` or `check`. Calling an empty std::function throws, so both
    // are tested first.
    if (c.setup) with_area(h_, user_, c.setup);
    // The capital X shows that case does not matter, and the exact output shows that "s 2" is not
    // run at the menu the exit returns to.
    EXPECT_EQ(h_.type(user_, "X s 2"), c.output);
    EXPECT_EQ(sub_state(), c.next_state);
    EXPECT_TRUE(h_.in_module(user_));
    if (c.check) c.check(area_copy());
  }
}

TEST_F(DispatcherTest, OnlyTheWholeWordXExits) {
  place_at(h_, user_, 27, 27, 2);
  // "xs" is taken as an unknown command. Only its first letter appears in M132, and the sub-board
  // prompt returns with the user still there.
  EXPECT_EQ(h_.type(user_, "xs"), "M132|X M27|S2/General ");
}

TEST_F(DispatcherTest, ResumeReadingContinuesOnlyWhenAskedTo) {
  place_at(h_, user_, 116, 27, 2);
  // place_at has cleared the flags, so the first call finds no request to go on reading: it shows
  // the last menu, 27, moves the user there and returns 0. With kReturnToReading set it returns 1
  // and uses the flag up, so one request resumes reading once.
  in_call(user_, [] {
    EXPECT_EQ(resume_reading(), 0);
    EXPECT_EQ(host::current_user().sub_state, 27);
  });
  EXPECT_EQ(h_.take_output(user_), "M27|S2/General ");
  in_call(user_, [] {
    area().area_flags = kReturnToReading;
    EXPECT_EQ(resume_reading(), 1);
    EXPECT_EQ(area().area_flags & kReturnToReading, 0);
  });
}

// ---- The empty line ------------------------------------------------------

class DefaultReplyTest : public DispatcherTest {
 protected:
  // A prompt's last character is its default reply, kept back from the output. Ending M18 in "S"
  // makes that the default at the main menu, while other prompts still end in a blank and have
  // none. The function is static because its result is needed before the base class is built.
  static FixtureMessages messages() {
    FixtureMessages m = dialogue_messages();
    m.endings[18] = "S";  // the main menu prompt defaults to S
    return m;
  }
  DefaultReplyTest() : DispatcherTest(messages()) {}
};

TEST_F(DefaultReplyTest, AnEmptyLineIsThePromptsHiddenDefault) {
  // Entry shows the full menu M17, not M18. The unknown command brings up the short prompt, and
  // with it the default that the empty line then uses.
  EXPECT_EQ(h_.type(user_, "z"), "M132|Z M18|Quillmere")
      << "the default is not shown";
  EXPECT_EQ(h_.type(user_, ""), "M22 ") << "as if S had been typed";
  EXPECT_EQ(sub_state(), 22);
}

TEST_F(DefaultReplyTest, NoDefaultAfterAPromptEndingInABlank) {
  place_at(h_, user_, 18, 18, 0);
  (void)h_.type(user_, "s");
  EXPECT_EQ(h_.type(user_, ""), "M22 ");
  EXPECT_EQ(sub_state(), 22);
  EXPECT_EQ(h_.type(user_, "   "), "M22 ") << "blanks only: an empty line";
}

// ---- Sub-states that are not prompts, and the host's flags ----------------

TEST_F(DispatcherTest, InputInTheEditorIsIgnored) {
  // 149 is the editor's sub-state. The words must neither print anything nor reach the command
  // code, where "s 7" could change the current sub-board from 2.
  place_at(h_, user_, 149, 27, 2);
  EXPECT_EQ(h_.type(user_, "s 7"), "");
  EXPECT_EQ(sub_state(), 149);
  EXPECT_EQ(area_copy().current_board, 2);
  EXPECT_TRUE(h_.in_module(user_));
}

TEST_F(DispatcherTest, InputDuringASearchStopsTheSearchOnly) {
  // 150 is a search step. The last menu is set to 18 so that treating "x" as an exit would show up
  // as M18 instead of the read options.
  place_at(h_, user_, 150, 18, 2);
  with_area(h_, user_, [](ChannelArea& a) { a.area_flags = kSearching; });
  const std::string out = h_.type(user_, "x s");
  // The words are not commands: neither "x" (the main menu again) nor "s".
  EXPECT_THAT(out, Not(HasSubstr("M18")));
  EXPECT_THAT(out, Not(HasSubstr("M22")));
  EXPECT_NE(sub_state(), 18);
  EXPECT_TRUE(h_.in_module(user_));
  EXPECT_EQ(out, "M38|Read Options ") << "back at the read options";
  EXPECT_EQ(sub_state(), 38);
  EXPECT_EQ(area_copy().area_flags & kSearching, 0);
}

TEST_F(DispatcherTest, RedisplayFlagShowsThePromptAndIgnoresTheLine) {
  (void)h_.type(user_, "s");
  // The flag is set and cleared by hand around one line. The same "2" is typed both times: with
  // the flag it only repeats M22 and current_board stays 0, without it sub-board 2 opens.
  h_.user(user_).flags |= host::kUserRedisplay;
  EXPECT_EQ(h_.type(user_, "2"), "M22 ");
  EXPECT_EQ(sub_state(), 22);
  EXPECT_EQ(area_copy().current_board, 0);
  h_.user(user_).flags &= ~host::kUserRedisplay;
  EXPECT_EQ(h_.type(user_, "2"), "M26|S2/General ");
}

TEST_F(DispatcherTest, LeavingTheSystemSavesAndLeavesWithoutOutput) {
  // As in the exit test, the value exists only in memory, so reading 5 back from the file proves
  // the save even though nothing was typed to leave.
  with_area(h_, user_, [](ChannelArea& a) { a.user_record.last_read[7] = 5; });
  h_.user(user_).flags |= host::kUserLeaving;
  const std::string out = h_.type(user_, "s");
  EXPECT_THAT(out, Not(HasSubstr("M22")));
  EXPECT_THAT(out, Not(HasSubstr("M18")));
  EXPECT_FALSE(h_.in_module(user_));
  const std::optional<UserBoardRecord> stored = stored_user_record("Ursula");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->last_read[7], 5);
}

TEST_F(DispatcherTest, MenuReturnMarker) {
  // A reference to the host's own channel, so menu_revisits below shows the current count after
  // each line.
  quillmere::core::Channel& channel = *h_.host().channel(user_);
  // The marker makes the next line note the menu the user is at, here 18, and is cleared when that
  // line is done. noted_menu outlives it, so a later return to menu 18 adds one to menu_revisits
  // and saves the record while the user stays in the module.
  h_.user(user_).flags |= host::kUserMenuReturn;
  (void)h_.type(user_, "s 2");
  EXPECT_EQ(area_copy().noted_menu, 18) << "noted at the first pass";
  EXPECT_EQ(h_.user(user_).flags & host::kUserMenuReturn, 0u)
      << "cleared when the line is done";
  EXPECT_EQ(channel.menu_revisits, 0);

  with_area(h_, user_, [](ChannelArea& a) { a.user_record.last_read[2] = 8; });
  EXPECT_EQ(h_.type(user_, "x"), "M18|Quillmere ");
  EXPECT_EQ(channel.menu_revisits, 1) << "the noted main menu came back";
  EXPECT_EQ(h_.user(user_).flags & host::kUserMenuReturn, 0u);
  const std::optional<UserBoardRecord> stored = stored_user_record("Ursula");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->last_read[2], 8) << "saved as the menu came back";
}

TEST_F(DispatcherTest, WithoutTheMarkerNoMenuIsNoted) {
  (void)h_.type(user_, "s 2 x");
  EXPECT_EQ(area_copy().noted_menu, 0);
  EXPECT_EQ(h_.host().channel(user_)->menu_revisits, 0);
}

// ---- Routing -------------------------------------------------------------

// Whatever a user types at any routed sub-state, the host goes on and the
// user ends at a sub-state that is routed again (or in the editor, or in a
// search step): "Sub-state Error" stays out of reach of typed text.
TEST(Routing, EveryRoutedSubStateTakesTypedWordsAndStaysRoutable) {
  Harness h(fixture_options(dialogue_messages()));
  create_board(2, "General");
  std::vector<int> reachable = routed_sub_states();
  // The editor (149) and the search step (150) are valid places to end up, but they have no row in
  // the routing table and so are not used as starting points.
  reachable.push_back(149);
  reachable.push_back(150);
  auto routable = [&](int state) {
    return std::find(reachable.begin(), reachable.end(), state) !=
           reachable.end();
  };
  for (int state : routed_sub_states()) {
    SCOPED_TRACE(state);
    // A user of their own for each sub-state keeps records changed in one round out of the next.
    const std::string id = "Row" + std::to_string(state);
    const int channel = enter_as(h, id, sysop_account());
    place_at(h, channel, state, 27, 2);
    // The user is placed only once, so each line is typed wherever the one before left off, and
    // later words also reach other sub-states. "x" is left out because at the main menu it leaves
    // the module, which the check below would count as a failure.
    for (const char* line : {"1", "q", "?", "zz top", ""}) {
      SCOPED_TRACE(line);
      (void)h.type(channel, line);
      EXPECT_TRUE(h.in_module(channel));
      EXPECT_TRUE(routable(h.user(channel).sub_state))
          << "left at " << h.user(channel).sub_state;
    }
    h.hang_up(channel);
  }
}

TEST(RoutingDeathTest, ASubStateNoCodeSetsStopsTheHost) {
  // The threadsafe style runs the test binary again for the death check, so the child process
  // repeats this test from its start, set-up included.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Harness h(fixture_options(dialogue_messages()));
  const int channel = enter_as(h, "Ursula");
  // 1 is not among the routed sub-states. The host must end with exit code 1 and the message on
  // standard error; this happens in the child process, so the test itself goes on.
  h.user(channel).sub_state = 1;
  EXPECT_EXIT((void)h.type(channel, "a"), ::testing::ExitedWithCode(1),
              "Sub-state Error");
}

// ---- On the shipped message file -------------------------------------------

TEST(ShippedDialogue, EnterGetHelpStackCommandsAndLeave) {
  // With no options the harness uses the shipped message file, so the checks look for real wording
  // in order instead of exact output.
  Harness h;
  create_board(2, "General");
  const int channel = h.log_on("Ursula");
  EXPECT_THAT(h.enter(channel), ::quillmere::testing::ContainsInOrder(
                                    {"Quillmere Message Boards", "version 4.10",
                                     "Your choice:"}));
  EXPECT_THAT(h.type(channel, "?"), ::quillmere::testing::ContainsInOrder(
                                        {"The main menu", "(S Q X ?)"}));
  // One line goes to the number prompt, into sub-board 2 and back, so the main menu's short prompt
  // has to come last, with the user at sub-state 18 again.
  EXPECT_THAT(h.type(channel, "s 2 x"),
              ::quillmere::testing::ContainsInOrder(
                  {"Sub-board number", "Sub-board S2/General", "(S Q X ?)"}));
  EXPECT_EQ(h.user(channel).sub_state, 18);
  EXPECT_THAT(h.type(channel, "x"), HasSubstr("Goodbye for now"));
  EXPECT_FALSE(h.in_module(channel));
}

}  // namespace
}  // namespace quimet::testing
