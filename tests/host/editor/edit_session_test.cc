// The line editor's session: the subject question, lines and their
// carriage returns, the commands, the length limit and the dropping of
// control characters.
#include "host/editor/edit_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillmere::editor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Drives an EditSession directly with strings, with no host or connection behind it, and checks
// the outcome, the text it holds and the output it shows. Two helpers build an EditorStart, and
// type_lines feeds lines to take_line in order, handing back the last outcome and the output of
// that whole run. A session keeps its state from one call to the next, so later checks in a test
// depend on the lines typed before them. Table cases build a fresh session each, so no case sees
// another's text. wrap_line and wrap_margin are also tested alone, before the tests that see their
// effect through a session.
EditorStart text_only(int longest, std::string text = "") {
  EditorStart start;
  start.longest_text = longest;
  start.text = std::move(text);
  return start;
}

// The text gets room for 1000 characters so that only the subject's own limit can cut anything.
// The case that cuts 50 characters to 40 relies on the default limit here.
EditorStart with_subject(std::string subject, int limit = 40) {
  EditorStart start = text_only(1000);
  start.offer_subject = true;
  start.subject = std::move(subject);
  start.subject_limit = limit;
  return start;
}

// Types each line; returns the outcome of the last one.
EditOutcome type_lines(EditSession& session,
                       const std::vector<std::string>& lines,
                       std::string* shown = nullptr) {
  // One string collects the output of every line, since take_line appends to it. That is how a
  // test can find both "2: " and "4: " after a single call.
  std::string out;
  EditOutcome outcome = EditOutcome::kEditing;
  // The loop does not stop when a line ends the session; lines after a save or abandon are still
  // handed over. With no lines at all the result is kEditing.
  for (const std::string& line : lines) outcome = session.take_line(line, out);
  if (shown != nullptr) *shown = out;
  return outcome;
}

