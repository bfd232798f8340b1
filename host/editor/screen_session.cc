// The full-screen editor's keys, text operations and drawing.
#include "host/editor/screen_session.h"

#include <algorithm>
#include <utility>

namespace quillmere::editor {
namespace {

constexpr char kLineEnd = '\r';
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view kClearToEnd = "\x1b[K";
constexpr std::string_view kReverse = "\x1b[7m";
constexpr std::string_view kPlain = "\x1b[0m";
constexpr std::string_view kErase = "\b \b";

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The lines of a text: split at carriage returns; a final one ends the
// last line rather than starting an empty one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(kLineEnd, start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Even an empty text has one line, so the cursor has a row to stand on. "a\r\rb" gives "a", ""
  // and "b"; "a\r" gives just "a".
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// What a line looks like on the screen: control characters of a starting
// text would move the cursor, so they show as '?'.
std::string visible(std::string_view line) {
  // Characters are replaced one for one, so screen columns still match positions in the line. The
  // stored line is not changed.
  std::string shown(line);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return shown;
}

// `letter` must be a capital; the small one is worked out from it ('S' - 'A' + 'a' is 's'). Only
// blanks may stand around the command.
bool is_alone_on_line(std::string_view line, char letter) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t last = line.find_last_not_of(' ');
  const std::string_view bare = line.substr(first, last - first + 1);
  return bare.size() == 2 && bare[0] == '/' &&
         (bare[1] == letter || bare[1] == letter - 'A' + 'a');
}

// A negative limit counts as zero and leaves nothing.
std::string cut(std::string text, int limit) {
  const std::size_t most = static_cast<std::size_t>(std::max(limit, 0));
  if (text.size() > most) text.resize(most);
  return text;
}

}  // namespace

ScreenSession::ScreenSession(EditorStart start, int columns, int rows)
    : longest_text_(std::max(start.longest_text, 0)),
      subject_limit_(std::max(start.subject_limit, 0)),
      columns_(std::max(columns, kLeastScreenColumns)),
      rows_(std::max(rows, kLeastScreenRows)),
      margin_(wrap_margin(columns_)),
      stage_(start.offer_subject ? Stage::kSubject : Stage::kText),
      subject_(cut(std::move(start.subject), start.subject_limit)) {
  // Lines of a starting text wider than the window are wrapped so that
  // every line fits on the screen.
  for (const std::string& line :
       lines_of(cut(std::move(start.text), start.longest_text))) {
    // wrap_line gives one empty piece for an empty line, so blank lines survive and lines_ starts
    // with at least one line.
    for (std::string& piece : wrap_line(line, margin_)) {
      lines_.push_back(std::move(piece));
    }
  }
}

// The subject is asked on the screen as it stands; the first full drawing then waits for the Enter
// that answers it.
void ScreenSession::open(std::string& out) {
  if (stage_ == Stage::kSubject) {
    if (!subject_.empty()) {
      out += "\rThe subject is \"" + subject_ + "\"; press Enter to keep it.";
    }
    out += "\rSubject: ";
    return;
  }
  draw(out, true);
}

EditOutcome ScreenSession::take_key(const Key& key, std::string& out) {
  switch (stage_) {
    case Stage::kDone:
      return ended_;
    case Stage::kSubject:
      if (key.kind == Key::kControl && key.character == 'C') {
        return finish(EditOutcome::kAbandoned, out);
      }
      take_subject_key(key, out);
      return EditOutcome::kEditing;
    case Stage::kText:
      break;
  }
  // An edit is tried on the real lines and undone whole when the result is too big, since joining
  // and rewrapping make its size hard to foretell. With a limit of 10, "hello" and "abc" take 5 +
  // 1 + 3 + 1 = 10, so an Enter inside "hello" would make 11 and is taken back.
  Snapshot before{lines_, row_, column_};
  const EditOutcome outcome = edit(key);
  if (outcome != EditOutcome::kEditing) return finish(outcome, out);
  if (saved_size() > static_cast<std::size_t>(longest_text_)) {
    lines_ = std::move(before.lines);
    row_ = before.row;
    column_ = before.column;
    notice_ =
        "The text is full (" + std::to_string(longest_text_) + " characters).";
    out += '\a';
  }
  // edit() does nothing for Ctrl-L; its whole effect is this full redraw, which repairs a
  // disturbed screen.
  draw(out, key.kind == Key::kControl && key.character == 'L');
  return EditOutcome::kEditing;
}

