// Reading a sub-board: the read options, the start prompts, stepping in
// both directions across deleted numbers, P, the end messages, jumps by
// number, the pickers and the commands that change the message on screen.
#include "module/reading/navigation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "module/dialogue/menus.h"
#include "module/prompts/prompts.h"
#include "tests/module/reading/reading_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Where a typed line goes, as the dispatcher routes it.
enum class At {
  kOptions,     // prompt 38: read_options_command
  kStart,       // prompts 46 and 47: pick_message with the mode
  kStartEnter,  // an empty line at 46 or 47: the nearest from the cursor
  kReading,     // prompt 70: reading_command
};

// The line is ignored for kStartEnter, where type_at() feeds an empty line whatever the step
// holds.
struct Step {
  At at;
  const char* line;
};

// Sub-board 3 holds its description and messages 1, 2, 3, 5 and 8; numbers
// up to 9 were handed out. Sub-board 5 holds 0, 4 and 6.
class NavigationTest : public ReadingTest {
 protected:
  NavigationTest() {
    // The gaps at 4, 6 and 7 make stepping skip numbers in both directions, and 5 serves as the
    // message that is jumped to, deleted and restored further down.
    store({{.number = 0},
           {.number = 1},
           {.number = 2},
           {.number = 3},
           {.number = 5},
           {.number = 8}});
    // Set above the highest stored number, 8, so that the tests can tell "highest handed out" from
    // "highest present": a reverse read starts its cursor at 9 and has to step down to find 8.
    table().high_message[3] = 9;
    store({{.board = 5, .number = 0},
           {.board = 5, .number = 4},
           {.board = 5, .number = 6}});
  }

  // Calls the handler for the prompt directly, so the user's sub_state does not choose it; the
  // step's At does. Tests that care about the state afterwards set it themselves where no earlier
  // step has done so. Returns what the handler sent to the channel.
  std::string type_at(int channel, const Step& step) {
    switch (step.at) {
      case At::kOptions:
        return run(channel, step.line, read_options_command);
      case At::kStart:
        // The mode comes from the area, where a kOptions step has left it: F sets 3, R sets 4. A
        // kStart step therefore needs a kOptions step before it, or a mode set by hand as in
        // RefusedNumbers.
        return run(channel, step.line, [] { (void)pick_message(area().mode); });
      case At::kStartEnter:
        return run(channel, "", [] {
          // The cursor that F or R has just set becomes the search key. In sub-board 5 after F
          // that is 1, and the nearest message found is 4; in sub-board 3 after R it is 9, and the
          // nearest is 8.
          set_message_key(area().cursor);
          (void)show_nearest(0);
        });
      case At::kReading:
        return run(channel, step.line, reading_command);
    }
    // Reached only by a value outside the enumeration; the switch returns for each named one.
    return "";
  }

  // Runs the steps in order on one channel and joins their output, so shown_numbers() sees the
  // whole reading as one sequence. State such as mode, cursor and the message on display carries
  // over from step to step.
  std::string script(int channel, const std::vector<Step>& steps) {
    std::string out;
    for (const Step& step : steps) out += type_at(channel, step);
    return out;
  }
};

