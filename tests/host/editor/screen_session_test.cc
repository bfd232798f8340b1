// The full-screen editor: keys in, the text handed over and the screen it
// draws, read back through a small model of an ANSI terminal that applies
// the sequences the editor sends.
#include "host/editor/screen_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/editor/key_decoder.h"

namespace quillmere::editor {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// An ANSI terminal of a fixed size: printable characters at the cursor
// (which then moves right, staying in the last column), CR as a line
// end, backspace, BEL counted, CUP
// (ESC [ r ; c H), ED 2 (ESC [ 2 J), EL (ESC [ K), SGR ignored. Any other
// byte or sequence fails the test, so the editor sends nothing else.
class ScreenModel {
 public:
  ScreenModel(int columns, int rows)
      : columns_(columns),
        rows_(rows),
        cells_(static_cast<std::size_t>(rows), std::string(columns, ' ')) {}

  void apply(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1b') {
        // sequence() returns the index of the final byte, and the loop's own increment then steps
        // past it.
        i = sequence(bytes, i);
      } else if (c == '\r') {  // a prepared line end: CR LF
        column_ = 0;
        // The model does not scroll: a line end on the last row stays there, so later text would
        // overwrite that row.
        row_ = std::min(row_ + 1, rows_ - 1);
      } else if (c == '\b') {
        column_ = std::max(column_ - 1, 0);
      } else if (c == '\a') {
        ++bells_;
      } else if (c >= 0x20 && c < 0x7f) {
        cells_[static_cast<std::size_t>(row_)]
              [static_cast<std::size_t>(column_)] = c;
        column_ = std::min(column_ + 1, columns_ - 1);
      } else {
        ADD_FAILURE() << "unexpected byte " << static_cast<int>(c);
      }
    }
  }

  // Row r (1-based) without trailing blanks.
  std::string row(int r) const {
    std::string line = cells_[static_cast<std::size_t>(r - 1)];
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased and the result is empty.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
  int cursor_row() const { return row_ + 1; }
  int cursor_column() const { return column_ + 1; }
  int bells() const { return bells_; }

 private:
  // Takes the index of the ESC and returns that of the last byte used. For ESC [ 5 ; 1 0 H at
  // index 0, the scan stops on H at index 6 and the parameters are "5;10".
  std::size_t sequence(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      ADD_FAILURE() << "not a control sequence";
      return at;
    }
    std::size_t end = at + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) {
      ++end;
    }
    const std::string parameters(bytes.substr(at + 2, end - at - 2));
    // A sequence cut off by the end of the bytes gets '?', which matches no branch below and so
    // fails the test. Each call of apply() must therefore receive whole sequences.
    const char final_byte = end < bytes.size() ? bytes[end] : '?';
    if (final_byte == 'H') {
      // ESC [ H without parameters means the top left corner, and a parameter that sscanf does not
      // find keeps its 1.
      int r = 1;
      int c = 1;
      if (!parameters.empty()) {
        (void)std::sscanf(parameters.c_str(), "%d;%d", &r, &c);
      }
      // Positions outside the screen are pulled to its edge before the change to counting from 0:
      // row 99 of 6 becomes row_ 5.
      row_ = std::clamp(r, 1, rows_) - 1;
      column_ = std::clamp(c, 1, columns_) - 1;
    } else if (final_byte == 'J' && parameters == "2") {
      for (auto& line : cells_) line.assign(columns_, ' ');
    } else if (final_byte == 'K' && parameters.empty()) {
      auto& line = cells_[static_cast<std::size_t>(row_)];
      // Exactly as many blanks go in as cells come out, so the row keeps its width and the
      // indexing in apply() stays in range. From column_ 5 of 30, 25 cells are blanked.
      line.replace(static_cast<std::size_t>(column_), std::string::npos,
                   line.size() - static_cast<std::size_t>(column_), ' ');
    } else if (final_byte != 'm') {
      ADD_FAILURE() << "unexpected sequence ESC [" << parameters << final_byte;
    }
    return end;
  }

  int columns_;
  int rows_;
  std::vector<std::string> cells_;
  // Counted from 0 and kept inside the screen by every move; the accessors add 1 to match the
  // terminal's numbering.
  int row_ = 0;
  int column_ = 0;
  int bells_ = 0;
};

