#include "host/fronts/line_assembler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::fronts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Action = LineAssembler::Action;

struct Typed {
  std::vector<std::string> lines;
  std::string partial;
};

Typed type_into(LineAssembler& assembler, std::string_view bytes) {
  Typed typed;
  for (char byte : bytes) {
    if (assembler.push(static_cast<unsigned char>(byte)) == Action::kLineEnd) {
      typed.lines.push_back(assembler.take_line());
    }
  }
  typed.partial = std::string(assembler.partial());
  return typed;
}

struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  std::string partial;
  std::size_t limit = kDefaultLineLimit;
  Charset charset = Charset::kCp437;
};

using namespace std::string_literals;

const LineCase kLineCases[] = {
    {"CR LF ends a line once", "abc\r\ndef\r\n", {"abc", "def"}, ""},
    {"CR NUL ends a line once", "abc\r\0def\r\0"s, {"abc", "def"}, ""},
    {"lone LF", "abc\ndef\n", {"abc", "def"}, ""},
    {"lone CR", "abc\rdef\r", {"abc", "def"}, ""},
    {"empty lines are delivered", "\r\n\r\0\n"s, {"", "", ""}, ""},
    {"CR CR LF is two lines", "a\r\r\n", {"a", ""}, ""},
    {"LF after CR NUL is a line of its own", "a\r\0\n"s, {"a", ""}, ""},
    {"LF CR is two lines", "a\n\rb\r\n", {"a", "", "b"}, ""},
    {"text after the line end stays partial", "a\r\nbc", {"a"}, "bc"},
    {"backspace erases", "abx\bc\r\n", {"abc"}, ""},
    {"delete erases",
     "abx\x7f"
     "c\r\n",
     {"abc"},
     ""},
    {"erasing past the start is harmless",
     "a\b\b\b\x7f"
     "b\r\n",
     {"b"},
     ""},
    {"arrow key sequence is dropped", "ab\x1b[Ac\x1b[D\r\n", {"abc"}, ""},
    {"sequence with parameters", "a\x1b[1;5Cb\x1b[3~c\r\n", {"abc"}, ""},
    {"keypad and F1 sequences", "a\x1bOPb\x1bOAc\r\n", {"abc"}, ""},
    {"Alt key",
     "a\x1b"
     "xb\r\n",
     {"ab"},
     ""},
    {"ESC ESC [ A", "a\x1b\x1b[Ab\r\n", {"ab"}, ""},
    {"line end inside a sequence ends the line",
     "ab\x1b[12\r\ncd\r\n",
     {"ab", "cd"},
     ""},
    {"backspace inside a sequence erases", "ab\x1b[\bc\r\n", {"ac"}, ""},
    {"other control characters are dropped",
     "a\tb\x01\x07\x0c\x1f"
     "c\0d\r\n"s,
     {"abcd"},
     ""},
    {"CP437 keeps high bytes",
     "a\xe9\x80\x9b\xff"
     "z\r\n",
     {"a\xe9\x80\x9b\xff"
      "z"},
     ""},
    {"Ctrl-U erases the line", "abc\x15xy\r\n", {"xy"}, ""},
    {"Ctrl-W erases the last word and the spaces after it",
     "one two  \x17three\x17\x17\x17x\r\n",
     {"x"},
     ""},
    {"Ctrl-W keeps the words before", "one two\x17\r\n", {"one "}, ""},
    // UTF-8 sessions: what is kept is CP437.
    {"UTF-8 letters become CP437",
     "Caf\xc3\xa9 na\xc3\xaf"
     "ve\r\n",
     {"Caf\x82 na\x8b"
      "ve"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"decomposed accents compose",
     "Cafe\xcc\x81 nai\xcc\x88"
     "ve\r\n",
     {"Caf\x82 na\x8b"
      "ve"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"an accent CP437 cannot compose is a question mark",
     "q\xcc\x81\r\n",
     {"q?"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"characters CP437 lacks",
     "\xe2\x80\x9d"
     "x\xe2\x98\x95\r\n",
     {"?x?"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"box drawing and Greek",
     "\xe2\x95\x94\xcf\x80\r\n",
     {"\xc9\xe3"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"overlong forms are refused",
     "a\xc0\xaf"
     "b\xe0\x80\xaf"
     "c\r\n",
     {"a??b???c"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"surrogates and values past U+10FFFF are refused",
     "\xed\xa0\x80"
     "x\xf4\x90\x80\x80"
     "y\r\n",
     {"???x????y"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"a sequence cut short by a new one",
     "\xc3\xc3\xa9\r\n",
     {"?\x82"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"a sequence cut short by the line end",
     "ab\xe2\x80"
     "\r\n",
     {"ab?"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"stray continuation bytes and FF",
     "\x80\xff"
     "z\r\n",
     {"??z"},
     "",
     kDefaultLineLimit,
     Charset::kUtf8},
    {"the limit counts stored bytes",
     "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\r\n",
     {"\x82\x82\x82"},
     "",
     3,
     Charset::kUtf8},
    {"long line is cut at the limit",
     "abcdefgh\r\nxy\r\n",
     {"abcde", "xy"},
     "",
     5},
    {"erasing after the cut frees room", "abcdefg\b\bXY\r\n", {"abcXY"}, "", 5},
    {"line end after the cut", "abcdefgh\nij", {"abcde"}, "ij", 5},
};

TEST(LineAssemblerTest, AssemblesLines) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    LineAssembler assembler(c.limit);
    assembler.set_charset(c.charset);
    Typed typed = type_into(assembler, c.input);
    EXPECT_EQ(typed.lines, c.lines);
    EXPECT_EQ(typed.partial, c.partial);
  }
}

TEST(LineAssemblerTest, ReportsWhatEachByteDid) {
  LineAssembler assembler(3);
  std::vector<Action> actions;
  for (char byte : "ab\b\x1b[Acd\x7fz\r\n"s) {
    actions.push_back(assembler.push(static_cast<unsigned char>(byte)));
  }
  // a b BS ESC [ A c d DEL z CR LF, with "acd" filling the limit
  EXPECT_THAT(actions,
              ElementsAre(Action::kAppend, Action::kAppend, Action::kErase,
                          Action::kNothing, Action::kNothing, Action::kNothing,
                          Action::kAppend, Action::kAppend, Action::kErase,
                          Action::kAppend, Action::kLineEnd, Action::kNothing));
  EXPECT_EQ(assembler.take_line(), "acz");
}

// What a character-mode terminal is sent for each key: the character in the
// session's set, or how many characters went.
TEST(LineAssemblerTest, EchoesInTheSessionsCharacterSet) {
  LineAssembler assembler;
  assembler.set_charset(Charset::kUtf8);
  std::string echo;
  for (char byte : "e\xcc\x81\xc3\xa9 xy\x17"s) {
    Action action = assembler.push(static_cast<unsigned char>(byte));
    if (action == Action::kAppend) echo += assembler.echo_text();
    if (action == Action::kErase) echo += std::to_string(assembler.erased());
  }
  EXPECT_EQ(echo, "e\xcc\x81\xc3\xa9 xy2");
  EXPECT_EQ(assembler.partial(), "\x82\x82 ");
  assembler.set_charset(Charset::kCp437);
  ASSERT_EQ(assembler.push(0x82), Action::kAppend);
  EXPECT_EQ(assembler.echo_text(), "\x82");
}

// Word wrap as a character-mode front serves it: the echo of each key, the
// wrap's erasures before the line end, the line delivered, then the word
// that moved echoed on the new line.
struct Wrapped {
  std::vector<std::string> lines;
  std::string partial;
  std::string echo;  // what the terminal was sent, line ends as CR LF
};

Wrapped type_wrapping(LineAssembler& assembler, std::string_view bytes) {
  Wrapped typed;
  for (char byte : bytes) {
    switch (assembler.push(static_cast<unsigned char>(byte))) {
      case Action::kNothing:
        break;
      case Action::kAppend:
        typed.echo += assembler.echo_text();
        break;
      case Action::kErase:
        for (std::size_t i = 0; i < assembler.erased(); ++i) {
          typed.echo += "\b \b";
        }
        break;
      case Action::kLineEnd:
        typed.echo += "\r\n";
        typed.lines.push_back(assembler.take_line());
        break;
      case Action::kWrap:
        typed.echo += assembler.wrap_echo();
        typed.echo += "\r\n";
        typed.lines.push_back(assembler.take_line());
        typed.echo += assembler.echo_text();
        break;
    }
  }
  typed.partial = std::string(assembler.partial());
  return typed;
}

// The rows a plain terminal shows for `echo` (one byte a column; backspace
// moves left, CR to the start of the row, LF to the next row), each
// without the blanks at its end.
std::vector<std::string> screen_rows(std::string_view echo) {
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (char c : echo) {
    if (c == '\b') {
      if (column > 0) --column;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

struct WrapCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  std::string partial;
  std::string echo;
  std::size_t width = 10;
  Charset charset = Charset::kCp437;
  std::size_t limit = kDefaultLineLimit;
};

const WrapCase kWrapCases[] = {
    {"the last word moves to the new line",
     "hello worldly",
     {"hello"},
     "worldly",
     "hello worl\b \b\b \b\b \b\b \b\r\nworldly"},
    {"a line that fits is not wrapped",
     "hello worl\r\n",
     {"hello worl"},
     "",
     "hello worl\r\n"},
    {"a word longer than the width is broken at it",
     "abcdefghijkl",
     {"abcdefghij"},
     "kl",
     "abcdefghij\r\nkl"},
    {"a blank at the margin ends the line and is dropped",
     "abcde fghi jk",
     {"abcde fghi"},
     "jk",
     "abcde fghi\r\njk"},
    {"the blanks before the moved word are dropped",
     "ab   cdefgh",
     {"ab"},
     "cdefgh",
     "ab   cdefg\b \b\b \b\b \b\b \b\b \b\r\ncdefgh"},
    {"a word after a blank at the end moves alone",
     "abcdefghi x",
     {"abcdefghi"},
     "x",
     "abcdefghi \r\nx"},
    {"leading blanks are no place to break",
     "   abcdefgX",
     {"   abcdefg"},
     "X",
     "   abcdefg\r\nX"},
    {"lines go on wrapping",
     "one two three four five six",
     {"one two", "three four"},
     "five six",
     ""},
    {"backspace after a wrap erases on the new line only",
     "hello world\b\b\b\b\b\b\bx",
     {"hello"},
     "x",
     "hello worl\b \b\b \b\b \b\b \b\r\nworld\b \b\b \b\b \b\b \b\b \bx"},
    {"Ctrl-U after a wrap erases the new line only",
     "hello world\x15z\r\n",
     {"hello", "z"},
     "",
     "hello worl\b \b\b \b\b \b\b \b\r\nworld\b \b\b \b\b \b\b \b\b \bz\r\n"},
    {"Ctrl-W after a wrap erases the moved word",
     "hello there wo\x17",
     {"hello"},
     "there ",
     ""},
    {"the line end after a wrap ends the new line",
     "hello world\r\n",
     {"hello", "world"},
     "",
     "hello worl\b \b\b \b\b \b\b \b\r\nworld\r\n"},
    {"the limit holds before the width",
     "abcdefgh",
     {},
     "abcde",
     "abcde",
     10,
     Charset::kCp437,
     5},
    {"a width of 0 never wraps",
     "abcdefghijkl\r\n",
     {"abcdefghijkl"},
     "",
     "abcdefghijkl\r\n",
     0},
    {"UTF-8: widths and erasures count characters, not bytes",
     "na\xc3\xafve caf\xc3\xa9",
     {"na\x8bve"},
     "caf\x82",
     "na\xc3\xafve ca\b \b\b \b\r\ncaf\xc3\xa9",
     8,
     Charset::kUtf8},
    {"UTF-8: a combining accent at the margin adds no character",
     "cafe\xcc\x81s",
     {"caf\x82"},
     "s",
     "cafe\xcc\x81\r\ns",
     4,
     Charset::kUtf8},
    {"UTF-8: a refused sequence at the margin shows before the wrap",
     "ab c\xc3"
     "d",
     {"ab"},
     "c?d",
     "ab c?\b \b\b \b\r\nc?d",
     4,
     Charset::kUtf8},
};

TEST(LineAssemblerTest, WrapsTypedLinesAtTheWidth) {
  for (const WrapCase& c : kWrapCases) {
    SCOPED_TRACE(c.name);
    LineAssembler assembler(c.limit);
    assembler.set_charset(c.charset);
    assembler.set_wrap_width(c.width);
    const Wrapped typed = type_wrapping(assembler, c.input);
    EXPECT_EQ(typed.lines, c.lines);
    EXPECT_EQ(typed.partial, c.partial);
    if (!c.echo.empty()) {
      EXPECT_EQ(typed.echo, c.echo);
    }
    for (const std::string& line : typed.lines) {
      if (c.width > 0) {
        EXPECT_LE(line.size(), c.width) << line;
      }
    }
    if (c.charset == Charset::kCp437) {
      // What the caller sees is what the board gets.
      std::vector<std::string> shown = typed.lines;
      shown.push_back(typed.partial);
      for (std::string& line : shown)
        line.erase(line.find_last_not_of(' ') + 1);
      EXPECT_EQ(screen_rows(typed.echo), shown);
    }
  }
}

// A sequence cut short by an erase key: its '?' goes with the erasure and
// was never shown, so the screen is told to erase only what it showed.
TEST(LineAssemblerTest, AnEraseAfterARefusedSequenceErasesWhatWasShown) {
  const struct {
    std::string keys;
    Action last;
    std::size_t erased;
    std::string partial;
  } cases[] = {
      {"ab\xc3\b", Action::kNothing, 0, "ab"},
      {"ab\xc3\x15", Action::kErase, 2, ""},
      {"ab c\xc3\x17", Action::kErase, 1, "ab "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    LineAssembler assembler;
    assembler.set_charset(Charset::kUtf8);
    Action last = Action::kNothing;
    for (char byte : c.keys)
      last = assembler.push(static_cast<unsigned char>(byte));
    EXPECT_EQ(last, c.last);
    if (last == Action::kErase) {
      EXPECT_EQ(assembler.erased(), c.erased);
    }
    EXPECT_EQ(assembler.partial(), c.partial);
  }
}

TEST(LineAssemblerTest, FloodWithoutLineEndStaysWithinTheLimit) {
  LineAssembler assembler;
  std::size_t appended = 0;
  for (int i = 0; i < (1 << 20); ++i) {
    if (assembler.push('x') == Action::kAppend) ++appended;
    ASSERT_LE(assembler.partial().size(), kDefaultLineLimit);
  }
  EXPECT_EQ(appended, kDefaultLineLimit);
  ASSERT_EQ(assembler.push('\r'), Action::kLineEnd);
  EXPECT_EQ(assembler.take_line(), std::string(kDefaultLineLimit, 'x'));
  EXPECT_THAT(assembler.partial(), IsEmpty());
}

TEST(LineAssemblerTest, LimitIsClampedAndCutsThePartialLine) {
  LineAssembler assembler;
  type_into(assembler, "abcdefgh");
  assembler.set_limit(3);
  EXPECT_EQ(assembler.partial(), "abc");
  assembler.set_limit(0);
  EXPECT_EQ(assembler.limit(), 1u);
  EXPECT_EQ(assembler.partial(), "a");
  assembler.set_limit(kMaxLineLimit + 1);
  EXPECT_EQ(assembler.limit(), kMaxLineLimit);
}

TEST(LineAssemblerTest, TelnetEraseCommands) {
  LineAssembler assembler;
  type_into(assembler, "abc");
  EXPECT_EQ(assembler.erase_character(), Action::kErase);
  EXPECT_EQ(assembler.partial(), "ab");
  EXPECT_EQ(assembler.erase_line(), 2u);
  EXPECT_EQ(assembler.erase_character(), Action::kNothing);
  EXPECT_THAT(type_into(assembler, "d\r\n").lines, ElementsAre("d"));
}

}  // namespace
}  // namespace quillmere::fronts