TEST_F(NavigationTest, WaysOfReading) {
  const struct {
    const char* name;
    int16_t board;
    // The start step shows the first message itself, so reading to the end takes as many N as
    // there are messages. Forward from 1, the start shows 1, four N show 2, 3, 5 and 8, and the
    // fifth N brings M49.
    std::vector<Step> steps;
    std::vector<int32_t> shown;
    const char* last_message;  // the end message, or "" for none
    int16_t final_state;
  } cases[] = {
      {"forward from 1 across the gaps to the end",
       3,
       {{At::kOptions, "F"},
        {At::kStart, "1"},
        {At::kReading, "N"},
        {At::kReading, "N"},
        {At::kReading, "N"},
        {At::kReading, "N"},
        {At::kReading, "N"}},
       {1, 2, 3, 5, 8},
       "M49 M27|S3/Games ",
       27},
      {"forward from 1 with the first messages deleted",
       5,
       {{At::kOptions, "F"}, {At::kStartEnter, ""}, {At::kReading, "N"}},
       {4, 6},
       "",
       70},
      {"reverse down through the description to the end",
       3,
       {{At::kOptions, "R"},
        {At::kStart, "5"},
        {At::kReading, "N"},
        {At::kReading, "N"},
        {At::kReading, "N"},
        {At::kReading, "N"},
        {At::kReading, "N"}},
       {5, 3, 2, 1, 0},
       "M49 M27|S3/Games ",
       27},
      {"reverse from the highest number handed out",
       3,
       {{At::kOptions, "R"}, {At::kStartEnter, ""}, {At::kReading, "N"}},
       {8, 5},
       "",
       70},
      {"nothing at or after the number asked for",
       3,
       {{At::kOptions, "F"}, {At::kStart, "20"}},
       {},
       "M48 M27|S3/Games ",
       27},
      {"P once in a forward read, then on forward",
       3,
       {{At::kOptions, "F"},
        {At::kStart, "5"},
        {At::kReading, "P"},
        {At::kReading, "N"}},
       {5, 3, 5},
       "",
       70},
      {"P once in a reverse read, then on downward",
       3,
       {{At::kOptions, "R"},
        {At::kStart, "3"},
        {At::kReading, "P"},
        {At::kReading, "N"}},
       {3, 5, 3},
       "",
       70},
      {"P reaches the description, a second P fails, N goes forward",
       3,
       {{At::kOptions, "F"},
        {At::kStart, "1"},
        {At::kReading, "P"},
        {At::kReading, "P"},
        {At::kReading, "N"}},
       {1, 0, 1},
       "M52 ",
       70},
      {"a failed P does not look into the next sub-board",
       3,
       {{At::kOptions, "R"},
        {At::kStart, "8"},
        {At::kReading, "P"},
        {At::kReading, "N"}},
       {8, 5},
       "M52 ",
       70},
      {"a jump by number, then N goes on from before the jump",
       3,
       {{At::kOptions, "F"},
        {At::kStart, "2"},
        {At::kReading, "8"},
        {At::kReading, "N"}},
       {2, 8, 3},
       "",
       70},
      {"R shows the message again",
       3,
       {{At::kOptions, "F"}, {At::kStart, "3"}, {At::kReading, "R"}},
       {3, 3},
       "",
       70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one user, so the sub-board and the flags left by the case before are put
    // back first. Mode and cursor need no reset, because each case begins with F or R, which sets
    // both.
    with_area(user_, [&](ChannelArea& a) {
      a.current_board = c.board;
      a.area_flags = 0;
    });
    const std::string out = script(user_, c.steps);
    EXPECT_THAT(shown_numbers(out), ElementsAreArray(c.shown));
    if (c.last_message[0] != '\0') {
      EXPECT_THAT(out, HasSubstr(c.last_message));
    } else {
      // An empty last_message means that the reading must still be going on, so both end messages
      // have to be absent: M48 for nothing found at the start, M49 for running off the end. M52
      // from a failed P is not an end message; those cases name it and still finish in state 70.
      EXPECT_THAT(out, Not(HasSubstr("M48 ")));
      EXPECT_THAT(out, Not(HasSubstr("M49 ")));
    }
    EXPECT_EQ(sub_state(user_), c.final_state);
  }
}

// Stepping up from the highest number a message can carry ends the
// reading; it does not wrap round to the description.
TEST_F(NavigationTest, SteppingPastTheHighestNumberEndsTheReading) {
  // 2147483647 is the largest int32_t, so adding one to it to form the next key would overflow. A
  // key that wrapped to a low or negative number would find the description, 4 or 6 again, and the
  // output would show a second number instead of ending.
  store({{.board = 5, .number = std::numeric_limits<int32_t>::max()}});
  with_area(user_, [](ChannelArea& a) { a.current_board = 5; });
  const std::string out = script(
      user_,
      {{At::kOptions, "F"}, {At::kStart, "2147483647"}, {At::kReading, "N"}});
  EXPECT_THAT(shown_numbers(out),
              ElementsAreArray({std::numeric_limits<int32_t>::max()}));
  EXPECT_THAT(out, EndsWith("M49 M27|S5/Music "));
}

// R starts from high_message, 9 here, and not from the highest stored message, 8. F starts from 1,
// which leaves the description out of an ordinary forward read unless its number is asked for or P
// steps back to it.
TEST_F(NavigationTest, StartPromptsSetModeAndCursor) {
  const struct {
    const char* letter;
    int16_t mode;
    int32_t cursor;
    const char* prompt;
  } cases[] = {{"F", 3, 1, "M46 "}, {"R", 4, 9, "M47 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    EXPECT_EQ(type_at(user_, {At::kOptions, c.letter}), c.prompt);
    with_area(user_, [&](ChannelArea& a) {
      EXPECT_EQ(a.mode, c.mode);
      EXPECT_EQ(a.cursor, c.cursor);
    });
  }
  EXPECT_EQ(type_at(user_, {At::kOptions, "S"}), "M42 ");
  EXPECT_EQ(sub_state(user_), 42);
}

TEST_F(NavigationTest, NewMessagesFromTheReadOptions) {
  with_area(user_, [](ChannelArea& a) {
    a.user_record.last_read[3] = 2;
    // A cursor other than zero is planted so that the zero expected below proves the command
    // cleared it. With the mark at 2, the first new message is 3, and showing it raises the mark
    // to 3 at once.
    a.cursor = 7;
  });
  std::string out = type_at(user_, {At::kOptions, "N"});
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({3}));
  EXPECT_THAT(out, ::testing::EndsWith("M70|Reading "));
  with_area(user_, [](ChannelArea& a) {
    EXPECT_EQ(a.mode, 5);
    EXPECT_EQ(a.cursor, 0);
    EXPECT_EQ(a.user_record.last_read[3], 3);
  });
  out = type_at(user_, {At::kReading, "N"});
  out += type_at(user_, {At::kReading, "N"});
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({5, 8}));

  // Everything read: message 50 and the read options again.
  with_area(user_, [](ChannelArea& a) { a.mode = 3; });
  // The reading above left the user in state 70, so the options prompt is restored by hand. Mode 3
  // was planted just before: when nothing is new, N has to leave the mode as it was and not switch
  // to 5.
  h_.user(user_).sub_state = 38;
  EXPECT_EQ(type_at(user_, {At::kOptions, "N"}), "M50 M38|Read Options ");
  EXPECT_EQ(sub_state(user_), 38);
  with_area(user_, [](ChannelArea& a) { EXPECT_EQ(a.mode, 3); });
}

