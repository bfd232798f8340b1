#include "host/catalogue/safe_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>

#include "host/catalogue/printf_format.h"

namespace quillmere::catalogue {
namespace {

// Where formatted text goes: a growing string, or a fixed buffer that cuts.
// Most parts of a number (padding, sign, leading zeros) are empty, so both
// return at once for an empty part rather than call the library.
class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void append(std::string_view text) {
    if (!text.empty()) out_.append(text);
  }
  void fill(char c, std::size_t count) {
    if (count != 0) out_.append(count, c);
  }
  bool full() const { return false; }

 private:
  std::string& out_;
};

class BoundedSink {
 public:
  // capacity >= 1: one byte is always kept for the NUL.
  BoundedSink(char* dest, std::size_t capacity)
      : dest_(dest), room_(capacity - 1) {}
  void append(std::string_view text) {
    const std::size_t n = std::min(text.size(), room_ - used_);
    if (n == 0) return;
    // memmove: an argument text may lie inside the destination buffer.
    std::memmove(dest_ + used_, text.data(), n);
    used_ += n;
  }
  void fill(char c, std::size_t count) {
    const std::size_t n = std::min(count, room_ - used_);
    if (n == 0) return;
    std::memset(dest_ + used_, c, n);
    used_ += n;
  }
  bool full() const { return used_ == room_; }
  std::size_t finish() {
    dest_[used_] = '\0';
    return used_;
  }