// Empty lines at the end are left out, as in saved_size(); the two must count alike or the limit
// would be checked against another text than the one handed over.
std::string ScreenSession::text() const {
  std::size_t kept = lines_.size();
  while (kept > 0 && lines_[kept - 1].empty()) --kept;
  std::string text;
  for (std::size_t n = 0; n < kept; ++n) {
    text += lines_[n];
    text += kLineEnd;
  }
  // Each kept line gains a line end, which a starting text may have lacked: "hello" with a limit
  // of 5 becomes six characters and is cut back to five.
  return cut(std::move(text), longest_text_);
}

void ScreenSession::take_subject_key(const Key& key, std::string& out) {
  switch (key.kind) {
    case Key::kCharacter:
      // A full subject takes no more characters and echoes none, so the screen and typed_subject_
      // stay alike.
      if (typed_subject_.size() < static_cast<std::size_t>(subject_limit_)) {
        typed_subject_.push_back(key.character);
        out += key.character;
      }
      return;
    case Key::kBackspace:
      // Nothing is erased when nothing was typed, or the prompt would be eaten.
      if (!typed_subject_.empty()) {
        typed_subject_.pop_back();
        out += kErase;
      }
      return;
    case Key::kEnter: {
      // Blanks around the answer are dropped. An answer that is empty or all blanks leaves
      // subject_ as it was given.
      const std::size_t first = typed_subject_.find_first_not_of(' ');
      if (first != std::string::npos) {
        const std::size_t last = typed_subject_.find_last_not_of(' ');
        subject_ = typed_subject_.substr(first, last - first + 1);
      }
      stage_ = Stage::kText;
      draw(out, true);
      return;
    }
    default:
      return;  // other keys mean nothing in the subject
  }
}

EditOutcome ScreenSession::edit(const Key& key) {
  // Taken and cleared for every key, so Esc affects only the key right after it. Any key but A
  // then does its usual work, and a second Esc sets the flag again.
  const bool escaped = std::exchange(escape_, false);
  switch (key.kind) {
    case Key::kCharacter:
      if (escaped && (key.character == 'A' || key.character == 'a')) {
        return EditOutcome::kAbandoned;
      }
      insert(key.character);
      break;
    case Key::kEnter:
      return enter();
    case Key::kBackspace:
      backspace();
      break;
    case Key::kDelete:
      delete_forward();
      break;
    case Key::kEscape:
      escape_ = true;
      notice_ = "Esc: press A to abandon the text, any other key to go on.";
      break;
    case Key::kControl:
      if (key.character == 'Z') return EditOutcome::kSaved;
      if (key.character == 'C') return EditOutcome::kAbandoned;
      if (key.character == 'Y') delete_line();
      break;
    default:
      move(key);
      break;
  }
  return EditOutcome::kEditing;
}

EditOutcome ScreenSession::enter() {
  // The whole line is tested for a command, wherever in it the cursor stands.
  std::string& line = lines_[static_cast<std::size_t>(row_)];
  for (const auto& [letter, outcome] :
       {std::pair{'S', EditOutcome::kSaved},
        std::pair{'A', EditOutcome::kAbandoned}}) {
    if (is_alone_on_line(line, letter)) {
      // The command must not end up in the text. row_ may now lie past the last line, which does
      // no harm because take_key() finishes without drawing and ignores later keys.
      lines_.erase(lines_.begin() + row_);
      if (lines_.empty()) lines_.emplace_back();
      return outcome;
    }
  }
  // The tail is copied and the line shortened before the insertion, which may move the vector's
  // strings and leave `line` dangling. Neither half is longer than the whole, so no rewrap is
  // needed.
  std::string rest = line.substr(static_cast<std::size_t>(column_));
  line.resize(static_cast<std::size_t>(column_));
  lines_.insert(lines_.begin() + row_ + 1, std::move(rest));
  ++row_;
  column_ = 0;
  return EditOutcome::kEditing;
}

