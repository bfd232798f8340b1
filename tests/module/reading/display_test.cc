// The message display, byte for byte: the four header lines with their
// pieces, the colour escapes, the conversion of caret-bracket sequences,
// the raised last_read and the carriage return sent after the output.
#include "module/reading/display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "module/frame/output.h"
#include "module/prompts/prompts.h"
#include "tests/module/reading/reading_fixture.h"

namespace quimet::testing {
namespace {

// Colour options 10 and 11 of the fixture file are 10 and 11.
constexpr char kHeaderEscape[] = "\x1b[1;32m";
// Settings 8 to 15 are the bright forms of 0 to 7: 11 is 8 + 3, which gives intensity 1 and colour
// 30 + 3. The header's 10 gives 32 in the same way.
constexpr char kTextEscape[] = "\x1b[1;33m";

// The display of message `m` of sub-board 3 as it must be sent, with the
// given third and fourth header lines.
std::string expected_display(const std::string& number_piece,
                             const std::string& subject_line,
                             const std::string& author_line,
                             const std::string& text, bool form_feed = true) {
  // Lines end in a bare carriage return, and one also leads the display, before the form feed. The
  // header colour starts after the blank, the text colour right before the text.
  return std::string("\r") + (form_feed ? "\f" : "") + " " + kHeaderEscape +
         "#: " + number_piece + "  S3/Games\r" + "    03/14/26  10:05\r" +
         subject_line + author_line + kTextEscape + text + "\r";
}

// Adds a helper that stores a message, shows it and returns the bytes sent. display_message is not
// told which message to show: it uses the one take_message made the channel's own, so the take
// must succeed first.
class DisplayTest : public ReadingTest {
 protected:
  // Shows `m` (taken as the channel's message) to the user at `channel`.
  std::string display(int channel, const StoredMessage& m,
                      int16_t clear_screen = 1) {
    store({m});
    return run(channel, "", [&] {
      ASSERT_EQ(take_message(find_message(m.number)), 1);
      display_message(clear_screen);
    });
  }
};

TEST_F(DisplayTest, HeaderPiecesByteForByte) {
  StoredMessage anonymous;
  anonymous.from = "Anonymous";
  anonymous.real_author = "Ursula";
  // The shown name and the real one are stored apart. A Director or sysop sees both, as Anonymous
  // (Ursula), an ordinary reader just the first.
  anonymous.message_flags = kAnonymous;
  StoredMessage reply;
  reply.reply_to = 2;
  reply.reply_count = 3;
  StoredMessage negative;
  negative.reply_count = -1;
  StoredMessage copied;
  copied.note = "Copied by Simon from S5";
  StoredMessage percent;
  // Used as a format string, this text would ask for arguments that do not exist; it has to pass
  // through as data.
  percent.text = "100%s %d done";

  const struct {
    const char* name;
    StoredMessage message;
    int reader;  // 0 ordinary, 1 Director, 2 sysop
    std::string expected;
  } cases[] = {
      {"plain", StoredMessage{}, 0,
       expected_display("1", "Re: Subject\r", "Fm: Writer to All users\r",
                        "Hello")},
      {"reply with three replies", reply, 0,
       expected_display("1 (3)", "Re: (Reply to #2) Subject\r",
                        "Fm: Writer to All users\r", "Hello")},
      {"negative reply count shows nothing", negative, 0,
       expected_display("1", "Re: Subject\r", "Fm: Writer to All users\r",
                        "Hello")},
      {"copied message's note", copied, 0,
       expected_display("1", "Re: Subject (Copied by Simon from S5)\r",
                        "Fm: Writer to All users\r", "Hello")},
      {"anonymous, ordinary reader", anonymous, 0,
       expected_display("1", "Re: Subject\r", "Fm: Anonymous to All users\r",
                        "Hello")},
      {"anonymous, Director", anonymous, 1,
       expected_display("1", "Re: Subject\r",
                        "Fm: Anonymous (Ursula) to All users\r", "Hello")},
      {"anonymous, sysop", anonymous, 2,
       expected_display("1", "Re: Subject\r",
                        "Fm: Anonymous (Ursula) to All users\r", "Hello")},
      {"percent signs in the text print as typed", percent, 0,
       expected_display("1", "Re: Subject\r", "Fm: Writer to All users\r",
                        "100%s %d done")},
  };
  int16_t number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredMessage m = c.message;
    m.number = ++number;
    std::string expected = c.expected;
    // Stored messages stay in the sub-board from case to case, so each gets a fresh number, 1 to
    // 8, and the expected string follows. The offset 3 skips "#: " to reach the digit: in the
    // second case "1 (3)" becomes "2 (3)", while "(Reply to #2)" is not matched.
    expected.replace(expected.find("#: 1") + 3, 1, std::to_string(number));
    const int channel = c.reader == 2   ? sysop_
                        : c.reader == 1 ? director_
                                        : user_;
    EXPECT_EQ(display(channel, m), expected);
  }
}

TEST_F(DisplayTest, WithoutClearScreenNoFormFeed) {
  StoredMessage m;
  // Even with no text the text colour is sent, and the closing carriage return follows it
  // directly.
  m.text = "";
  EXPECT_EQ(display(user_, m, 0),
            expected_display("1", "Re: Subject\r", "Fm: Writer to All users\r",
                             "", false));
}

// The new mark is the larger of the old one and the number shown: 2 rises to 4 on showing 4, while
// 9 stays 9. Entry 5 belongs to another sub-board and must keep its 0.
TEST_F(DisplayTest, TheMarkRisesButNeverFalls) {
  store({{.number = 0}, {.number = 4}, {.number = 9}});
  const struct {
    const char* name;
    int32_t before;
    int32_t shown;
    int32_t after;
  } cases[] = {
      {"above the mark", 2, 4, 4},
      {"below the mark", 9, 4, 9},
      {"the description", 0, 0, 0},
      {"equal", 9, 9, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    with_area(user_, [&](ChannelArea& a) {
      a.user_record.last_read[3] = c.before;
      ASSERT_EQ(take_message(find_message(c.shown)), 1);
      display_message(1);
      EXPECT_EQ(a.user_record.last_read[3], c.after);
      EXPECT_EQ(a.user_record.last_read[5], 0);
    });
  }
}

// The closing carriage return is sent after the prepared output, so the display must empty the
// buffer first or the return would overtake the text. With nothing left behind, "after" lands
// behind "Hello" and its carriage return.
TEST_F(DisplayTest, OutputIsSentBeforeTheCarriageReturnAndWhatFollows) {
  store({{.number = 1}});
  const std::string out = run(user_, "", [] {
    print_text("before");
    ASSERT_EQ(take_message(find_message(1)), 1);
    display_message(0);
    EXPECT_TRUE(host::output_buffer().empty()) << "the display sends";
    print_text("after");
  });
  EXPECT_THAT(out, ::testing::StartsWith("before\r "));
  EXPECT_THAT(out, ::testing::EndsWith("Hello\rafter"));
}

// Builds its own harness because the options are read from the message file given to it. Header
// option 3 is below 8 and gives 0;33; text option 12 is 8 + 4 and gives 1;34.
TEST(DisplayColours, OptionsTenAndElevenGiveTheEscapes) {
  FixtureMessages messages;
  messages.options = {{10, "3"}, {11, "12"}};
  Harness h(fixture_options(messages));
  const int channel = h.log_on("Ursula");
  create_board(3, "Games");
  in_call(-1, [] { (void)store_message({}); });
  in_call(channel, [] {
    area().current_board = 3;
    ASSERT_EQ(take_message(find_message(1)), 1);
    display_message(0);
  });
  EXPECT_EQ(h.take_output(channel),
            "\r \x1b[0;33m#: 1  S3/Games\r    03/14/26  10:05\rRe: Subject\r"
            "Fm: Writer to All users\r\x1b[1;34mHello\r");
}

// Sets the two colour variables directly instead of going through the options. The values include
// both ends of the dark range, 0 and 7, and of the bright range, 8 and 15, where intensity changes
// from 0 to 1.
TEST_F(DisplayTest, EveryColourSettingHasItsEscape) {
  store({{.number = 1}});
  const struct {
    int16_t value;
    const char* escape;
  } cases[] = {{0, "\x1b[0;30m"}, {3, "\x1b[0;33m"},  {7, "\x1b[0;37m"},
               {8, "\x1b[1;30m"}, {11, "\x1b[1;33m"}, {12, "\x1b[1;34m"},
               {15, "\x1b[1;37m"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    header_colour = c.value;
    text_colour = c.value;
    const std::string out = run(user_, "", [] {
      ASSERT_EQ(take_message(find_message(1)), 1);
      display_message(0);
    });
    EXPECT_EQ(out, std::string("\r ") + c.escape + "#: 1  S3/Games\r" +
                       "    03/14/26  10:05\rRe: Subject\r" +
                       "Fm: Writer to All users\r" + c.escape + "Hello\r");
  }
}

struct EscapeCase {
  const char* name;
  int16_t flags;
  const char* text;
  const char* shown;
};

// A converted pair has its caret replaced by ESC and keeps one bracket. kColourCodes accepts
// sequences ending in m; kScreenCodes also accepts the cursor letters A, B, C, D, H, s and u, in
// that case, but not J. A doubled bracket is reduced to one even if the sequence is then refused:
// with kColourCodes "^[[5A" becomes "^[5A" and stays visible. With no final letter the pair is
// left as typed.
const EscapeCase kEscapeCases[] = {
    {"both flags off", 0, "a^[[1;31mb^[5A", "a^[[1;31mb^[5A"},
    {"colour: attribute", kColourCodes, "^[1;31mred", "\x1b[1;31mred"},
    {"colour: doubled bracket", kColourCodes, "^[[1;31mred", "\x1b[1;31mred"},
    {"colour: cursor stays", kColourCodes, "^[5A", "^[5A"},
    {"colour: doubled cursor loses a bracket", kColourCodes, "^[[5A", "^[5A"},
    {"screen: cursor up", kScreenCodes, "^[5A", "\x1b[5A"},
    {"screen: attribute", kScreenCodes, "^[0m", "\x1b[0m"},
    {"screen: every cursor letter", kScreenCodes, "^[1B^[2C^[3D^[4;5H^[s^[u",
     "\x1b[1B\x1b[2C\x1b[3D\x1b[4;5H\x1b[s\x1b[u"},
    {"screen: clearing is refused", kScreenCodes, "^[2J", "^[2J"},
    {"screen: doubled clearing loses a bracket", kScreenCodes, "^[[2J", "^[2J"},
    {"screen: letters in the wrong case", kScreenCodes, "^[5a^[S", "^[5a^[S"},
    {"a pair at the very end", kColourCodes | kScreenCodes, "end^[", "end^["},
    {"a pair with no letter after it", kColourCodes, "x^[12;", "x^[12;"},
    {"a lone caret or bracket", kColourCodes, "^ [ ^x [m", "^ [ ^x [m"},
};

// Being parameterised, it runs each row as a separate test with a fresh fixture, so flags set for
// one row do not reach the next.
class EscapeTest : public DisplayTest,
                   public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, TextAsShown) {
  const EscapeCase& c = GetParam();
  table().flags[3] = c.flags;
  StoredMessage m;
  m.text = c.text;
  EXPECT_EQ(display(user_, m),
            expected_display("1", "Re: Subject\r", "Fm: Writer to All users\r",
                             c.shown));
}

// The case name with every character a test name may not hold as '_'.
std::string escape_case_name(
    const ::testing::TestParamInfo<EscapeCase>& param) {
  // "colour: attribute" becomes "colour__attribute". Test names must be unique within the suite,
  // so two rows may not differ in punctuation alone. The cast keeps a negative char from reaching
  // isalnum, where it would be undefined.
  std::string name;
  for (const char* p = param.param.name; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapeTest, ::testing::ValuesIn(kEscapeCases),
                         escape_case_name);

// The header is converted along with the text, so the sub-board's flags also decide what a subject
// line can do to the screen.
TEST_F(DisplayTest, TheSubjectIsConvertedToo) {
  table().flags[3] = kColourCodes;
  StoredMessage m;
  m.subject = "^[1mBold";
  EXPECT_EQ(display(user_, m),
            expected_display("1", "Re: \x1b[1mBold\r",
                             "Fm: Writer to All users\r", "Hello"));
}

// A prompt's captured default reply leaves a NUL in the prepared output; a
// message shown after it in the same line is converted all the same.
TEST(ConvertEscapes, GoesOnPastACapturedDefaultReply) {
  FixtureMessages messages;
  messages.endings = {{123, "N"}};
  Harness h(fixture_options(messages));
  const int channel = h.log_on("Ursula");
  create_board(3, "Games");
  table().flags[3] = kColourCodes;
  in_call(channel, [] {
    area().current_board = 3;
    // One sequence stands before the NUL that show_prompt leaves in place of the N, and one behind
    // it. A conversion that stopped at the NUL would send "^[[0m" unconverted. The last pair has
    // nothing after it and stays as typed.
    print_text("^[1ma");
    show_prompt(kDeleteWhichPrompt);
    print_text("^[[0mb^[");
    convert_escapes();
  });
  EXPECT_EQ(h.take_output(channel), "\x1b[1maM123\x1b[0mb^[");
}

}  // namespace
}  // namespace quimet::testing
