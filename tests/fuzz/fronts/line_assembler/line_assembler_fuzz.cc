// The line assembler, given any bytes a user can type and any order of the
// telnet editing commands.
//
// The input: a byte for the line limit (times 17, so the clamp at both
// ends is reached), then a stream in which 0xF8 pushes the byte after it,
// 0xF9 is an Erase Character command, 0xFA an Erase Line command, 0xFB sets
// the limit from the byte after it, 0xFC the wrap width to the byte after
// it, and every other byte is pushed.
//
// What must hold after every step: each Action says exactly what happened
// to the partial line; a line holds printable characters only and never
// more than the limit; a completed line is the partial line as it stood;
// the LF or NUL after a CR never ends a second line; an erase removes
// what its key says; a wrap ends a line within the width and moves the
// last word, only blanks lost between them; and no printable byte
// of an escape sequence (ESC x, ESC O x, ESC [ params final) reaches a line.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/fronts/line_assembler.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

using quillmere::fronts::LineAssembler;
using quillmere::fuzz::InputReader;
using quillmere::fuzz::shown;
using Action = LineAssembler::Action;

constexpr uint8_t kPushNext = 0xF8;
constexpr uint8_t kEraseCharacter = 0xF9;
constexpr uint8_t kEraseLine = 0xFA;
constexpr uint8_t kSetLimit = 0xFB;
constexpr uint8_t kSetWrapWidth = 0xFC;
constexpr std::size_t kLimitStep = 17;

// What a CP437 session keeps.
bool printable(unsigned char c) {
  return (c >= 0x20 && c <= 0x7E) || c >= 0x80;
}

// Whether an erase by `byte` left `after` of `before` as its rules say:
// one character for BS and DEL, the line for Ctrl-U, a word for Ctrl-W.
bool erased_as_said(unsigned char byte, const std::string& before,
                    std::string_view after, std::size_t erased) {
  if (before.empty() || erased == 0 || after.size() + erased != before.size() ||
      std::string_view(before).substr(0, after.size()) != after) {
    return false;
  }
  if (byte == 0x08 || byte == 0x7F) return erased == 1;
  if (byte == 0x15) return after.empty();
  if (byte == 0x17) return after.empty() || after.back() == ' ';
  return false;
}

// What the check knows of the stream: just after a CR line end, or inside
// an escape sequence whose bytes so far were all printable. Anything else
// (an editing command, a control or high byte in a sequence) makes it
// forget, so it only asserts what the rules plainly say.
enum class Known { kNothing, kAfterCr, kAfterEscape, kInCsi, kInSingle };

class Checker {
 public:
  explicit Checker(std::size_t limit) : assembler_(limit) {
    check_line_shape(assembler_.partial(), "partial line");
  }

  void push(unsigned char byte) {
    const std::string before(assembler_.partial());
    const Action action = assembler_.push(byte);
    const std::string step =
        "byte " + shown(std::string_view(reinterpret_cast<char*>(&byte), 1)) +
        " after " + shown(before);
    expect_sequence_rules(byte, action, step);
    switch (action) {
      case Action::kAppend:
        FUZZ_CHECK(printable(byte) && before.size() < assembler_.limit() &&
                       assembler_.partial() == before + char(byte),
                   step + ": append");
        break;
      case Action::kErase:
        FUZZ_CHECK(erased_as_said(byte, before, assembler_.partial(),
                                  assembler_.erased()),
                   step + ": erase");
        break;
      case Action::kLineEnd: {
        FUZZ_CHECK(byte == '\r' || byte == '\n', step + ": line end");
        const std::string line = assembler_.take_line();
        FUZZ_CHECK(line == before && assembler_.partial().empty(),
                   step + ": the line is " + shown(line));
        check_line_shape(line, "line");
        break;
      }
      case Action::kWrap:
        check_wrap(byte, before, step);
        break;
      case Action::kNothing:
        FUZZ_CHECK(assembler_.partial() == before, step + ": nothing");
        break;
    }
    known_ = next_known(byte, action);
    check_line_shape(assembler_.partial(), "partial line");
  }

  void erase_character() {
    const std::string before(assembler_.partial());
    const Action action = assembler_.erase_character();
    FUZZ_CHECK(action == (before.empty() ? Action::kNothing : Action::kErase) &&
                   assembler_.partial() ==
                       std::string_view(before).substr(
                           0, before.empty() ? 0 : before.size() - 1),
               "erase character after " + shown(before));
    known_ = Known::kNothing;
  }

  void erase_line() {
    const std::size_t before = assembler_.partial().size();
    FUZZ_CHECK(
        assembler_.erase_line() == before && assembler_.partial().empty(),
        "erase line");
    known_ = Known::kNothing;
  }