void ScreenSession::insert(char c) {
  lines_[static_cast<std::size_t>(row_)].insert(
      static_cast<std::size_t>(column_), 1, c);
  // Moved before rewrap(), which uses the column to decide whether the cursor goes down with the
  // broken-off part.
  ++column_;
  rewrap(row_);
}

void ScreenSession::backspace() {
  if (column_ > 0) {
    --column_;
    lines_[static_cast<std::size_t>(row_)].erase(
        static_cast<std::size_t>(column_), 1);
    return;
  }
  if (row_ == 0) return;
  --row_;
  // The cursor is put at the seam before the join, while the upper line's old length is still
  // known; rewrap() then carries it along if the joined line breaks.
  column_ = static_cast<int>(lines_[static_cast<std::size_t>(row_)].size());
  join_with_next(row_);
}

void ScreenSession::delete_forward() {
  std::string& line = lines_[static_cast<std::size_t>(row_)];
  if (static_cast<std::size_t>(column_) < line.size()) {
    line.erase(static_cast<std::size_t>(column_), 1);
    return;
  }
  // At the end of the last line there is nothing to join, and the key has no effect.
  join_with_next(row_);
}

void ScreenSession::delete_line() {
  // The only line is emptied, not removed, because the other methods index lines_[row_] unchecked.
  if (lines_.size() == 1) {
    lines_[0].clear();
  } else {
    lines_.erase(lines_.begin() + row_);
    // After the last line is deleted, the cursor moves up to the new last one.
    row_ = std::min(row_, static_cast<int>(lines_.size()) - 1);
  }
  column_ = 0;
}

void ScreenSession::join_with_next(int row) {
  const auto next = static_cast<std::size_t>(row) + 1;
  if (next >= lines_.size()) return;
  // No blank is put between the two, so words meeting at the seam become one.
  lines_[next - 1] += lines_[next];
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(next));
  rewrap(row);
}

// A line past the margin is broken as wrap_line breaks it; what follows
// the break becomes a new line under it (which may need breaking in turn).
// The cursor stays with its character.
void ScreenSession::rewrap(int row) {
  // With a margin of 10, typing the d of "hello world" leaves the cursor at column 11. The first
  // piece is "hello", the rest starts at 6, and the cursor lands on the new line at 11 - 6 = 5,
  // just after the d. Lines further down are not refilled.
  const auto width = static_cast<std::size_t>(margin_);
  for (auto n = static_cast<std::size_t>(row);
       n < lines_.size() && lines_[n].size() > width; ++n) {
    const std::vector<std::string> pieces = wrap_line(lines_[n], margin_);
    const std::string& first = pieces.front();
    // The rest starts after the blanks wrap_line dropped at the break.
    const std::size_t rest_at = std::min(
        lines_[n].find_first_not_of(' ', first.size()), lines_[n].size());
    std::string rest = lines_[n].substr(rest_at);
    lines_[n].resize(first.size());
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(n) + 1,
                  std::move(rest));
    // A cursor exactly at the break stays on the upper line. One among the dropped blanks would
    // get a negative column, so it goes to column 0 of the new line.
    if (static_cast<std::size_t>(row_) == n &&
        static_cast<std::size_t>(column_) > first.size()) {
      ++row_;
      column_ = std::max(0, column_ - static_cast<int>(rest_at));
    }
  }
}

