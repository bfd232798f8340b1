// The input line, its words and the word readers, as a module uses them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/channel.h"
#include "host/core/host.h"
#include "module/host/host.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

using ::testing::ElementsAre;

// Feeds typed lines to one channel and checks how they are split into words and read back one word
// at a time. The constructor opens a channel and makes it current, because the host functions take
// no channel argument and work on the current one. A test then stores text with Line, calls
// parse_input and consumes words through the readers, which share one position in the line.
// Several tests change the line or its word table by hand between parses, as a module may. The
// last test checks clean_line without a harness.
class InputTest : public ::testing::Test {
 protected:
  InputTest() : h_({.channels = 2, .load_module = false}) {
    channel_ = h_.open_channel();
    host::current_channel() = static_cast<int16_t>(channel_);
  }

  // The host storing a typed line, as it does before calling the module.
  void Line(std::string_view text) {
    h_.host().channel(channel_)->input.store(core::clean_line(text, 255));
  }

  std::vector<std::string> Words() {
    std::vector<std::string> words;
    for (int i = 0; i < host::input_word_count(); ++i) {
      // Each word is built from its start and end pointers, the end being one past the last
      // character, so wrong bounds show up as wrong text.
      words.emplace_back(host::input_word_starts()[i],
                         host::input_word_ends()[i]);
    }
    return words;
  }

  Harness h_;
  int channel_ = -1;
};