// The editor on a screen: bytes typed go through the key decoder, as the
// channel's keys do.
struct Fixture {
  // The session and the model get the same size, and the opening output is applied at once, so a
  // test finds the first screen already drawn.
  explicit Fixture(EditorStart start, int columns = 30, int rows = 6)
      : session(std::move(start), columns, rows), screen(columns, rows) {
    std::string out;
    session.open(out);
    screen.apply(out);
  }

  // Returns the outcome of the last key only, or kEditing when the bytes completed no key. The
  // decoder outlives the call, so a sequence begun in one call can end in the next.
  EditOutcome type(std::string_view bytes) {
    EditOutcome outcome = EditOutcome::kEditing;
    for (const char byte : bytes) {
      std::optional<Key> key = decoder.push(static_cast<unsigned char>(byte));
      for (; key; key = decoder.pending()) {
        std::string out;
        outcome = session.take_key(*key, out);
        screen.apply(out);
      }
    }
    return outcome;
  }

  ScreenSession session;
  ScreenModel screen;
  KeyDecoder decoder;
};

EditorStart text_only(int longest, std::string text = "") {
  EditorStart start;
  start.longest_text = longest;
  start.text = std::move(text);
  return start;
}

constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kRight = "\x1b[C";
constexpr std::string_view kLeft = "\x1b[D";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kEnd = "\x1b[F";
constexpr std::string_view kDelete = "\x1b[3~";
constexpr char kCtrlC = 0x03;
constexpr char kCtrlY = 0x19;
constexpr char kCtrlZ = 0x1a;

// The result owns its bytes, so temporary strings may be passed as parts: they live until the end
// of the full expression that contains the call.
std::string keys(std::initializer_list<std::string_view> parts) {
  std::string all;
  for (auto part : parts) all += part;
  return all;
}

