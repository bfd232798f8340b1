// Line assembly: see line_assembler.h for the rules.
#include "host/fronts/line_assembler.h"

#include <algorithm>
#include <utility>

namespace quillmere::fronts {
namespace {

constexpr unsigned char kNul = 0x00;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEraseLineKey = 0x15;  // Ctrl-U
constexpr unsigned char kEraseWordKey = 0x17;  // Ctrl-W
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kDelete = 0x7F;
constexpr std::string_view kEraseOnScreen = "\b \b";

bool is_printable(unsigned char byte) {
  return (byte >= 0x20 && byte <= 0x7E) || byte >= 0x80;
}
bool is_control(unsigned char byte) { return byte < 0x20; }

}  // namespace

LineAssembler::LineAssembler(std::size_t limit) : limit_(kDefaultLineLimit) {
  set_limit(limit);
}

void LineAssembler::set_limit(std::size_t limit) {
  limit_ = std::clamp<std::size_t>(limit, 1, kMaxLineLimit);
  if (line_.size() > limit_) line_.resize(limit_);
}

void LineAssembler::set_charset(Charset charset) {
  charset_ = charset;
  decoder_.reset();
}

LineAssembler::Action LineAssembler::push(unsigned char byte) {
  if (decoder_.pending()) return push_utf8(byte);
  switch (state_) {
    case State::kText:
      return push_text(byte);
    case State::kAfterCr:
      state_ = State::kText;
      if (byte == kLineFeed || byte == kNul) return Action::kNothing;
      return push_text(byte);
    case State::kEscape:
      return push_escape(byte);
    case State::kCsi:
      return push_csi(byte);
    case State::kSingle:
      return push_single(byte);
  }
  return Action::kNothing;
}

LineAssembler::Action LineAssembler::push_text(unsigned char byte) {
  switch (byte) {
    case kCarriageReturn:
      return end_line(State::kAfterCr);
    case kLineFeed:
      return end_line(State::kText);
    case kBackspace:
    case kDelete:
      return erase_character();
    case kEraseLineKey:
      return erased_count(erase_line());
    case kEraseWordKey:
      return erase_word();
    case kEscape:
      state_ = State::kEscape;
      return Action::kNothing;
    default:
      if (byte >= 0x80 && charset_ == Charset::kUtf8) return push_utf8(byte);
      return is_printable(byte) ? append(byte) : Action::kNothing;
  }
}

// A refused sequence is one '?'; the byte that cut it short, when it starts
// something of its own, is read again.
LineAssembler::Action LineAssembler::push_utf8(unsigned char byte) {
  char32_t c = decoder_.push(byte);
  if (c == charset::Utf8Decoder::kMore) return Action::kNothing;
  if (c != charset::Utf8Decoder::kInvalid) return push_character(c);
  if (!decoder_.take_replay()) return append(charset::kUnknownCharacter);
  // This '?' never wraps (a line may pass the wrap width by it), so that
  // the byte read again can only add to the same line.
  Action refused = append(charset::kUnknownCharacter, false);
  std::string refused_echo = echo_;
  Action next = push(byte);
  if (refused != Action::kAppend) return next;
  // Both show: the '?' first.
  if (next == Action::kAppend) {
    echo_ = refused_echo + echo_;
    return Action::kAppend;
  }
  if (next == Action::kWrap) {
    wrap_echo_.insert(0, refused_echo);
    return Action::kWrap;
  }
  // An erasure takes the '?' first, which the screen never showed.
  if (next == Action::kErase) return erased_count(erased_ - 1);
  echo_ = refused_echo;
  return next == Action::kNothing ? Action::kAppend : next;
}

LineAssembler::Action LineAssembler::push_character(char32_t c) {
  if (c < 0x80) return push_text(static_cast<unsigned char>(c));
  if (charset::is_combining_mark(c)) {
    char composed =
        line_.empty() ? char(0) : charset::compose_cp437(line_.back(), c);
    if (composed == 0) return append(charset::kUnknownCharacter);
    line_.back() = composed;
    echo_.clear();
    charset::append_utf8(c, echo_);
    return Action::kAppend;
  }
  return append(static_cast<unsigned char>(charset::unicode_to_cp437(c)));
}

LineAssembler::Action LineAssembler::erase_word() {
  const std::size_t end = line_.size();
  std::size_t start = 0;
  if (std::size_t last = line_.find_last_not_of(' ');
      last != std::string::npos) {
    std::size_t space = line_.find_last_of(' ', last);
    start = space == std::string::npos ? 0 : space + 1;
  }
  line_.resize(start);
  return erased_count(end - start);
}

LineAssembler::Action LineAssembler::erased_count(std::size_t count) {
  erased_ = count;
  return count > 0 ? Action::kErase : Action::kNothing;
}

// ESC [ starts a control sequence, ESC O a single-character one (the keypad
// and F1 to F4); any other character after ESC is an Alt key, dropped with
// the ESC. A control byte abandons the sequence and counts on its own.
LineAssembler::Action LineAssembler::push_escape(unsigned char byte) {
  state_ = State::kText;
  if (is_control(byte)) return push_text(byte);
  if (byte == '[') state_ = State::kCsi;
  if (byte == 'O') state_ = State::kSingle;
  return Action::kNothing;
}

// Parameter and intermediate bytes (0x20 to 0x3F) continue the sequence; a
// final byte (0x40 to 0x7E) or any other byte ends it.
LineAssembler::Action LineAssembler::push_csi(unsigned char byte) {
  if (byte >= 0x20 && byte <= 0x3F) return Action::kNothing;
  state_ = State::kText;
  if (is_control(byte)) return push_text(byte);
  return Action::kNothing;
}

LineAssembler::Action LineAssembler::push_single(unsigned char byte) {
  state_ = State::kText;
  if (is_control(byte)) return push_text(byte);
  return Action::kNothing;
}

LineAssembler::Action LineAssembler::end_line(State next) {
  state_ = next;
  std::swap(completed_, line_);
  line_.clear();
  return Action::kLineEnd;
}

LineAssembler::Action LineAssembler::append(unsigned char byte, bool may_wrap) {
  if (line_.size() >= limit_) return Action::kNothing;
  if (may_wrap && wrap_width_ > 0 && line_.size() >= wrap_width_) {
    return wrap(byte);
  }
  line_.push_back(static_cast<char>(byte));
  echo_.clear();
  echo_characters(std::string_view(line_).substr(line_.size() - 1));
  return Action::kAppend;
}

// The line is broken after its last word that has a blank before it and
// text before the blank; the word moves with `byte`. Without such a word
// the line is broken where it stands and `byte` alone starts the new line.
LineAssembler::Action LineAssembler::wrap(unsigned char byte) {
  std::string next;
  std::size_t end = line_.size();
  if (byte == ' ') {
    // The break falls at the blank: the blank goes with it.
    end = line_.find_last_not_of(' ') + 1;
    if (end == 0) end = line_.size();
  } else {
    next.push_back(static_cast<char>(byte));
    const std::size_t blank = line_.find_last_of(' ');
    const std::size_t text =
        blank == std::string::npos ? blank : line_.find_last_not_of(' ', blank);
    if (text != std::string::npos) {
      next.insert(0, line_, blank + 1);
      end = text + 1;
    }
  }
  // The moved word was on the screen up to the byte just typed.
  wrap_echo_.clear();
  for (std::size_t i = 1; i < next.size(); ++i) {
    wrap_echo_.append(kEraseOnScreen);
  }
  line_.resize(end);
  std::swap(completed_, line_);
  line_ = std::move(next);
  echo_.clear();
  echo_characters(line_);
  return Action::kWrap;
}

void LineAssembler::echo_characters(std::string_view stored) {
  if (charset_ == Charset::kCp437) {
    echo_.append(stored);
    return;
  }
  for (const char c : stored) {
    charset::append_utf8(
        charset::cp437_to_unicode(static_cast<unsigned char>(c)), echo_);
  }
}

LineAssembler::Action LineAssembler::erase_character() {
  if (line_.empty()) return Action::kNothing;
  line_.pop_back();
  erased_ = 1;
  return Action::kErase;
}

std::size_t LineAssembler::erase_line() {
  std::size_t erased = line_.size();
  line_.clear();
  return erased;
}

std::string LineAssembler::take_line() {
  std::string line = std::move(completed_);
  completed_.clear();
  return line;
}

}  // namespace quillmere::fronts
