/*
 * Splits a printf format into literal runs, percent signs, conversions and malformed conversions,
 * so that a caller can treat each by itself. FormatScanner::next looks at the character at pos_
 * and passes conversions to read_conversion, whose helpers move pos_ past what they read. The
 * pieces' sources, laid end to end, give back the whole format, malformed parts included. The free
 * functions tell which kind of argument a letter takes and make text fit to show in messages.
 */
#include "host/catalog/printf_format.h"

#include <cstdio>
#include <cstring>

namespace quillmere::catalog {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Zero means "not a flag" and ends the flag loop in read_conversion.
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
  // strchr also finds the string's closing NUL, so without the first test a NUL byte in the format
  // would pass as a conversion letter.
  return c != 0 && std::strchr("diuxXocs", c) != nullptr;
}

// Characters that may stand between the '%' and the conversion letter of
// any printf dialect; used only to show a malformed conversion whole.
bool is_spec_character(char c) {
  return c != 0 && std::strchr("-+ #0123456789.*$hlLqjzt", c) != nullptr;
}

}  // namespace

// Each true result moves pos_ forward by at least one character, so a loop over next() ends.
bool FormatScanner::next(FormatPiece& piece) {
  if (pos_ >= format_.size()) return false;
  // Callers may reuse one piece, so flags, width and precision from the last conversion must not
  // linger.
  piece = FormatPiece{};
  if (format_[pos_] != '%') {
    std::size_t end = format_.find('%', pos_);
    if (end == std::string_view::npos) end = format_.size();
    piece.kind = FormatPiece::Kind::kLiteral;
    piece.source = format_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }
  // Only two adjacent percent signs count. "%5%" goes to read_conversion and comes back malformed,
  // as does a lone '%' at the end.
  if (pos_ + 1 < format_.size() && format_[pos_ + 1] == '%') {
    piece.kind = FormatPiece::Kind::kPercent;
    piece.source = format_.substr(pos_, 2);
    pos_ += 2;
    return true;
  }
  read_conversion(piece);
  return true;
}

// With no digit at pos_ the value is left alone, so the caller can tell an absent field from a
// zero. A longer run is consumed whole, even past the cap.
bool FormatScanner::read_digits(int& value) {
  if (pos_ >= format_.size() || !is_digit(format_[pos_])) return false;
  value = 0;
  while (pos_ < format_.size() && is_digit(format_[pos_])) {
    // Past the cap the exact value no longer matters; stop growing so
    // that no run of digits can overflow.
    if (value <= kMaxFieldWidth) value = value * 10 + (format_[pos_] - '0');
    ++pos_;
  }
  return true;
}

void FormatScanner::finish_malformed(FormatPiece& piece, std::size_t start,
                                     SpecFault fault) {
  // The offending character belongs to the malformed piece, so that the
  // text after it is read as ordinary text again.
  if (pos_ < format_.size() && fault != SpecFault::kIncomplete) ++pos_;
  piece.kind = FormatPiece::Kind::kMalformed;
  piece.fault = fault;
  piece.source = format_.substr(start, pos_ - start);
}

void FormatScanner::read_length(FormatPiece& piece) {
  if (pos_ >= format_.size()) return;
  const char letter = format_[pos_];
  if (letter != 'h' && letter != 'l') return;
  ++pos_;
  // Only the same letter twice counts as doubled. In "%hld" the 'h' is taken alone and the 'l' is
  // then refused as a conversion letter.
  const bool doubled = pos_ < format_.size() && format_[pos_] == letter;
  if (doubled) ++pos_;
  if (letter == 'h') {
    piece.length = doubled ? LengthModifier::kChar : LengthModifier::kShort;
  } else {
    piece.length = doubled ? LengthModifier::kLongLong : LengthModifier::kLong;
  }
}

void FormatScanner::read_conversion(FormatPiece& piece) {
  const std::size_t start = pos_++;
  auto at_end = [&] { return pos_ >= format_.size(); };
  // Flags come in any order and may repeat. A leading zero is taken here, so "%05d" has the zero
  // flag and width 5.
  while (!at_end() && flag_bit(format_[pos_]) != 0) {
    piece.flags |= flag_bit(format_[pos_++]);
  }
  if (!at_end() && format_[pos_] == '*') {
    return finish_malformed(piece, start, SpecFault::kStar);
  }
  read_digits(piece.width);
  // The digits of "%1$s" were read as a width; the '$' shows they were an argument position.
  if (!at_end() && format_[pos_] == '$') {
    return finish_malformed(piece, start, SpecFault::kPositional);
  }
  if (!at_end() && format_[pos_] == '.') {
    ++pos_;
    if (!at_end() && format_[pos_] == '*') {
      return finish_malformed(piece, start, SpecFault::kStar);
    }
    // A point with no digits means precision 0, as in C, so "%.s" writes no text.
    if (!read_digits(piece.precision)) piece.precision = 0;
  }
  read_length(piece);
  if (at_end()) return finish_malformed(piece, start, SpecFault::kIncomplete);
  const char conversion = format_[pos_];
  // In C, %n stores a count through a pointer argument, so it gets a fault of its own.
  if (conversion == 'n') {
    return finish_malformed(piece, start, SpecFault::kWriteBack);
  }
  // A length letter before c or s would ask for a wide character or text,
  // which no argument ever is.
  const bool text_like = conversion == 'c' || conversion == 's';
  if (!is_accepted_conversion(conversion) ||
      (text_like && piece.length != LengthModifier::kNone)) {
    return finish_malformed(piece, start, SpecFault::kUnknownConversion);
  }
  ++pos_;
  piece.source = format_.substr(start, pos_ - start);
  // Tested after the letter is taken, so the source holds the whole conversion. finish_malformed
  // would step over one character too many here.
  if (piece.width > kMaxFieldWidth || piece.precision > kMaxFieldWidth) {
    piece.kind = FormatPiece::Kind::kMalformed;
    piece.fault = SpecFault::kFieldTooWide;
    return;
  }
  piece.kind = FormatPiece::Kind::kConversion;
  piece.conversion = conversion;
}

host::ArgKind argument_kind(char conversion) {
  return conversion == 's' ? host::ArgKind::kText : host::ArgKind::kNumber;
}

// `start` is the index of the '%'. For "%-5.2qd now" this shows "%-5.2qd", while the scanner's
// piece ends at the 'q' it refuses.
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
    // Where char is signed, a byte such as 0xC3 would be negative and print as FFFFFFC3. Unsigned,
    // it takes two digits, and hex holds exactly those, the two characters before them and the
    // NUL.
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

}  // namespace quillmere::catalog