TEST_F(InputTest, ParseSplitsAtBlanks) {
  struct Case {
    const char* name;
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"empty", "", {}},
      {"only blanks", "   ", {}},
      {"one word", "r", {"r"}},
      {"blanks around", "  r  ", {"r"}},
      {"several words", "r n 12", {"r", "n", "12"}},
      {"runs of blanks", "a   b", {"a", "b"}},
      {"punctuation stays in words", "?help x,y", {"?help", "x,y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line(c.line);
    host::parse_input();
    EXPECT_EQ(Words(), c.words);
    // The length covers the line as typed, blanks included: "  r  " has length 5 but one word.
    EXPECT_EQ(host::input_length(), static_cast<int>(std::strlen(c.line)));
    // A newly stored line puts the position back to word 0, even though all cases use the same
    // channel.
    EXPECT_EQ(host::next_word(), 0);
    EXPECT_EQ(host::end_of_commands(), c.words.empty() ? 1 : 0);
  }
}

// Parsing an unchanged line again must not rewind it. After R is read from "r n 5", the second
// parse leaves the position at word 1, so the next read gives N and not R again.
TEST_F(InputTest, ConsumedWordsStayConsumedAcrossParses) {
  Line("r n 5");
  host::parse_input();
  EXPECT_EQ(host::next_command_char(), 'R');
  host::parse_input();
  EXPECT_EQ(host::next_word(), 1);
  EXPECT_EQ(host::next_command_char(), 'N');
  host::parse_input();
  EXPECT_EQ(host::next_command_int(), 5);
  EXPECT_EQ(host::end_of_commands(), 1);
  host::parse_input();
  EXPECT_EQ(host::end_of_commands(), 1);
  EXPECT_EQ(host::next_command_char(), '\0');
}

TEST_F(InputTest, EditingALetterInPlaceKeepsThePosition) {
  Line("d bob smith");
  host::parse_input();
  host::next_command_char();
  // The position is 1 after "d" was read, so this changes the b of "bob". Length and word bounds
  // stay as they were, and the parse that follows must not take this for a new line.
  host::input_word_starts()[host::next_word()][0] = 'B';
  host::parse_input();
  EXPECT_STREQ(host::rest_of_input(), "Bob smith");
}

TEST_F(InputTest, ReplacedEmptyLineIsReadFromItsFirstWord) {
  Line("");
  host::parse_input();
  ASSERT_EQ(host::input_word_count(), 0);
  // What a module does to answer an empty line with a default reply.
  char* line = host::input_line();
  line[0] = 'N';
  line[1] = '\0';
  // The word bounds, the count and the length are all set to agree with the new one-letter text
  // before the line is parsed again.
  host::input_word_starts()[0] = line;
  host::input_word_ends()[0] = line + 1;
  host::input_word_count() = 1;
  host::input_length() = 1;
  host::parse_input();
  EXPECT_EQ(host::end_of_commands(), 0);
  EXPECT_EQ(host::next_command_char(), 'N');
  EXPECT_EQ(host::end_of_commands(), 1);
}

// Both words of "a b" are consumed, which leaves the position at 2. The new line has a single
// word, so unless the parse goes back to word 0 the X could never be read.
TEST_F(InputTest, ReplacedLineAfterConsumedWordsStartsAgain) {
  Line("a b");
  host::parse_input();
  host::next_command_char();
  host::next_command_char();
  char* line = host::input_line();
  std::strcpy(line, "xyz");
  host::input_length() = 3;
  host::input_word_starts()[0] = line;
  host::input_word_ends()[0] = line + 3;
  host::input_word_count() = 1;
  host::parse_input();
  EXPECT_EQ(host::input_word_count(), 1);
  EXPECT_EQ(host::next_command_char(), 'X');
}

// Reading stops at the first character that is no digit, so "12abc" gives 12. A value outside the
// result type gives 0 and is not clamped: "32768" is 0 as a 16-bit number but 32768 as a 32-bit
// one.
TEST_F(InputTest, NumbersAreReadAtoiStyleAndZeroWhenTheyDoNotFit) {
  struct Case {
    const char* word;
    int16_t as_int;
    int32_t as_long;
  } cases[] = {
      {"0", 0, 0},
      {"42", 42, 42},
      {"-17", -17, -17},
      {"+8", 8, 8},
      {"12abc", 12, 12},
      {"abc", 0, 0},
      {"-", 0, 0},
      {"--5", 0, 0},
      {"32767", 32767, 32767},
      {"32768", 0, 32768},
      {"-32768", -32768, -32768},
      {"-32769", 0, -32769},
      {"2147483647", 0, 2147483647},
      {"2147483648", 0, 0},
      {"-2147483648", 0, INT32_MIN},
      {"-2147483649", 0, 0},
      {"99999999999999999999999", 0, 0},
      {"000000000000000000000012", 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The word is stored twice because each reader consumes one: the first copy is read as int,
    // the second as long.
    Line(std::string(c.word) + " " + c.word);
    host::parse_input();
    EXPECT_EQ(host::next_command_int(), c.as_int);
    EXPECT_EQ(host::next_command_long(), c.as_long);
  }
  Line("");
  host::parse_input();
  // With no word left the readers return 0, the same as for a typed "0"; end_of_commands tells the
  // two apart.
  EXPECT_EQ(host::next_command_int(), 0);
  EXPECT_EQ(host::next_command_long(), 0);
}

TEST_F(InputTest, YesNoAndCommandCharacters) {
  Line("yes No maybe q 7");
  host::parse_input();
  EXPECT_EQ(host::next_yes_no(), 'Y');
  EXPECT_EQ(host::next_yes_no(), 'N');
  // The reader returns the upper-case first letter of whatever was typed, so a caller must be
  // ready for answers other than Y, N and the NUL of an exhausted line.
  EXPECT_EQ(host::next_yes_no(), 'M');
  EXPECT_EQ(host::next_command_char(), 'Q');
  EXPECT_EQ(host::next_command_char(), '7');
  EXPECT_EQ(host::next_yes_no(), '\0');
}

TEST_F(InputTest, RestOfInputKeepsBlanksAsTypedAndConsumesAll) {
  Line("t  Bob   the  builder  ");
  host::parse_input();
  host::next_command_char();
  const char* rest = host::rest_of_input();
  // The text starts at the next unread word. Runs of blanks inside it stay, while the two at the
  // end are dropped.
  EXPECT_STREQ(rest, "Bob   the  builder");
  EXPECT_EQ(host::end_of_commands(), 1);
  EXPECT_STREQ(host::rest_of_input(), "");
  // The first text is still intact after the second call.
  EXPECT_STREQ(rest, "Bob   the  builder");
}

// One-letter words with single blanks between them pack the most words into a line: 5 characters
// hold "a a b", which is 3 words. The word table must have room for that many.
TEST_F(InputTest, LongestLineHasRoomForEveryWord) {
  std::string line;
  while (line.size() + 2 <= host::kInputLineMax) line += "a ";
  line += "b";
  // This holds only for an odd maximum, since pairs of two characters plus the final letter always
  // give an odd length.
  ASSERT_EQ(line.size(), static_cast<std::size_t>(host::kInputLineMax));
  Line(line);
  host::parse_input();
  EXPECT_EQ(host::input_word_count(), host::kInputWordsMax);
  // The string is built from the start pointer alone, so the last word must also end in a NUL at
  // the very end of a full line.
  EXPECT_EQ(std::string(host::input_word_starts()[host::kInputWordsMax - 1]),
            "b");
}

TEST(CleanLineTest, RemovesControlCharactersThenCutsAtTheLimit) {
  struct Case {
    const char* name;
    std::string raw;
    int limit;
    std::string expected;
  } cases[] = {
      {"plain", "hello", 127, "hello"},
      {"escape and bell", "a\x1b[1mb\x07", 127, "a[1mb"},
      {"tab and delete", "a\tb\x7f", 127, "ab"},
      {"NUL inside", std::string("a\0b", 3), 127, "ab"},
      {"cut", "abcdefgh", 5, "abcde"},
      {"controls do not count",
       "\x01\x02"
       "abc",
       3, "abc"},
      {"limit above the line maximum", std::string(400, 'x'), 1000,
       std::string(host::kInputLineMax, 'x')},
      {"high bytes stay", "caf\xc3\xa9", 127, "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Control characters go before the cut is made: with limit 3, "\x01\x02abc" still yields
    // "abc", where cutting first would leave "a". Only the escape byte itself is removed, so the
    // printable "[1m" after it remains.
    EXPECT_EQ(core::clean_line(c.raw, c.limit), c.expected);
  }
}

}  // namespace
}  // namespace quillmere::testing
