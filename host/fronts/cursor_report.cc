// Cursor position reports: see cursor_report.h.
#include "host/fronts/cursor_report.h"

#include <charconv>

namespace quillmere::fronts {
namespace {

constexpr unsigned char kEscape = 0x1B;

// A number of 1 to 4 digits, at least 1.
std::optional<int> position(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  int value = 0;
  auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() ||
      value < 1) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Utf8Support utf8_from_probe(const CursorReport& report) {
  if (report.column == 2) return Utf8Support::kYes;
  if (report.column > 2) return Utf8Support::kNo;
  return Utf8Support::kUnknown;
}

// As the line assembler reads sequences: ESC [ starts one, parameter bytes
// (0x20 to 0x3F) continue it, a final byte ends it, and a control byte
// abandons it (an ESC starting the next).
std::optional<CursorReport> CursorReportReader::push(unsigned char byte) {
  switch (state_) {
    case State::kText:
      break;
    case State::kEscape:
      state_ = State::kText;
      if (byte == '[') {
        state_ = State::kCsi;
        parameters_.clear();
        overlong_ = false;
        return std::nullopt;
      }
      break;
    case State::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) {
        if (parameters_.size() < kLongestParameters) {
          parameters_.push_back(static_cast<char>(byte));
        } else {
          overlong_ = true;
        }
        return std::nullopt;
      }
      state_ = State::kText;
      if (byte >= 0x40 && byte <= 0x7E) return finish(byte);
      break;
  }
  if (byte == kEscape) state_ = State::kEscape;
  return std::nullopt;
}

std::optional<CursorReport> CursorReportReader::finish(
    unsigned char final_byte) {
  if (final_byte != 'R' || overlong_) return std::nullopt;
  const std::string_view text = parameters_;
  const std::size_t separator = text.find(';');
  if (separator == std::string_view::npos) return std::nullopt;
  std::optional<int> row = position(text.substr(0, separator));
  std::optional<int> column = position(text.substr(separator + 1));
  if (!row || !column) return std::nullopt;
  return CursorReport{*row, *column};
}

}  // namespace quillmere::fronts
