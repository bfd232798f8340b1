// The host's pager: a stage at a connection (connection.h) that shows the
// output of one typed line a screen at a time.
//
// The pager counts the rows the caller's screen fills since the caller
// last typed a line: a line end ('\r') ends a row, and so does a character
// past the last column when the window's width is known; escape sequences
// take no room; a clear screen ('\f') starts the count again. When output
// would fill the screen's last row and go on, the rest is held from the
// start of that row and the pager's own prompt, kMorePrompt, takes the
// row. Output that fits is never held: the board's prompt on the last row
// is not a row more.
//
// States (what holds, and who moves it):
//   writing   nothing held; output goes out as it comes (output()), until
//             the screen is full: then holding.
//   holding   held_ is not empty and the prompt is shown; more output is
//             added to held_; the caller's next line is the pager's
//             answer (input(), never the board's): Enter or a space, the
//             next page; C, the rest without pauses until the next typed
//             line; Q, the held output skipped but for its last row (the
//             board's own prompt, with the colours set before it); any
//             other answer, the next page. Back to writing, or holding
//             again after the next page.
//   passing   key mode (a full-screen editor draws its own screen): output
//             goes out unpaged, held output first (set_key_mode()).
//
// After the answer, a terminal that takes ANSI cursor sequences gets the
// prompt's row erased (the answer's line end, which every front echoes,
// has moved the cursor below it); on any other the prompt stays above the
// next page. Held output is only screen output: a hang-up while held loses
// nothing stored. Not thread-safe; one per connection.
#ifndef QUILLMERE_HOST_FRONTS_PAGER_H_
#define QUILLMERE_HOST_FRONTS_PAGER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/fronts/colour_filter.h"
#include "host/fronts/connection.h"

namespace quillmere::fronts {

inline constexpr std::string_view kMorePrompt =
    "-- More: Enter, C nonstop, Q skip -- ";
// What erases the prompt's row once it is answered: cursor up a row, erase
// the row.
inline constexpr std::string_view kErasePromptRow = "\x1b[A\x1b[2K";
// The screen rows of an account that takes the terminal's.
inline constexpr int kTerminalRows = -1;
// Held output past this many bytes goes out without pauses: the caller who
// never answers does not make the host hold the board's output forever.
inline constexpr std::size_t kMostHeld = 1 << 20;

class Pager final : public ConnectionStage {
 public:
  // `terminal` tells the terminal's facts as they are now (its rows and
  // columns may change with the window).
  explicit Pager(std::function<TerminalFacts()> terminal)
      : terminal_(std::move(terminal)) {}

  void output(std::string_view prepared, StageOutput& out) override;
  bool input(std::string& line, StageOutput& out) override;

  // The account's screen rows: kTerminalRows for the terminal's, 0 for no
  // pauses, else the rows of a page.
  void set_rows(int rows) { rows_setting_ = rows; }
  // The rows a page has now; below 2 (0: unknown) never pauses.
  int screen_rows() const;
  // Whether the prompt's row is erased after the answer (the terminal
  // takes ANSI cursor sequences).
  void set_erase_prompt(bool erase) { erase_prompt_ = erase; }
  // Key mode on: output passes unpaged (see the file comment).
  void set_key_mode(bool on) { passing_ = on; }

  bool holding() const { return !held_.empty(); }

 private:
  // Where the screen is: rows filled since the page began, the column on
  // the row being written, and where an escape sequence is.
  struct Screen {
    enum class Step { kSame, kRowEnded, kWrapped, kCleared };
    int rows = 0;
    int column = 0;
    ColourFilter visible;
    Step advance(unsigned char byte, int columns);
  };

  // Writes held_ until the page is full (then shows the prompt and keeps
  // the rest) or all of it is out.
  void write_page(StageOutput& out);
  void write_all(StageOutput& out);
  // The caller's answer at the prompt.
  void answer(std::string_view line, StageOutput& out);
  // Q: held_ becomes its last row, with the colour codes before it.
  void skip_to_last_row();

  std::function<TerminalFacts()> terminal_;
  int rows_setting_ = kTerminalRows;
  bool erase_prompt_ = false;
  bool passing_ = false;
  bool continuous_ = false;  // C answered: no pauses until a typed line
  Screen screen_;
  std::string held_;
};

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_PAGER_H_