  void set_wrap_width(std::size_t width) {
    assembler_.set_wrap_width(width);
    known_ = Known::kNothing;
  }

  void set_limit(std::size_t limit) {
    const std::string before(assembler_.partial());
    assembler_.set_limit(limit);
    const std::size_t clamped = limit < 1
                                    ? 1
                                    : (limit > quillmere::fronts::kMaxLineLimit
                                           ? quillmere::fronts::kMaxLineLimit
                                           : limit);
    FUZZ_CHECK(
        assembler_.limit() == clamped &&
            assembler_.partial() == std::string_view(before).substr(0, clamped),
        "set_limit(" + std::to_string(limit) + ")");
    known_ = Known::kNothing;
    check_line_shape(assembler_.partial(), "partial line");
  }

 private:
  // `before` is the line, blanks, then the word that moved (the new line
  // without the byte typed, which is not a blank); a typed blank moves
  // nothing and is dropped.
  void check_wrap(unsigned char byte, const std::string& before,
                  const std::string& step) {
    const std::size_t width = assembler_.wrap_width();
    const std::string line = assembler_.take_line();
    const std::string next(assembler_.partial());
    FUZZ_CHECK(printable(byte) && width > 0 && before.size() >= width &&
                   line.size() <= width && before.starts_with(line),
               step + ": wrapped into " + shown(line));
    check_line_shape(line, "line");
    if (byte == ' ') {
      FUZZ_CHECK(next.empty(), step + ": a blank starts no line");
      return;
    }
    FUZZ_CHECK(!next.empty() && next.back() == char(byte),
               step + ": the new line is " + shown(next));
    const std::string moved = next.substr(0, next.size() - 1);
    const std::string between =
        before.substr(line.size(), before.size() - line.size() - moved.size());
    FUZZ_CHECK(before.ends_with(moved) &&
                   moved.find(' ') == std::string::npos &&
                   between.find_first_not_of(' ') == std::string::npos,
               step + ": moved " + shown(moved));
    std::string erasures;
    for (std::size_t i = 0; i < moved.size(); ++i) erasures += "\b \b";
    FUZZ_CHECK(
        assembler_.wrap_echo() == erasures && assembler_.echo_text() == next,
        step + ": the echo of the wrap");
  }

  void check_line_shape(std::string_view line, const char* what) {
    FUZZ_CHECK(line.size() <= assembler_.limit(),
               std::string(what) + " over the limit: " + shown(line));
    for (unsigned char c : line) {
      FUZZ_CHECK(printable(c), std::string(what) + " holds " + shown(line));
    }
  }

  void expect_sequence_rules(unsigned char byte, Action action,
                             const std::string& step) {
    switch (known_) {
      case Known::kAfterCr:
        if (byte == '\n' || byte == '\0') {
          FUZZ_CHECK(action == Action::kNothing,
                     step + ": the end of a CR line end did more");
        }
        break;
      case Known::kAfterEscape:
      case Known::kInCsi:
      case Known::kInSingle:
        if (printable(byte)) {
          FUZZ_CHECK(action == Action::kNothing,
                     step + ": a byte of an escape sequence reached the line");
        }
        break;
      case Known::kNothing:
        break;
    }
  }

  Known next_known(unsigned char byte, Action action) const {
    if (action == Action::kLineEnd && byte == '\r') return Known::kAfterCr;
    const bool in_sequence = known_ == Known::kAfterEscape ||
                             known_ == Known::kInCsi ||
                             known_ == Known::kInSingle;
    if (!in_sequence || !printable(byte)) {
      return byte == 0x1B ? Known::kAfterEscape : Known::kNothing;
    }
    if (known_ == Known::kAfterEscape) {
      if (byte == '[') return Known::kInCsi;
      if (byte == 'O') return Known::kInSingle;
      return Known::kNothing;
    }
    if (known_ == Known::kInCsi && byte <= 0x3F) return Known::kInCsi;
    return Known::kNothing;
  }

  LineAssembler assembler_;
  Known known_ = Known::kNothing;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  Checker checker(std::size_t(input.byte()) * kLimitStep);
  while (!input.rest().empty()) {
    const uint8_t op = input.byte();
    switch (op) {
      case kPushNext:
        checker.push(input.byte());
        break;
      case kEraseCharacter:
        checker.erase_character();
        break;
      case kEraseLine:
        checker.erase_line();
        break;
      case kSetLimit:
        checker.set_limit(std::size_t(input.byte()) * kLimitStep);
        break;
      case kSetWrapWidth:
        checker.set_wrap_width(input.byte());
        break;
      default:
        checker.push(op);
        break;
    }
  }
  return 0;
}
