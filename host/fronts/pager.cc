// The host's pager: see pager.h.
#include "host/fronts/pager.h"

#include <cctype>

namespace quillmere::fronts {
namespace {

constexpr unsigned char kEsc = 0x1b;

// The colour codes (ESC [ ... m) of `text`, in order: what the board set
// before the text a skip leaves out.
std::string colour_codes(std::string_view text) {
  std::string codes;
  std::size_t at = 0;
  while ((at = text.find(static_cast<char>(kEsc), at)) !=
         std::string_view::npos) {
    std::size_t end = at + 1;
    if (end < text.size() && text[end] == '[') {
      ++end;
      while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3f) ++end;
      if (end < text.size() && text[end] == 'm') {
        codes.append(text.substr(at, end + 1 - at));
      }
    }
    at = end;
  }
  return codes;
}

}  // namespace

Pager::Screen::Step Pager::Screen::advance(unsigned char byte, int columns) {
  if (!visible.keeps(byte)) return Step::kSame;
  switch (byte) {
    case '\r':
      ++rows;
      column = 0;
      return Step::kRowEnded;
    case '\f':
      rows = 0;
      column = 0;
      return Step::kCleared;
    case '\b':
      if (column > 0) --column;
      return Step::kSame;
    default:
      break;
  }
  if (byte < 0x20) return Step::kSame;  // a bell, say: no room taken
  if (columns > 0 && column >= columns) {
    ++rows;
    column = 1;
    return Step::kWrapped;
  }
  ++column;
  return Step::kSame;
}

int Pager::screen_rows() const {
  if (rows_setting_ >= 0) return rows_setting_;
  return terminal_ ? terminal_().rows : 0;
}

void Pager::output(std::string_view prepared, StageOutput& out) {
  if (holding() && !passing_) {
    held_.append(prepared);
    if (held_.size() > kMostHeld) write_all(out);
    return;
  }
  held_.append(prepared);
  write_page(out);
}

void Pager::write_all(StageOutput& out) {
  const int columns = terminal_ ? terminal_().columns : 0;
  for (char c : held_) screen_.advance(static_cast<unsigned char>(c), columns);
  out.write(held_);
  held_.clear();
}

// A row that would end while the rows above it fill the page less the
// prompt's row means the screen is full: the page ends where that row
// began (or at once, when it began in output already written).
void Pager::write_page(StageOutput& out) {
  const int rows = screen_rows();
  if (passing_ || continuous_ || rows < 2) return write_all(out);
  const int columns = terminal_ ? terminal_().columns : 0;
  std::size_t row_start = 0;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    Screen next = screen_;
    Screen::Step step =
        next.advance(static_cast<unsigned char>(held_[i]), columns);
    bool row_done =
        step == Screen::Step::kRowEnded || step == Screen::Step::kWrapped;
    if (row_done && screen_.rows >= rows - 1) {
      out.write(std::string_view(held_).substr(0, row_start));
      held_.erase(0, row_start);
      out.write(kMorePrompt);
      return;
    }
    screen_ = next;
    if (step == Screen::Step::kWrapped) row_start = i;
    if (step == Screen::Step::kRowEnded || step == Screen::Step::kCleared)
      row_start = i + 1;
  }
  out.write(held_);
  held_.clear();
}

bool Pager::input(std::string& line, StageOutput& out) {
  if (!holding() || passing_) {
    screen_ = Screen{};
    continuous_ = false;
    return true;
  }
  answer(line, out);
  return false;
}

void Pager::answer(std::string_view line, StageOutput& out) {
  std::size_t first = line.find_first_not_of(' ');
  char key = first == std::string_view::npos
                 ? '\0'
                 : static_cast<char>(
                       std::toupper(static_cast<unsigned char>(line[first])));
  if (erase_prompt_) out.write(kErasePromptRow);
  screen_ = Screen{};
  if (key == 'C') continuous_ = true;
  if (key == 'Q') skip_to_last_row();
  write_page(out);
}

void Pager::skip_to_last_row() {
  std::size_t last = held_.find_last_of("\r\f");
  if (last == std::string::npos) return;
  std::string kept = colour_codes(std::string_view(held_).substr(0, last));
  kept.append(held_, last + 1);
  held_ = std::move(kept);
}

}  // namespace quillmere::fronts