 private:
  char* dest_;
  std::size_t room_;
  std::size_t used_ = 0;
};

template <typename Sink>
void append_padded(Sink& sink, const FormatPiece& piece,
                   std::string_view text) {
  const std::size_t width = piece.width > 0 ? std::size_t(piece.width) : 0;
  const std::size_t pad = width > text.size() ? width - text.size() : 0;
  if ((piece.flags & kFlagLeft) != 0) {
    sink.append(text);
    sink.fill(' ', pad);
  } else {
    sink.fill(' ', pad);
    sink.append(text);
  }
}

template <typename Sink>
void write_text(Sink& sink, const FormatPiece& piece, const char* text) {
  if (text == nullptr) text = "";
  std::size_t length;
  if (piece.precision >= 0) {
    // Reads at most `precision` bytes, as %.Ns does.
    const void* nul = std::memchr(text, '\0', std::size_t(piece.precision));
    length = nul != nullptr ? std::size_t(static_cast<const char*>(nul) - text)
                            : std::size_t(piece.precision);
  } else {
    length = std::strlen(text);
  }
  append_padded(sink, piece, std::string_view(text, length));
}

template <typename Sink>
void write_char(Sink& sink, const FormatPiece& piece, long long number) {
  const char c = static_cast<char>(static_cast<unsigned char>(number));
  append_padded(sink, piece, std::string_view(&c, 1));
}

bool is_signed_conversion(char conversion) {
  return conversion == 'd' || conversion == 'i';
}

// The value converted to the type the conversion and its length letter
// name, as a C printf given an argument of that type would see it, then
// widened again: signed conversions keep the sign, unsigned ones the bits.
long long value_as_signed(LengthModifier length, long long number) {
  switch (length) {
    case LengthModifier::kChar:
      return static_cast<signed char>(number);
    case LengthModifier::kShort:
      return static_cast<short>(number);
    case LengthModifier::kNone:
      return static_cast<int>(number);
    case LengthModifier::kLong:
      return static_cast<long>(number);
    case LengthModifier::kLongLong:
      break;
  }
  return number;
}

unsigned long long value_as_unsigned(LengthModifier length, long long number) {
  switch (length) {
    case LengthModifier::kChar:
      return static_cast<unsigned char>(number);
    case LengthModifier::kShort:
      return static_cast<unsigned short>(number);
    case LengthModifier::kNone:
      return static_cast<unsigned>(number);
    case LengthModifier::kLong:
      return static_cast<unsigned long>(number);
    case LengthModifier::kLongLong:
      break;
  }
  return static_cast<unsigned long long>(number);
}

int number_base(char conversion) {
  switch (conversion) {
    case 'o':
      return 8;
    case 'x':
    case 'X':
      return 16;
    default:
      return 10;
  }
}

// The parts of a formatted number, left to right: padding blanks, the sign
// or radix prefix, leading zeros, the digits, then blanks when the field is
// left-aligned.
struct NumberLayout {
  char prefix[2] = {};
  std::size_t prefix_length = 0;
  std::size_t zeros = 0;
  char digits[24];  // 22 octal digits hold any 64-bit value
  std::size_t digit_count = 0;
};

void set_digits(NumberLayout& layout, unsigned long long magnitude, int base,
                bool upper) {
  const std::to_chars_result result = std::to_chars(
      std::begin(layout.digits), std::end(layout.digits), magnitude, base);
  layout.digit_count = std::size_t(result.ptr - layout.digits);
  if (upper) {
    for (std::size_t i = 0; i < layout.digit_count; ++i) {
      const char c = layout.digits[i];
      if (c >= 'a' && c <= 'f') layout.digits[i] = char(c - 'a' + 'A');
    }
  }
}

void set_prefix(NumberLayout& layout, char first, char second) {
  layout.prefix[0] = first;
  layout.prefix[1] = second;
  layout.prefix_length = second != 0 ? 2 : 1;
}

// Lays a number out as C's printf does. The sign flags '+' and ' ' apply
// to signed conversions only and '#' to o, x and X only; elsewhere C gives
// them no meaning and they are ignored. A precision turns the '0' flag off
// and makes that many digits at least; precision 0 prints the value 0 as no
// digits at all (but "%#.0o" still prints its one '0').
NumberLayout lay_out_number(const FormatPiece& piece, long long number) {
  NumberLayout layout;
  const char conversion = piece.conversion;
  const bool alt = (piece.flags & kFlagAlt) != 0;
  unsigned long long magnitude;
  if (is_signed_conversion(conversion)) {
    const long long value = value_as_signed(piece.length, number);
    // Negated as unsigned, so that the most negative value has a magnitude.
    magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                          : static_cast<unsigned long long>(value);
    if (value < 0) {
      set_prefix(layout, '-', 0);
    } else if ((piece.flags & kFlagPlus) != 0) {
      set_prefix(layout, '+', 0);
    } else if ((piece.flags & kFlagSpace) != 0) {
      set_prefix(layout, ' ', 0);
    }
  } else {
    magnitude = value_as_unsigned(piece.length, number);
    if (alt && magnitude != 0 && (conversion == 'x' || conversion == 'X')) {
      set_prefix(layout, '0', conversion);
    }
  }
  if (piece.precision != 0 || magnitude != 0) {
    set_digits(layout, magnitude, number_base(conversion), conversion == 'X');
  }
  const std::size_t precision =
      piece.precision > 0 ? std::size_t(piece.precision) : 0;
  if (precision > layout.digit_count) {
    layout.zeros = precision - layout.digit_count;
  }
  if (alt && conversion == 'o' && layout.zeros == 0 &&
      (layout.digit_count == 0 || layout.digits[0] != '0')) {
    layout.zeros = 1;
  }
  return layout;
}

// Formats a d i u x X or o conversion straight into the sink; nothing of
// the format text reaches the C library, and a wide field costs no buffer.
template <typename Sink>
void write_number(Sink& sink, const FormatPiece& piece, long long number) {
  NumberLayout layout = lay_out_number(piece, number);
  const std::size_t width = piece.width > 0 ? std::size_t(piece.width) : 0;
  const std::size_t used =
      layout.prefix_length + layout.zeros + layout.digit_count;
  std::size_t pad = width > used ? width - used : 0;
  const bool left = (piece.flags & kFlagLeft) != 0;
  if (!left && pad > 0 && (piece.flags & kFlagZero) != 0 &&
      piece.precision < 0) {
    // The '0' flag fills the field with zeros after the sign or prefix.
    layout.zeros += pad;
    pad = 0;
  }
  if (!left) sink.fill(' ', pad);
  sink.append(std::string_view(layout.prefix, layout.prefix_length));
  sink.fill('0', layout.zeros);
  sink.append(std::string_view(layout.digits, layout.digit_count));
  if (left) sink.fill(' ', pad);
}

template <typename Sink>
void write_conversion(Sink& sink, const FormatPiece& piece,
                      const host::FormatArg& arg) {
  switch (piece.conversion) {
    case 's':
      return write_text(sink, piece, arg.text);
    case 'c':
      return write_char(sink, piece, arg.number);
    default:
      return write_number(sink, piece, arg.number);
  }
}

template <typename Sink>
void format_pieces(Sink& sink, std::string_view format,
                   std::span<const host::FormatArg> args) {
  FormatScanner scanner(format);
  FormatPiece piece;
  std::size_t next_arg = 0;
  while (!sink.full() && scanner.next(piece)) {
    switch (piece.kind) {
      case FormatPiece::Kind::kLiteral:
      case FormatPiece::Kind::kMalformed:
        sink.append(piece.source);
        break;
      case FormatPiece::Kind::kPercent:
        sink.append("%");
        break;
      case FormatPiece::Kind::kConversion: {
        const std::size_t index = next_arg++;
        if (index < args.size() &&
            args[index].kind == argument_kind(piece.conversion)) {
          write_conversion(sink, piece, args[index]);
        } else {
          sink.append(piece.source);
        }
        break;
      }
    }
  }
}

}  // namespace

void format_append(std::string& out, const char* format,
                   std::span<const host::FormatArg> args) {
  if (format == nullptr) return;
  const std::string_view text(format);
  StringSink sink(out);
  try {
    // Room for twice the format up front: the arguments of most texts are
    // shorter than the text itself, so their pieces append without growing
    // the string, and a short text needs no allocation at all.
    out.reserve(out.size() + 2 * text.size());
    format_pieces(sink, text, args);
  } catch (...) {
    // Out of memory: keep what was appended; the caller's output is cut.
  }
}

}  // namespace quillmere::catalogue

namespace host {

std::size_t format_into(char* dest, std::size_t capacity, const char* format,
                        std::span<const FormatArg> args) {
  if (dest == nullptr || capacity == 0) return 0;
  quillmere::catalogue::BoundedSink sink(dest, capacity);
  if (format != nullptr) {
    try {
      quillmere::catalogue::format_pieces(sink, format, args);
    } catch (...) {
      // Out of memory for a wide field: the text is cut where it stopped.
    }
  }
  return sink.finish();
}

}  // namespace host