// Mode 4 and cursor 6 stand for a reverse read that was set up earlier. Looking at message 5 from
// the read options must disturb neither, and the user stays at the options prompt, not the reading
// prompt.
TEST_F(NavigationTest, ANumberAtTheReadOptionsOnlyLooksAtOneMessage) {
  with_area(user_, [](ChannelArea& a) {
    a.mode = 4;
    a.cursor = 6;
  });
  const std::string out = type_at(user_, {At::kOptions, "5"});
  EXPECT_THAT(out, ::testing::StartsWith("\r \x1b[1;32m#: 5  "))
      << "no form feed";
  EXPECT_THAT(out, ::testing::EndsWith("M38|Read Options "));
  EXPECT_EQ(sub_state(user_), 38);
  with_area(user_, [](ChannelArea& a) {
    EXPECT_EQ(a.mode, 4);
    EXPECT_EQ(a.cursor, 6);
  });
}

// A refusal must leave the prompt and the message on display alone. In the "7 n" case the rest of
// the line is dropped as well: had the n been carried out, it would have moved on from message 2
// and shown 3.
TEST_F(NavigationTest, RefusedNumbers) {
  const struct {
    const char* name;
    Step step;
    const char* expected;
  } cases[] = {
      {"not a number at the start prompt", {At::kStart, "abc"}, "M128 "},
      {"no such message at the read options", {At::kOptions, "4"}, "M129|4 "},
      {"no such message at the reading prompt",
       {At::kReading, "7 n"},
       "M129|7 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    with_area(user_, [](ChannelArea& a) {
      a.mode = 3;
      // Message 2 is put on display first, so that the check at the end can tell whether a refused
      // number replaced it.
      EXPECT_EQ(take_message(find_message(2)), 1);
    });
    // The handlers are called directly, so the state is set to the prompt each one belongs to. The
    // comparison after the call then shows that the refusal did not move the user elsewhere.
    const int16_t state = c.step.at == At::kOptions   ? 38
                          : c.step.at == At::kReading ? 70
                                                      : 46;
    h_.user(user_).sub_state = state;
    const std::string out = type_at(user_, c.step);
    EXPECT_THAT(out, ::testing::StartsWith(c.expected));
    EXPECT_THAT(shown_numbers(out), ::testing::IsEmpty());
    EXPECT_EQ(sub_state(user_), state);
    with_area(user_, [](ChannelArea& a) { EXPECT_EQ(a.message.number, 2); });
  }
}

