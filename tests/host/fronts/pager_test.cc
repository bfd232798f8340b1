// The pager with a screen of a given size: what the caller sees page by
// page, that answers at its prompt never reach the board, and the output
// it never holds.
#include "host/fronts/pager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quillmere::fronts {
namespace {

struct Screen final : StageOutput {
  void write(std::string_view prepared) override { shown += prepared; }
  std::string take() { return std::exchange(shown, {}); }
  std::string shown;
};

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\r";
  return text;
}

const std::string kBoardPrompt = "Read Options (N P Q ?): ";
const std::string kMore(kMorePrompt);

class PagerTest : public ::testing::Test {
 protected:
  // The board's reply to one typed line.
  void typed_line_and_reply(const std::string& reply) {
    std::string line = "1";
    ASSERT_TRUE(pager.input(line, screen));
    pager.output(reply, screen);
  }
  // The caller's answer at the prompt: true when it went to the board.
  bool answer(std::string line) { return pager.input(line, screen); }

  TerminalFacts facts{"xterm", 80, 24, Utf8Support::kYes};
  Pager pager{[this] { return facts; }};
  Screen screen;
};

TEST_F(PagerTest, AHundredLineMessagePausesAtEachScreensEnd) {
  typed_line_and_reply(numbered_lines(1, 100) + kBoardPrompt);
  EXPECT_EQ(screen.take(), numbered_lines(1, 23) + kMore);
  EXPECT_TRUE(pager.holding());
  EXPECT_FALSE(answer(""));
  EXPECT_EQ(screen.take(), numbered_lines(24, 46) + kMore);
  EXPECT_FALSE(answer(" "));
  EXPECT_EQ(screen.take(), numbered_lines(47, 69) + kMore);
  EXPECT_FALSE(answer("c"));
  EXPECT_EQ(screen.take(), numbered_lines(70, 100) + kBoardPrompt);
  EXPECT_FALSE(pager.holding());
  // The next line is the board's again, and pauses come back with it.
  EXPECT_TRUE(answer("n"));
  pager.output(numbered_lines(1, 30), screen);
  EXPECT_EQ(screen.take(), numbered_lines(1, 23) + kMore);
}

// Q leaves out the rest but for the board's prompt, with the colour the
// board set before it; output sent while the prompt waits is held too.
TEST_F(PagerTest, QSkipsToTheBoardsPrompt) {
  typed_line_and_reply(numbered_lines(1, 30));
  pager.output(
      "\x1b[1;33m" + numbered_lines(31, 60) + "\x1b[0;36m" + kBoardPrompt,
      screen);
  EXPECT_EQ(screen.take(), numbered_lines(1, 23) + kMore);
  EXPECT_FALSE(answer(" q "));
  EXPECT_EQ(screen.take(), "\x1b[1;33m\x1b[0;36m" + kBoardPrompt);
  EXPECT_FALSE(pager.holding());
  EXPECT_TRUE(answer("x"));
}

TEST_F(PagerTest, OutputThatFitsIsNeverHeld) {
  // A full screen, the board's prompt on the last row.
  typed_line_and_reply(numbered_lines(1, 23) + kBoardPrompt);
  EXPECT_EQ(screen.take(), numbered_lines(1, 23) + kBoardPrompt);
  // Each typed line starts the count again, in however many sends.
  typed_line_and_reply(numbered_lines(1, 10));
  pager.output(numbered_lines(11, 23), screen);
  pager.output(kBoardPrompt, screen);
  EXPECT_EQ(screen.take(), numbered_lines(1, 23) + kBoardPrompt);
  EXPECT_FALSE(pager.holding());
  // A clear screen starts a new page.
  typed_line_and_reply(numbered_lines(1, 20) + "\f" + numbered_lines(21, 43));
  EXPECT_EQ(screen.take(),
            numbered_lines(1, 20) + "\f" + numbered_lines(21, 43));
  // Colour codes take no room.
  typed_line_and_reply("\x1b[1;33m" + numbered_lines(1, 23) + "\x1b[0m");
  EXPECT_EQ(screen.take(), "\x1b[1;33m" + numbered_lines(1, 23) + "\x1b[0m");
}

// The page ends where the row that does not fit began, even when the
// screen filled in an earlier send.
TEST_F(PagerTest, ThePageEndsAtTheRowThatDoesNotFit) {
  typed_line_and_reply(numbered_lines(1, 23));
  pager.output("line 24\r", screen);
  EXPECT_EQ(screen.take(), numbered_lines(1, 23) + kMore);
  EXPECT_FALSE(answer(""));
  EXPECT_EQ(screen.take(), "line 24\r");
}

// A line longer than the window takes a row for each width it fills.
TEST_F(PagerTest, LongLinesTakeARowForEachWidth) {
  facts.columns = 40;
  const std::string wide(100, 'w');  // three rows of 40 columns
  typed_line_and_reply(numbered_lines(1, 21) + wide + "\r" + "last\r");
  EXPECT_EQ(screen.take(),
            numbered_lines(1, 21) + std::string(80, 'w') + kMore);
  EXPECT_FALSE(answer(""));
  EXPECT_EQ(screen.take(), std::string(20, 'w') + "\rlast\r");
  // Exactly the width, then the line end: one row.
  typed_line_and_reply(numbered_lines(1, 22) + std::string(40, 'x') + "\r");
  EXPECT_FALSE(pager.holding());
}

TEST_F(PagerTest, RowsOfZeroOrUnknownNeverPause) {
  const std::string reply = numbered_lines(1, 100) + kBoardPrompt;
  for (int rows : {0, 1}) {
    SCOPED_TRACE(rows);
    facts.rows = rows;
    typed_line_and_reply(reply);
    EXPECT_EQ(screen.take(), reply);
  }
  // The account's rows of 0 never pause, whatever the terminal's.
  facts.rows = 24;
  pager.set_rows(0);
  typed_line_and_reply(reply);
  EXPECT_EQ(screen.take(), reply);
}

// The account's rows hold over the terminal's; the window's size as it is
// when a page begins.
TEST_F(PagerTest, TheAccountsRowsAndTheWindowsSizeAsItChanges) {
  pager.set_rows(10);
  EXPECT_EQ(pager.screen_rows(), 10);
  typed_line_and_reply(numbered_lines(1, 12));
  EXPECT_EQ(screen.take(), numbered_lines(1, 9) + kMore);
  pager.set_rows(kTerminalRows);
  facts.rows = 50;
  EXPECT_FALSE(answer(""));
  EXPECT_EQ(screen.take(), numbered_lines(10, 12));
}

TEST_F(PagerTest, AnAnsiTerminalGetsThePromptsRowErased) {
  pager.set_erase_prompt(true);
  typed_line_and_reply(numbered_lines(1, 30));
  screen.take();
  EXPECT_FALSE(answer(""));
  EXPECT_EQ(screen.take(),
            std::string(kErasePromptRow) + numbered_lines(24, 30));
}

// The full-screen editor draws its own screen: nothing is paged, and
// output held when it started goes out first.
TEST_F(PagerTest, KeyModeIsNeverPaged) {
  typed_line_and_reply(numbered_lines(1, 30));
  screen.take();
  pager.set_key_mode(true);
  pager.output("\f" + numbered_lines(1, 40), screen);
  EXPECT_EQ(screen.take(),
            numbered_lines(24, 30) + "\f" + numbered_lines(1, 40));
  pager.set_key_mode(false);
  typed_line_and_reply(numbered_lines(1, 30));
  EXPECT_EQ(screen.take(), numbered_lines(1, 23) + kMore);
}

}  // namespace
}  // namespace quillmere::fronts
