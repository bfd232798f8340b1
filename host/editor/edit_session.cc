// The line editor's dialogue and its text operations.
#include "host/editor/edit_session.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace quillmere::editor {
namespace {

// Runs a line-at-a-time editor as a state machine that does no input or output itself: the caller
// passes in typed lines and sends what is appended to `out`. open() comes first and prints the
// opening prompt; each take_line() then handles the subject, a slash command or a line of text,
// until saving or abandoning ends the session. The text is one string in which '\r' ends each
// line, and line numbers are counted from it afresh whenever needed. Additions go at the end only,
// and room() bounds them.
constexpr char kLineEnd = '\r';

constexpr std::string_view kHelp =
    "Editor commands, each typed on a line of its own:\r"
    "  /S     save the text and finish\r"
    "  /A     abandon the text\r"
    "  /L     list the text with line numbers\r"
    "  /D n   delete line n\r"
    "  /?     show this list\r"
    "Every other line is added to the end of the text.\r";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// A command is a slash and one character, alone or followed by a blank and
// an argument: "/S", "/d 3". Anything else is text.
bool is_command(std::string_view line) {
  return line.size() >= 2 && line[0] == '/' &&
         (line.size() == 2 || line[2] == ' ');
}

char upper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// A negative limit counts as 0 and leaves an empty text.
std::string cut(std::string text, int limit) {
  const std::size_t most = static_cast<std::size_t>(std::max(limit, 0));
  if (text.size() > most) text.resize(most);
  return text;
}

}  // namespace

// One column stays free, up to a limit of 79: 40 columns give 39, 132 give 79. A width of 1 or
// less is taken as not known and gives 79.
int wrap_margin(int columns) {
  constexpr int kWidest = 79;
  if (columns <= 1) return kWidest;
  return std::min(columns - 1, kWidest);
}

std::vector<std::string> wrap_line(std::string_view line, int margin) {
  // At least 1, so that each turn of the loop shortens the line and the loop ends.
  const std::size_t width = static_cast<std::size_t>(std::max(margin, 1));
  std::vector<std::string> pieces;
  while (line.size() > width) {
    // The last blank that leaves a non-empty piece of at most `width`.
    std::size_t blank = line.find_last_of(' ', width);
    // Steps back over a run of blanks so the piece does not end in one. With a width of 11, "hello
    // world again" has a blank at index 11 and gives "hello world", then "again".
    while (blank != std::string_view::npos && blank > 0 &&
           line[blank - 1] == ' ') {
      --blank;
    }
    // No blank in reach, or only leading ones: the line is cut hard at the width.
    if (blank == std::string_view::npos || blank == 0) {
      pieces.emplace_back(line.substr(0, width));
      line.remove_prefix(width);
      continue;
    }
    pieces.emplace_back(line.substr(0, blank));
    line.remove_prefix(blank);
    // If only blanks remain, the search gives npos and min() turns that into the whole rest.
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  }
  // An empty line still gives one empty piece, which is how a blank line gets into the text.
  if (!line.empty() || pieces.empty()) pieces.emplace_back(line);
  return pieces;
}

// Dropping '\r' here means a typed line cannot bring in a line end of its own and upset the line
// count. Tabs go as well.
std::string without_control_characters(std::string_view line) {
  std::string kept;
  kept.reserve(line.size());
  for (char c : line) {
    // Where char is signed, bytes from 0x80 up would be negative and be dropped; the cast keeps
    // them.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) kept.push_back(c);
  }
  return kept;
}

// The initialisers read the limits from `start`, not from the members, so they do not depend on
// the order in which the members are set up.
EditSession::EditSession(EditorStart start)
    : longest_text_(std::max(start.longest_text, 0)),
      subject_limit_(std::max(start.subject_limit, 0)),
      margin_(std::max(start.margin, 1)),
      text_(cut(std::move(start.text), start.longest_text)),
      subject_(cut(std::move(start.subject), start.subject_limit)),
      stage_(start.offer_subject ? Stage::kSubject : Stage::kText) {}

void EditSession::open(std::string& out) {
  if (stage_ == Stage::kSubject) {
    if (!subject_.empty()) {
      out += "\rThe subject is \"" + subject_ + "\"; press Enter to keep it.";
    }
    out += "\rSubject: ";
    return;
  }
  introduce(out);
  prompt(out);
}

EditOutcome EditSession::take_line(std::string_view line, std::string& out) {
  const std::string clean = without_control_characters(line);
  switch (stage_) {
    case Stage::kDone:
      // Lines after the end change nothing and get the same outcome again.
      return ended_;
    case Stage::kSubject:
      // No command is recognised at this stage: "/A" becomes the subject.
      take_subject(clean, out);
      return EditOutcome::kEditing;
    case Stage::kText:
      break;
  }
  const std::string_view bare = trimmed(clean);
  if (is_command(bare)) {
    const EditOutcome outcome =
        command(upper(bare[1]), trimmed(bare.substr(2)), out);
    if (outcome != EditOutcome::kEditing) {
      stage_ = Stage::kDone;
      ended_ = outcome;
      return outcome;
    }
  } else {
    // The untrimmed line is added, so indentation survives; the trimmed one serves only to
    // recognise commands.
    add_line(clean, out);
  }
  prompt(out);
  return EditOutcome::kEditing;
}