void ScreenSession::move(const Key& key) {
  const int last_row = static_cast<int>(lines_.size()) - 1;
  auto length = [this](int row) {
    return static_cast<int>(lines_[static_cast<std::size_t>(row)].size());
  };
  switch (key.kind) {
    case Key::kUp:
      if (row_ > 0) --row_;
      break;
    case Key::kDown:
      if (row_ < last_row) ++row_;
      break;
    case Key::kLeft:
      if (column_ > 0) {
        --column_;
      } else if (row_ > 0) {
        --row_;
        column_ = length(row_);
      }
      return;
    case Key::kRight:
      if (column_ < length(row_)) {
        ++column_;
      } else if (row_ < last_row) {
        ++row_;
        column_ = 0;
      }
      return;
    case Key::kHome:
      column_ = 0;
      return;
    case Key::kEnd:
      column_ = length(row_);
      return;
    default:
      return;
  }
  // Reached only by Up and Down, which may land on a shorter line. The old column is not
  // remembered: from column 40 through a line of 5, the cursor stays at 5 on the next long line.
  column_ = std::min(column_, length(row_));
}

std::size_t ScreenSession::saved_size() const {
  std::size_t kept = lines_.size();
  while (kept > 0 && lines_[kept - 1].empty()) --kept;
  // Starts from the number of kept lines, one line end for each: "ab", "", "c", "" counts 3 + 3 =
  // 6.
  std::size_t size = kept;
  for (std::size_t n = 0; n < kept; ++n) size += lines_[n].size();
  return size;
}

EditOutcome ScreenSession::finish(EditOutcome outcome, std::string& out) {
  stage_ = Stage::kDone;
  ended_ = outcome;
  out += kClearScreen;
  return outcome;
}

// Draws what changed since the last drawing (everything when asked): each
// row that differs is written whole and cleared to its end, then the
// cursor is put where the caller types.
void ScreenSession::draw(std::string& out, bool everything) {
  // The window scrolls just far enough to hold the cursor's row. With 23 text rows and top_ at 0,
  // moving to row_ 23 makes top_ 23 - 23 + 1 = 1.
  if (row_ < top_) top_ = row_;
  if (row_ >= top_ + text_rows()) top_ = row_ - text_rows() + 1;
  std::vector<std::string> rows;
  rows.reserve(static_cast<std::size_t>(rows_));
  for (int r = 0; r < text_rows(); ++r) {
    const auto n = static_cast<std::size_t>(top_ + r);
    rows.push_back(n < lines_.size() ? visible(lines_[n]) : std::string());
  }
  rows.push_back(status());
  // Cleared once the status row has been built from it, so a notice lasts for one drawing.
  notice_.clear();
  if (everything || shown_.size() != rows.size()) {
    out += kClearScreen;
    // Matches the screen just cleared, which is also why empty rows are skipped below.
    shown_.assign(rows.size(), std::string());
    everything = true;
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!everything && rows[r] == shown_[r]) continue;
    if (everything && rows[r].empty()) continue;
    out += cursor_to(static_cast<int>(r) + 1, 1);
    if (r + 1 == rows.size()) {
      out += kReverse;
      out += rows[r];
      // Reverse is switched off before the rest of the row is cleared, so the bar is no wider than
      // its text.
      out += kPlain;
    } else {
      out += rows[r];
    }
    out += kClearToEnd;
  }
  shown_ = std::move(rows);
  // The terminal counts from 1. A cursor after a line of full margin still has a column, since the
  // margin is at least one less than the columns.
  out += cursor_to(row_ - top_ + 1, column_ + 1);
}

std::string ScreenSession::status() const {
  std::string line = notice_;
  if (line.empty()) {
    line = "Line " + std::to_string(row_ + 1) + " Col " +
           std::to_string(column_ + 1) + "  " + std::to_string(saved_size()) +
           "/" + std::to_string(longest_text_) +
           "  ^Z save  ^C abandon  ^Y delete line";
  }
  const auto width = static_cast<std::size_t>(margin_);
  // A status as wide as the window could wrap or scroll the last row, so it keeps to the margin
  // like the text.
  if (line.size() > width) line.resize(width);
  return line;
}

}  // namespace quillmere::editor