// The author is the one who wrote the message (real_author), not the name
// it shows: an account called Anonymous writes none of the anonymous
// postings, and their real author may still change them.
TEST_F(NavigationTest, TheRightToChangeAMessage) {
  store({{.number = 10, .from = "URSULA", .real_author = "URSULA"},
         {.number = 11,
          .from = "Anonymous",
          .real_author = "Ursula",
          .message_flags = kAnonymous}});
  const int anonymous = h_.log_on("Anonymous");
  (void)h_.enter(anonymous);
  // The second account needs its own record and sub-board in its area before picking, since
  // pick_own_message() gets only a number and looks it up in the current sub-board.
  in_call(anonymous, [] {
    load_user_record();
    area().current_board = 3;
  });
  (void)h_.take_output(anonymous);
  const struct {
    const char* name;
    int channel;
    const char* number;
    bool allowed;
  } cases[] = {
      {"the author, in another case", user_, "10", true},
      {"somebody else's message", user_, "5", false},
      {"the real author of an anonymous message", user_, "11", true},
      {"an account named as the shown author", anonymous, "11", false},
      {"the Director", director_, "11", true},
      {"a sysop", sysop_, "5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h_.user(c.channel).sub_state = 118;
    // Starts at -1, which matches neither expected result, so a picker that was not run at all
    // would fail the check.
    int16_t picked = -1;
    const std::string out =
        run(c.channel, c.number, [&] { picked = pick_own_message(); });
    EXPECT_EQ(picked, c.allowed ? 1 : 0);
    // A permitted pick sends nothing. A refusal names the number and asks again, so Ursula picking
    // 5 gets "M121|5 M118 ".
    EXPECT_EQ(out, c.allowed ? "" : "M121|" + std::string(c.number) + " M118 ");
  }
}

TEST_F(NavigationTest, CommandsNotOfferedHere) {
  // S outside a quickscan, P during a search, D and M without the right.
  const struct {
    const char* name;
    const char* line;
    int16_t flags;
    // The number after the bar is the character code of the letter typed: S gives 83, P gives 80,
    // Z gives 90.
    const char* expected;
  } cases[] = {
      {"S in ordinary reading", "S", 0, "M132|83 "},
      {"P during a search", "P", kSearching, "M132|80 "},
      {"D without the right", "D", 0, "M132|68 "},
      {"M without the right", "M", 0, "M132|77 "},
      {"an unknown letter", "Z n", 0, "M133|90 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    with_area(user_, [&](ChannelArea& a) {
      a.mode = 3;
      a.area_flags = c.flags;
      // The mark is set to the message on display so that a refused command which still stepped on
      // or skipped ahead would show up as a raised mark.
      a.user_record.last_read[3] = 2;
      EXPECT_EQ(take_message(find_message(2)), 1);
    });
    h_.user(user_).sub_state = 70;
    const std::string out = type_at(user_, {At::kReading, c.line});
    EXPECT_THAT(out, ::testing::StartsWith(c.expected));
    EXPECT_THAT(shown_numbers(out), ::testing::IsEmpty());
    EXPECT_EQ(sub_state(user_), 70);
    with_area(user_, [](ChannelArea& a) {
      EXPECT_EQ(a.user_record.last_read[3], 2);
      EXPECT_EQ(a.message.number, 2);
    });
  }
}

// The cursor is the resume point. A jump shows 8 but leaves the cursor at 2, so writing from there
// must keep 2, not 8; without a jump the cursor is the displayed message, 5. The kReturnToReading
// flag records that the writer came from the reading prompt.
TEST_F(NavigationTest, WritingFromTheReadingPromptKeepsTheResumePoint) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    int32_t cursor;
  } cases[] = {
      {"after a jump",
       {{At::kOptions, "F"}, {At::kStart, "2"}, {At::kReading, "8"}},
       2},
      {"without a jump", {{At::kOptions, "F"}, {At::kStart, "5"}}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)script(user_, c.steps);
    EXPECT_EQ(type_at(user_, {At::kReading, "W"}), "M114 ");
    EXPECT_EQ(sub_state(user_), 114);
    with_area(user_, [&](ChannelArea& a) {
      EXPECT_EQ(a.cursor, c.cursor);
      EXPECT_NE(a.area_flags & kReturnToReading, 0);
      // Cleared so that the flag expected in the next case has to be set by that case's own W.
      a.area_flags = 0;
    });
  }
}