int EditSession::line_count() const {
  int lines =
      static_cast<int>(std::count(text_.begin(), text_.end(), kLineEnd));
  // A last line without its end counts too: "a\rb" is two lines, "a\r" one, and an empty text
  // none.
  if (!text_.empty() && text_.back() != kLineEnd) ++lines;
  return lines;
}

void EditSession::take_subject(std::string_view line, std::string& out) {
  const std::string_view typed = trimmed(line);
  if (!typed.empty()) subject_ = cut(std::string(typed), subject_limit_);
  stage_ = Stage::kText;
  introduce(out);
  prompt(out);
}

void EditSession::introduce(std::string& out) const {
  out += "\rType the text line by line (up to " +
         std::to_string(longest_text_) +
         " characters in all).\rOn a line of its own, /S saves, /A abandons "
         "and /? lists the other commands.\r";
  const int lines = line_count();
  if (lines > 0) {
    out += "The text has " + std::to_string(lines) +
           (lines == 1 ? " line" : " lines") +
           " already; /L lists them. New lines go after them.\r";
  }
}

void EditSession::prompt(std::string& out) const { out += prompt_text(); }

// Shows the number the next line will get, so it jumps by more than one after a line that was
// wrapped.
std::string EditSession::prompt_text() const {
  return std::to_string(line_count() + 1) + ": ";
}

// The margin less the prompt: with a margin of 79, "1: " leaves 76 and "10: " leaves 75. The floor
// stops a long prompt from squeezing the width below kNarrowestTyping, or below the margin if that
// is smaller.
int EditSession::typing_width() const {
  if (stage_ != Stage::kText) return 0;
  const int prompt = static_cast<int>(prompt_text().size());
  return std::max(margin_ - prompt, std::min(margin_, kNarrowestTyping));
}

// Expects the letter in upper case. Only D looks at its argument, so "/S now" saves as well.
EditOutcome EditSession::command(char letter, std::string_view argument,
                                 std::string& out) {
  switch (letter) {
    case 'S':
      return EditOutcome::kSaved;
    case 'A':
      return EditOutcome::kAbandoned;
    case 'L':
      list(out);
      break;
    case 'D':
      delete_line(argument, out);
      break;
    case '?':
      out += kHelp;
      break;
    default:
      out += "/" + std::string(1, letter) +
             " is not an editor command; /? lists them.\r";
      break;
  }
  return EditOutcome::kEditing;
}

std::size_t EditSession::room() const {
  const std::size_t longest = static_cast<std::size_t>(longest_text_);
  // Tested before subtracting, as the unsigned difference would wrap round.
  return text_.size() >= longest ? 0 : longest - text_.size();
}

// Adds all pieces or none. Line ends count against the room: with "ab" unended, adding "cd" needs
// 2 characters and 2 ends, and gives "ab\rcd\r".
void EditSession::add_line(const std::string& line, std::string& out) {
  const std::vector<std::string> pieces = wrap_line(line, margin_);
  // A text given without a final line end gets one before the new line.
  const bool needs_end = !text_.empty() && text_.back() != kLineEnd;
  const std::size_t ends = pieces.size() + (needs_end ? 1 : 0);
  std::size_t needed = ends;
  for (const std::string& piece : pieces) needed += piece.size();
  if (needed > room()) {
    // The line ends are taken off first: room for 10 with one end leaves 9 to type.
    const std::size_t left = room() > ends ? room() - ends : 0u;
    out += "That line does not fit: the text has room for " +
           std::to_string(left) +
           " more characters on a line. The line was not added.\r";
    return;
  }
  if (needs_end) text_ += kLineEnd;
  for (const std::string& piece : pieces) {
    text_ += piece;
    text_ += kLineEnd;
  }
}

void EditSession::list(std::string& out) const {
  const int lines = line_count();
  if (lines == 0) {
    out += "The text is empty.\r";
    return;
  }
  for (int n = 1; n <= lines; ++n) {
    const LineSpan span = line_span(n);
    std::string_view line(text_.data() + span.start, span.length);
    // The span includes the line end, which the last line may lack; removing it here lets every
    // listed line end in exactly one.
    if (!line.empty() && line.back() == kLineEnd) line.remove_suffix(1);
    out += std::to_string(n) + ": ";
    out += line;
    out += kLineEnd;
  }
}

void EditSession::delete_line(std::string_view argument, std::string& out) {
  if (argument.empty()) {
    out += "Say which line to delete, for example /D 3.\r";
    return;
  }
  int n = 0;
  const auto [end, error] =
      std::from_chars(argument.data(), argument.data() + argument.size(), n);
  const int lines = line_count();
  // The range test also upholds what line_span() requires.
  if (error != std::errc() || end != argument.data() + argument.size() ||
      n < 1 || n > lines) {
    out += "There is no line " + std::string(argument) + "; the text has " +
           std::to_string(lines) + (lines == 1 ? " line" : " lines") + ".\r";
    return;
  }
  const LineSpan span = line_span(n);
  // The line end goes with the line, so later lines move up by one number and no blank line is
  // left.
  text_.erase(span.start, span.length);
  out += "Line " + std::to_string(n) + " deleted.\r";
}

EditSession::LineSpan EditSession::line_span(int n) const {
  std::size_t start = 0;
  for (int line = 1; line < n; ++line) {
    start = text_.find(kLineEnd, start) + 1;
  }
  const std::size_t end = text_.find(kLineEnd, start);
  const std::size_t length =
      end == std::string::npos ? text_.size() - start : end - start + 1;
  return {start, length};
}

}  // namespace quillmere::editor