TEST(EditSessionSubject, AskedFirstAndKeptOnEnter) {
  const struct {
    const char* name;
    std::string given;
    std::string typed;
    std::string expected;
  } cases[] = {
      {"Enter keeps the subject shown", "Old news", "", "Old news"},
      {"blanks only keep it too", "Old news", "   ", "Old news"},
      {"a typed subject replaces it", "Old news", "Fresh news", "Fresh news"},
      {"cut to the limit", "", std::string(50, 's'), std::string(40, 's')},
      {"control characters dropped", "", "Hot\x1b[5m topic\x07",
       "Hot[5m topic"},
      {"Enter on an empty subject leaves it empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditSession session(with_subject(c.given));
    std::string opening;
    session.open(opening);
    EXPECT_THAT(opening, HasSubstr("Subject: "));
    // Every string contains the empty string, so this check would prove nothing for the cases
    // without a given subject.
    if (!c.given.empty()) {
      EXPECT_THAT(opening, HasSubstr(c.given));
    }
    // A string separate from the opening, so the "1: " found below must come from the answer to
    // the subject question.
    std::string after;
    EXPECT_EQ(session.take_line(c.typed, after), EditOutcome::kEditing);
    EXPECT_EQ(session.subject(), c.expected);
    EXPECT_THAT(after, HasSubstr("1: ")) << "the first line is asked for";
    EXPECT_EQ(session.text(), "") << "the subject answer is not text";
  }
}

TEST(EditSessionSubject, NotAskedWhenNotOffered) {
  EditSession session(text_only(100));
  std::string opening;
  session.open(opening);
  EXPECT_THAT(opening, Not(HasSubstr("Subject")));
  EXPECT_THAT(opening, HasSubstr("/S saves"));
  // The prompt must be the very last thing shown, with nothing after it. An opening shorter than
  // three characters would make substr throw instead of failing the comparison.
  EXPECT_EQ(opening.substr(opening.size() - 3), "1: ");
}

TEST(EditSessionText, LinesEndInCarriageReturns) {
  EditSession session(text_only(100));
  std::string shown;
  EXPECT_EQ(type_lines(session, {"Hello", "", "  indented  ", "/S"}, &shown),
            EditOutcome::kSaved);
  EXPECT_EQ(session.text(), "Hello\r\r  indented  \r");
  EXPECT_THAT(shown, HasSubstr("2: "));
  EXPECT_THAT(shown, HasSubstr("4: "));
}

TEST(EditSessionText, ControlCharactersAreDropped) {
  EditSession session(text_only(100));
  (void)type_lines(session, {"red \x1b[31mtext\x1b[0m", "bell\x07\x7f end"});
  // Only the escape, bell and delete characters go. The "[31m" after an escape is printable, so it
  // stays as text.
  EXPECT_EQ(session.text(), "red [31mtext[0m\rbell end\r");
}

TEST(EditSessionText, StartingTextIsKeptAsGiven) {
  const struct {
    const char* name;
    std::string given;
    std::vector<std::string> typed;
    std::string expected;
  } cases[] = {
      {"saved untouched", "one\rtwo", {"/S"}, "one\rtwo"},
      {"a line after a text without a final end",
       "one\rtwo",
       {"three", "/S"},
       "one\rtwo\rthree\r"},
      {"a line after a text with one", "one\r", {"two", "/S"}, "one\rtwo\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditSession session(text_only(100, c.given));
    std::string opening;
    session.open(opening);
    EXPECT_THAT(opening, HasSubstr("already"));
    EXPECT_EQ(type_lines(session, c.typed), EditOutcome::kSaved);
    // A missing final line end is added only when a line follows: "one\rtwo" is saved as it came,
    // but typing "three" first closes "two" with a return.
    EXPECT_EQ(session.text(), c.expected);
  }
}

TEST(EditSessionLimit, TheTextNeverExceedsTheLongestText) {
  // Ten characters: "12345678\r" takes nine, one is left.
  EditSession session(text_only(10));
  std::string shown;
  (void)type_lines(session, {"12345678", "a"}, &shown);
  EXPECT_EQ(session.text(), "12345678\r");
  EXPECT_THAT(shown, HasSubstr("does not fit"));
  // One character is left, but the line's own return would use it, so the room reported for typing
  // is 0.
  EXPECT_THAT(shown, HasSubstr("room for 0 more"));
  // A line that fills the text exactly is taken.
  EditSession exact(text_only(9));
  (void)type_lines(exact, {"12345678"});
  EXPECT_EQ(exact.text(), "12345678\r");
  // The line end added to a starting text counts too.
  EditSession ended(text_only(6, "abc"));
  (void)type_lines(ended, {"de", "d"}, &shown);
  // "abc" and its added return take four of the six characters. "de" would need three more and is
  // refused; "d" needs two and fills the text exactly.
  EXPECT_EQ(ended.text(), "abc\rd\r");
}

TEST(EditSessionLimit, StartingTextIsCutToTheLongestText) {
  EditSession session(text_only(4, "abcdefgh"));
  // The cut shows without open or any typed line.
  EXPECT_EQ(session.text(), "abcd");
}

TEST(EditSessionWrap, LongLinesSplitAtBlanks) {
  const struct {
    const char* name;
    std::string line;
    int margin;
    std::vector<std::string> expected;
  } cases[] = {
      {"a line within the margin stays whole", "one two", 7, {"one two"}},
      {"broken at the last blank that fits",
       "one two three",
       8,
       {"one two", "three"}},
      {"the blanks at the break are dropped", "one    two", 5, {"one", "two"}},
      {"a word longer than the margin is cut",
       "abcdefghij",
       4,
       {"abcd", "efgh", "ij"}},
      {"a long word after a short one", "a bcdefgh", 4, {"a", "bcde", "fgh"}},
      {"leading blanks do not make an empty line",
       "   abcdef",
       4,
       {"   a", "bcde", "f"}},
      {"an empty line stays one empty line", "", 10, {""}},
      {"blanks inside a piece are kept", "a  b  c  d", 7, {"a  b  c", "d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For "a bcdefgh" at margin 4 the blank after "a" is the only break, and the seven letters
    // left are cut into "bcde" and "fgh". Leading blanks are no break, as that would leave an
    // empty first piece. The pieces carry no carriage returns; the session adds those.
    EXPECT_EQ(wrap_line(c.line, c.margin), c.expected);
  }
}

TEST(EditSessionWrap, MarginFollowsTheWindowUpTo79) {
  EXPECT_EQ(wrap_margin(0), 79) << "unknown width";
  EXPECT_EQ(wrap_margin(80), 79);
  EXPECT_EQ(wrap_margin(132), 79);
  EXPECT_EQ(wrap_margin(40), 39);
  // One column less one would leave a margin of 0, with no room for a single character.
  EXPECT_EQ(wrap_margin(1), 79) << "a nonsense width is ignored";
}

TEST(EditSessionWrap, AWrappedLineBecomesNumberedLinesWithinTheLimit) {
  EditorStart start = text_only(1000);
  start.margin = 10;
  EditSession session(std::move(start));
  std::string shown;
  (void)type_lines(session, {"the quick brown fox jumps"}, &shown);
  // "the quick brown" would be 15 characters, past the margin of 10, so the break falls after
  // "quick". One typed line has become three stored ones, each with its own return.
  EXPECT_EQ(session.text(), "the quick\rbrown fox\rjumps\r");
  EXPECT_EQ(session.line_count(), 3);
  EXPECT_THAT(shown, HasSubstr("4: "));
  // Each piece's line end counts: 22 characters of words need 25 here, so
  // a text of 24 refuses the line whole and keeps nothing of it.
  EditorStart tight = text_only(24);
  tight.margin = 10;
  EditSession refused(std::move(tight));
  (void)type_lines(refused, {"the quick brown fox jumps"}, &shown);
  // The first two pieces would fit, at 20 characters with their returns. The empty text shows that
  // the room is checked for all the pieces before one is stored.
  EXPECT_EQ(refused.text(), "");
  EXPECT_THAT(shown, HasSubstr("does not fit"));
}

// Where the connection wraps a typed line: the margin less the prompt, so
// the line ends on the screen at the margin; nowhere in the subject.
TEST(EditSessionWrap, TypingWidthLeavesRoomForThePrompt) {
  EditorStart start = text_only(1000);
  start.offer_subject = true;
  start.subject_limit = 40;
  EditSession session(std::move(start));
  std::string shown;
  session.open(shown);
  EXPECT_EQ(session.typing_width(), 0) << "the subject does not wrap";
  (void)type_lines(session, {"subject"}, &shown);
  EXPECT_EQ(session.typing_width(), 79 - 3) << "after \"1: \"";
  // Nine lines bring the prompt to "10: ", one character wider than before, so the typing width
  // shrinks by one.
  for (int n = 1; n <= 9; ++n) (void)type_lines(session, {"line"}, &shown);
  EXPECT_EQ(session.typing_width(), 79 - 4) << "after \"10: \"";
  (void)type_lines(session, {"/S"}, &shown);
  EXPECT_EQ(session.typing_width(), 0) << "nothing wraps once saved";
  for (const auto& [margin, width] :
       {std::pair{39, 36}, std::pair{12, 10}, std::pair{6, 6}}) {
    EditorStart narrow = text_only(100);
    narrow.margin = margin;
    // Plain subtraction holds for 39 but not for the narrow margins: 12 less 3 is 9, yet 10 is
    // expected, and 6 less 3 is 3, yet the whole 6 is. There the typed line may run past the
    // margin on the screen.
    EXPECT_EQ(EditSession(std::move(narrow)).typing_width(), width)
        << "margin " << margin;
  }
}

TEST(EditSessionCommands, SaveAndAbandonInEitherCase) {
  const struct {
    const char* line;
    EditOutcome expected;
  } cases[] = {
      {"/S", EditOutcome::kSaved},     {"/s", EditOutcome::kSaved},
      {"  /s  ", EditOutcome::kSaved}, {"/A", EditOutcome::kAbandoned},
      {"/a", EditOutcome::kAbandoned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EditSession session(text_only(100));
    EXPECT_EQ(type_lines(session, {"kept", c.line}), c.expected);
    // The text outlives an abandon as well as a save; only the outcome tells the two apart.
    EXPECT_EQ(session.text(), "kept\r") << "a command is never text";
    // Once ended, the session takes no more lines.
    EXPECT_EQ(type_lines(session, {"more"}), c.expected);
    EXPECT_EQ(session.text(), "kept\r");
  }
}

TEST(EditSessionCommands, ListShowsNumberedLines) {
  EditSession session(text_only(100));
  std::string shown;
  (void)type_lines(session, {"/l"}, &shown);
  EXPECT_THAT(shown, HasSubstr("The text is empty."));
  (void)type_lines(session, {"first", "second", "/L"}, &shown);
  // The listing separates its lines with carriage returns and runs straight into the next prompt,
  // whose number shows that the command added no line.
  EXPECT_THAT(shown, HasSubstr("1: first\r2: second\r3: "));
  EXPECT_EQ(session.text(), "first\rsecond\r");
}

TEST(EditSessionCommands, DeleteRemovesOneLine) {
  const struct {
    const char* name;
    std::string command;
    std::string text_after;
    std::string notice;
  } cases[] = {
      {"the middle line", "/D 2", "one\rthree\r", "Line 2 deleted."},
      {"lower case, blanks", " /d   3 ", "one\rtwo\r", "Line 3 deleted."},
      {"no number", "/D", "one\rtwo\rthree\r", "Say which line"},
      {"line 0", "/D 0", "one\rtwo\rthree\r", "There is no line 0"},
      {"past the end", "/D 4", "one\rtwo\rthree\r", "There is no line 4"},
      {"not a number", "/D two", "one\rtwo\rthree\r", "There is no line two"},
      {"digits and more", "/D 1x", "one\rtwo\rthree\r", "There is no line 1x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditSession session(text_only(100));
    std::string shown;
    (void)type_lines(session, {"one", "two", "three", c.command}, &shown);
    // A refused number must change nothing. "1x" in particular must not be read as 1, or a slip of
    // the finger would delete the first line.
    EXPECT_EQ(session.text(), c.text_after);
    EXPECT_THAT(shown, HasSubstr(c.notice));
  }
  // The last line of a starting text without a final line end.
  EditSession given(text_only(100, "one\rtwo"));
  (void)type_lines(given, {"/D 2"});
  EXPECT_EQ(given.text(), "one\r");
}

TEST(EditSessionCommands, HelpAndUnknownCommands) {
  EditSession session(text_only(100));
  std::string shown;
  (void)type_lines(session, {"/?"}, &shown);
  for (const char* command : {"/S", "/A", "/L", "/D n", "/?"}) {
    EXPECT_THAT(shown, HasSubstr(command));
  }
  (void)type_lines(session, {"/x"}, &shown);
  // The command was typed in lower case, but the notice names it in upper case.
  EXPECT_THAT(shown, HasSubstr("/X is not an editor command"));
  EXPECT_EQ(session.text(), "");
  // Only a slash with one character is a command; other lines are text.
  (void)type_lines(session, {"/usr/bin", "/", "/ a"});
  // "/usr/bin" has more than one character joined to the slash, "/" has none and "/ a" has a blank
  // there, so all three are stored as text.
  EXPECT_EQ(session.text(), "/usr/bin\r/\r/ a\r");
}

}  // namespace
}  // namespace quillmere::editor