TEST_F(NavigationTest, ModifyFromTheReadingPromptReturnsToReading) {
  (void)script(director_, {{At::kOptions, "F"}, {At::kStart, "5"}});
  (void)type_at(director_, {At::kReading, "M"});
  with_area(director_, [](ChannelArea& a) {
    EXPECT_NE(a.area_flags & kReturnToReading, 0);
  });
  EXPECT_NE(sub_state(director_), 70) << "editing has begun";
}

TEST_F(NavigationTest, DeleteThenReadingGoesOnPastTheNumber) {
  const struct {
    const char* name;
    const char* how;
    int32_t next;
  } cases[] = {{"forward", "F", 8}, {"reverse", "R", 3}};
  // Matches the five messages beside the description. The forward case takes it to 4 and the
  // reverse case from 4 to 3, which holds only as long as putting message 5 back does not raise
  // it.
  table().message_count[3] = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t before = table().message_count[3];
    in_call(-1, [] {
      // The forward case deletes message 5, so the reverse case needs it back; the check avoids
      // storing it a second time in the first case.
      if (!message_stored(3, 5)) (void)store_message({.number = 5});
    });
    (void)script(director_, {{At::kOptions, c.how}, {At::kStart, "5"}});
    const std::string out = type_at(director_, {At::kReading, "D"});
    EXPECT_THAT(out, ::testing::StartsWith("M127|5 "));
    EXPECT_THAT(shown_numbers(out), ElementsAreArray({c.next}));
    EXPECT_EQ(table().message_count[3], before - 1);
    in_call(-1, [] { EXPECT_FALSE(message_stored(3, 5)); });
  }
}

TEST_F(NavigationTest, RefusedDeletesStayOnTheMessage) {
  // Ursula has message 3 on display at the reading prompt.
  (void)script(user_, {{At::kOptions, "F"}, {At::kStart, "3"}});
  // The Director may delete other users' messages, so these refusals come from the message itself
  // and not from a missing right. Ursula stays on message 3 through both cases, which is what
  // protects it in the second.
  const struct {
    const char* name;
    const char* number;
    const char* refusal;
  } cases[] = {
      {"the description", "0", "M119 "},
      {"a message another user is reading", "3", "M124 "},
  };
  table().message_count[3] = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)script(director_, {{At::kOptions, "F"}, {At::kStart, c.number}});
    const std::string out = type_at(director_, {At::kReading, "D"});
    EXPECT_EQ(out, std::string(c.refusal) + "M61|Reading ");
    EXPECT_EQ(sub_state(director_), 70);
    EXPECT_EQ(table().message_count[3], 5);
    // stored_count() includes the description, hence 6 (0, 1, 2, 3, 5 and 8) beside a
    // message_count of 5.
    in_call(-1, [] { EXPECT_EQ(stored_count(3), 6); });
  }
}

// Another user, the message cap or a purge may delete the message on
// screen; D then reports it gone and deletes nothing else.
TEST_F(NavigationTest, DeleteOfAMessageGoneMeanwhile) {
  (void)script(director_, {{At::kOptions, "F"}, {At::kStart, "5"}});
  // Removed without the Director's channel taking part, so message 5 is still on that screen. The
  // count is lowered by hand to 4 to match, and D must not lower it again.
  in_call(-1, [] { remove_message(3, 5); });
  table().message_count[3] = 4;
  const std::string out = type_at(director_, {At::kReading, "D"});
  EXPECT_EQ(out, "M129|5 M61|Reading ");
  EXPECT_EQ(sub_state(director_), 70);
  EXPECT_EQ(table().message_count[3], 4);
  in_call(-1, [] { EXPECT_EQ(stored_count(3), 5); });  // 0, 1, 2, 3, 8
  // N then goes on from the vanished number.
  EXPECT_THAT(shown_numbers(type_at(director_, {At::kReading, "N"})),
              ElementsAreArray({8}));
}

}  // namespace
}  // namespace quimet::testing