// An abandoned session still gives its text, and the lines /S and /A are not part of it. The
// command is matched without regard to case or to spaces around it, as "  /s " shows.
TEST(ScreenSessionText, HandsOverWhatTheLineEditorWould) {
  const struct {
    const char* name;
    std::string start;
    std::string typed;
    EditOutcome outcome;
    std::string text;
  } cases[] = {
      {"lines end in carriage returns", "", "one\rtwo\r\x1a",
       EditOutcome::kSaved, "one\rtwo\r"},
      {"the last line gets its end too", "", "one\rtwo\x1a",
       EditOutcome::kSaved, "one\rtwo\r"},
      {"/S alone on a line saves", "", "one\r  /s \r", EditOutcome::kSaved,
       "one\r"},
      {"/A alone on a line abandons", "", "draft\r/A\r",
       EditOutcome::kAbandoned, "draft\r"},
      {"Ctrl-C abandons", "", "draft\x03", EditOutcome::kAbandoned, "draft\r"},
      {"Esc then A abandons", "",
       "draft\x1b"
       "A",
       EditOutcome::kAbandoned, "draft\r"},
      {"Esc then another key goes on", "", "ab\x1bx\x1a", EditOutcome::kSaved,
       "abx\r"},
      {"an empty text stays empty", "", "\r\r\x1a", EditOutcome::kSaved, ""},
      {"the starting text is kept", "first\rsecond\r", "\x1a",
       EditOutcome::kSaved, "first\rsecond\r"},
      {"a starting text without a final end gets one", "first", "\x1a",
       EditOutcome::kSaved, "first\r"},
      {"/S inside a line is text", "", "a /S b\x1a", EditOutcome::kSaved,
       "a /S b\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(text_only(1000, c.start));
    EXPECT_EQ(f.type(c.typed), c.outcome);
    EXPECT_EQ(f.session.text(), c.text);
  }
}

TEST(ScreenSessionText, CursorKeysInsertAndDelete) {
  const struct {
    const char* name;
    std::string typed;
    std::string text;
  } cases[] = {
      {"insert in the middle", keys({"helo", kLeft, "l"}), "hello\r"},
      {"Home and End", keys({"bc", kHome, "a", kEnd, "d"}), "abcd\r"},
      {"Backspace removes before the cursor", keys({"abc", kLeft, "\x7f"}),
       "ac\r"},
      {"Delete removes at the cursor", keys({"abc", kHome, kDelete}), "bc\r"},
      {"Enter splits the line", keys({"onetwo", kLeft, kLeft, kLeft, "\r"}),
       "one\rtwo\r"},
      {"Backspace at a line's start joins it up",
       keys({"one\rtwo", kHome, "\b"}), "onetwo\r"},
      {"Delete at a line's end joins the next",
       keys({"one\rtwo", kUp, kEnd, kDelete}), "onetwo\r"},
      {"Up and Down keep the column within the line",
       keys({"abcdef\rxy", kUp, kEnd, kDown, "!"}), "abcdef\rxy!\r"},
      {"Right at a line's end goes to the next line",
       keys({"ab\rcd", kUp, kEnd, kRight, "-"}), "ab\r-cd\r"},
      {"Ctrl-Y deletes the cursor's line",
       keys({"one\rtwo\rthree", kUp, "\x19"}), "one\rthree\r"},
      {"Ctrl-Y on the only line empties it", keys({"gone\x19kept"}), "kept\r"},
      {"ESC O arrows too", keys({"ab", "\x1bOD", "x"}), "axb\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(text_only(1000));
    (void)f.type(c.typed);
    // Ctrl-Z goes in its own call, so the outcome checked is that of the save, and the rows hold
    // editing keys alone.
    EXPECT_EQ(f.type(std::string(1, kCtrlZ)), EditOutcome::kSaved);
    EXPECT_EQ(f.session.text(), c.text);
  }
}

TEST(ScreenSessionWrap, AWordTypedPastTheMarginMovesToANewLine) {
  // 30 columns: lines of at most 29.
  Fixture f(text_only(1000));
  (void)f.type("the quick brown fox jumps over the lazy dog");
  // With " over" the first line would be 25 + 5 = 30 characters, one past the limit, so the whole
  // word moves down and the space at the break is dropped.
  EXPECT_EQ(f.screen.row(1), "the quick brown fox jumps");
  EXPECT_EQ(f.screen.row(2), "over the lazy dog");
  EXPECT_EQ(f.screen.cursor_row(), 2);
  EXPECT_EQ(f.screen.cursor_column(), 18);
  // A word longer than the margin is split where the margin falls.
  (void)f.type(keys({"\r", std::string(35, 'x')}));
  EXPECT_EQ(f.screen.row(3), std::string(29, 'x'));
  EXPECT_EQ(f.screen.row(4), std::string(6, 'x'));
  (void)f.type(std::string(1, kCtrlZ));
  // A wrapped line is a real line: the text handed over has a CR at each break.
  EXPECT_EQ(f.session.text(), "the quick brown fox jumps\rover the lazy dog\r" +
                                  std::string(29, 'x') + "\r" +
                                  std::string(6, 'x') + "\r");
}

TEST(ScreenSessionWrap, JoiningTooLongALineWrapsIt) {
  // The joined line would be 24 + 9 = 33 characters. The break falls at the last space that fits,
  // after the 28 characters ending in "eeeeffff".
  Fixture f(text_only(1000, "aaaa bbbb cccc dddd eeee\rffff gggg\r"));
  (void)f.type(keys({kDown, "\b", std::string(1, kCtrlZ)}));
  EXPECT_EQ(f.session.text(), "aaaa bbbb cccc dddd eeeeffff\rgggg\r");
}

TEST(ScreenSessionLimit, TheTextNeverExceedsTheLongestText) {
  // Ten characters: "12345678\r" is nine; one more fits, then nothing.
  Fixture f(text_only(10));
  (void)f.type("123456789");
  // Nine characters and their CR make exactly ten, so no bell yet; the "0" would make eleven.
  EXPECT_EQ(f.screen.bells(), 0);
  (void)f.type("0");
  EXPECT_EQ(f.screen.bells(), 1);
  EXPECT_THAT(f.screen.row(6), HasSubstr("full"));
  EXPECT_EQ(f.session.text(), "123456789\r");
  // A line end of a new line with text would pass it too.
  (void)f.type("\rx");
  // Enter itself is accepted, as an empty last line adds nothing to the text. The 'x' would cost
  // two, itself and its CR, and rings the second bell.
  EXPECT_EQ(f.screen.bells(), 2);
  EXPECT_EQ(f.session.text(), "123456789\r");
  // Deleting makes room again.
  (void)f.type(keys({kUp, kEnd, "\b\b", kDown, "x"}));
  EXPECT_EQ(f.type(std::string(1, kCtrlZ)), EditOutcome::kSaved);
  // Two deletions free exactly what the second line needs: 8 + 2 = 10.
  EXPECT_EQ(f.session.text(), "1234567\rx\r");
}

TEST(ScreenSessionScreen, DrawsTheTextTheStatusLineAndTheCursor) {
  Fixture f(text_only(500, "first\rsecond\r"));
  EXPECT_EQ(f.screen.row(1), "first");
  EXPECT_EQ(f.screen.row(2), "second");
  // The count includes line ends: 6 for "first" and its CR, 7 for "second" and its CR.
  EXPECT_THAT(f.screen.row(6), StartsWith("Line 1 Col 1  13/500"));
  EXPECT_EQ(f.screen.cursor_row(), 1);
  EXPECT_EQ(f.screen.cursor_column(), 1);
  (void)f.type(keys({kDown, kEnd, "!"}));
  EXPECT_EQ(f.screen.row(2), "second!");
  EXPECT_THAT(f.screen.row(6), StartsWith("Line 2 Col 8  14/500"));
  EXPECT_EQ(f.screen.cursor_row(), 2);
  EXPECT_EQ(f.screen.cursor_column(), 8);
  // Ctrl-Y: the rows below move up and the last one is cleared.
  (void)f.type(keys({kUp, std::string(1, kCtrlY)}));
  EXPECT_EQ(f.screen.row(1), "second!");
  EXPECT_EQ(f.screen.row(2), "");
}

TEST(ScreenSessionScreen, ScrollsToKeepTheCursorInView) {
  // Six rows: five of text and the status line.
  Fixture f(text_only(500));
  (void)f.type("1\r2\r3\r4\r5\r6\r7");
  EXPECT_EQ(f.screen.row(1), "3");
  EXPECT_EQ(f.screen.row(5), "7");
  EXPECT_EQ(f.screen.cursor_row(), 5);
  EXPECT_THAT(f.screen.row(6), StartsWith("Line 7 Col 2"));
  (void)f.type(keys({kUp, kUp, kUp, kUp, kUp}));
  // Five steps up from the seventh line reach the second, and the view scrolls just far enough to
  // show it.
  EXPECT_EQ(f.screen.row(1), "2");
  EXPECT_EQ(f.screen.cursor_row(), 1);
}

TEST(ScreenSessionScreen, ControlCharactersOfAStartingTextShowAsQuestionMarks) {
  Fixture f(text_only(500, "a\x1b[2Jb\r"));
  // Sent as it is, the ESC would start ESC [ 2 J and clear the screen; as a question mark it
  // leaves the rest as plain text.
  EXPECT_EQ(f.screen.row(1), "a?[2Jb");
  EXPECT_EQ(f.type(std::string(1, kCtrlZ)), EditOutcome::kSaved);
  EXPECT_EQ(f.session.text(), "a\x1b[2Jb\r") << "the text itself is kept";
}

TEST(ScreenSessionSubject, AskedFirstThenTheScreen) {
  EditorStart start = text_only(500);
  start.offer_subject = true;
  start.subject = "Old";
  start.subject_limit = 10;
  Fixture keep(start);
  (void)keep.type("\rtext\x1a");
  EXPECT_EQ(keep.session.subject(), "Old");
  EXPECT_EQ(keep.session.text(), "text\r");
  Fixture replace(start);
  (void)replace.type("A much longer subject\r");
  EXPECT_EQ(replace.screen.row(1), "") << "the screen is drawn after it";
  EXPECT_EQ(replace.type(std::string(1, kCtrlC)), EditOutcome::kAbandoned);
  // Typed text replaces "Old", and only its first ten characters are kept. The subject can be read
  // after abandoning too.
  EXPECT_EQ(replace.session.subject(), "A much lon");
}

TEST(ScreenSessionEnd, LaterKeysAreIgnored) {
  Fixture f(text_only(500));
  EXPECT_EQ(f.type("kept\x1a"), EditOutcome::kSaved);
  // The Ctrl-C would abandon a running session; here the first outcome stands.
  EXPECT_EQ(f.type("more\x03"), EditOutcome::kSaved);
  EXPECT_EQ(f.session.text(), "kept\r");
  EXPECT_EQ(f.screen.row(1), "") << "the screen is cleared at the end";
}

}  // namespace
}  // namespace quillmere::editor
