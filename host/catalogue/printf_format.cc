#include "host/catalogue/printf_format.h"

#include <cstdio>
#include <cstring>

namespace quillmere::catalogue {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

uint8_t flag_bit(char c) {
  switch (c) {
    case '-':
      return kFlagLeft;
    case '+':
      return kFlagPlus;
    case ' ':
      return kFlagSpace;
    case '#':
      return kFlagAlt;
    case '0':
      return kFlagZero;
    default:
      return 0;
  }
}

bool is_accepted_conversion(char c) {
  switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
    case 's':
      return true;
    default:
      return false;
  }
}

// Characters that may stand between the '%' and the conversion letter of
// any printf dialect; used only to show a malformed conversion whole.
bool is_spec_character(char c) {
  return c != 0 && std::strchr("-+ #0123456789.*$hlLqjzt", c) != nullptr;
}

// The readers of a conversion work on a copy of the format's view and a
// local position, which the compiler can keep in registers.

// Reads decimal digits at `at` into `value`, capped above kMaxFieldWidth.
// Returns the position after them; `at` itself when there is none (value
// is then unchanged).
inline std::size_t read_digits(std::string_view format, std::size_t at,
                               int& value) {
  if (at >= format.size() || !is_digit(format[at])) return at;
  int read = 0;
  for (; at < format.size() && is_digit(format[at]); ++at) {
    // Past the cap the exact value no longer matters; stop growing so
    // that no run of digits can overflow.
    if (read <= kMaxFieldWidth) read = read * 10 + (format[at] - '0');
  }
  value = read;
  return at;
}

// Reads a length letter (h hh l ll) at `at`, when there is one. Returns
// the position after it.
inline std::size_t read_length(std::string_view format, std::size_t at,
                               LengthModifier& length) {
  if (at >= format.size()) return at;
  const char letter = format[at];
  if (letter != 'h' && letter != 'l') return at;
  ++at;
  const bool doubled = at < format.size() && format[at] == letter;
  if (doubled) ++at;
  if (letter == 'h') {
    length = doubled ? LengthModifier::kChar : LengthModifier::kShort;
  } else {
    length = doubled ? LengthModifier::kLongLong : LengthModifier::kLong;
  }
  return at;
}

// Makes `piece` the malformed conversion from `start`, up to the offending
// character at `at`. Returns the position after the piece.
std::size_t finish_malformed(std::string_view format, std::size_t start,
                             std::size_t at, ConversionFault fault,
                             FormatPiece& piece) {
  // The offending character belongs to the malformed piece, so that the
  // text after it is read as ordinary text again.
  if (at < format.size() && fault != ConversionFault::kIncomplete) ++at;
  piece.kind = FormatPiece::Kind::kMalformed;
  piece.fault = fault;
  piece.source = format.substr(start, at - start);
  return at;
}

// Reads the shape nearly every text uses, %s %d %-20s %4d: an optional
// '-', a width of at most four digits that does not start with 0 (a flag)
// and a conversion letter. Returns the position after it, or 0 when the
// conversion at `start` has another shape; `piece` (reset) is then left
// as it was.
std::size_t read_plain_conversion(std::string_view format, std::size_t start,
                                  FormatPiece& piece) {
  auto char_at = [&](std::size_t at) {
    return at < format.size() ? format[at] : '\0';
  };
  std::size_t at = start + 1;
  const bool left = char_at(at) == '-';
  if (left) ++at;
  const std::size_t digits_start = at;
  int width = 0;
  for (char c = char_at(at); is_digit(c); c = char_at(++at)) {
    if (at - digits_start == 4 || (at == digits_start && c == '0')) return 0;
    width = width * 10 + (c - '0');
  }
  const char conversion = char_at(at);
  if (!is_accepted_conversion(conversion)) return 0;
  ++at;
  piece.kind = FormatPiece::Kind::kConversion;
  piece.source = std::string_view(format.data() + start, at - start);
  if (left) piece.flags = kFlagLeft;
  if (at - 1 > digits_start) piece.width = width;
  piece.conversion = conversion;
  return at;
}

// Reads a conversion of any shape, well-formed or not.
std::size_t read_any_conversion(std::string_view format, std::size_t start,
                                FormatPiece& piece) {
  std::size_t at = start + 1;
  auto next_is = [&](char c) { return at < format.size() && format[at] == c; };
  auto malformed = [&](ConversionFault fault) {
    return finish_malformed(format, start, at, fault, piece);
  };
  for (; at < format.size() && flag_bit(format[at]) != 0; ++at) {
    piece.flags |= flag_bit(format[at]);
  }
  if (next_is('*')) return malformed(ConversionFault::kStar);
  at = read_digits(format, at, piece.width);
  if (next_is('$')) return malformed(ConversionFault::kPositional);
  if (next_is('.')) {
    ++at;
    if (next_is('*')) return malformed(ConversionFault::kStar);
    const std::size_t digits = at;
    at = read_digits(format, at, piece.precision);
    if (at == digits) piece.precision = 0;
  }
  at = read_length(format, at, piece.length);
  if (at >= format.size()) return malformed(ConversionFault::kIncomplete);
  const char conversion = format[at];
  if (conversion == 'n') return malformed(ConversionFault::kWriteBack);
  // A length letter before c or s would ask for a wide character or text,
  // which no argument ever is.
  const bool text_like = conversion == 'c' || conversion == 's';
  if (!is_accepted_conversion(conversion) ||
      (text_like && piece.length != LengthModifier::kNone)) {
    return malformed(ConversionFault::kUnknownConversion);
  }
  ++at;
  piece.source = std::string_view(format.data() + start, at - start);
  if (piece.width > kMaxFieldWidth || piece.precision > kMaxFieldWidth) {
    piece.kind = FormatPiece::Kind::kMalformed;
    piece.fault = ConversionFault::kFieldTooWide;
    return at;
  }
  piece.kind = FormatPiece::Kind::kConversion;
  piece.conversion = conversion;
  return at;
}

}  // namespace

std::size_t FormatScanner::read_conversion(std::string_view format,
                                           std::size_t start,
                                           FormatPiece& piece) {
  if (const std::size_t end = read_plain_conversion(format, start, piece)) {
    return end;
  }
  return read_any_conversion(format, start, piece);
}

std::string conversion_display(std::string_view format, std::size_t start) {
  std::size_t end = start + 1;
  while (end < format.size() && is_spec_character(format[end])) ++end;
  if (end < format.size()) ++end;
  return visible_text(format.substr(start, end - start));
}

std::string visible_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace quillmere::catalogue
