#include "host/catalog/safe_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/catalog/printf_format.h"

namespace quillmere::catalog {
namespace {

// Where formatted text goes: a growing string, or a fixed buffer that cuts.
class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void append(std::string_view text) { out_.append(text); }
  void fill(char c, std::size_t count) { out_.append(count, c); }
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
    // memmove: an argument text may lie inside the destination buffer.
    std::memmove(dest_ + used_, text.data(), n);
    used_ += n;
  }
  void fill(char c, std::size_t count) {
    const std::size_t n = std::min(count, room_ - used_);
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

const char* length_letters(LengthModifier length) {
  switch (length) {
    case LengthModifier::kChar:
      return "hh";
    case LengthModifier::kShort:
      return "h";
    case LengthModifier::kLong:
      return "l";
    case LengthModifier::kLongLong:
      return "ll";
    case LengthModifier::kNone:
      break;
  }
  return "";
}

// Rebuilds a number conversion for snprintf from the checked fields only,
// so that nothing of the original text reaches the C library. Flags that C
// leaves undefined or meaningless for the conversion ('#' on a decimal, '+'
// and ' ' on an unsigned one) are dropped.
void build_spec(const FormatPiece& piece, char (&spec)[32]) {
  const bool is_signed = is_signed_conversion(piece.conversion);
  const bool alt_allowed = !is_signed && piece.conversion != 'u';
  const char* const flags[] = {
      (piece.flags & kFlagLeft) ? "-" : "",
      (is_signed && (piece.flags & kFlagPlus)) ? "+" : "",
      (is_signed && (piece.flags & kFlagSpace)) ? " " : "",
      (alt_allowed && (piece.flags & kFlagAlt)) ? "#" : "",
      (piece.flags & kFlagZero) ? "0" : ""};
  char width[12] = "";
  if (piece.width >= 0) std::snprintf(width, sizeof width, "%d", piece.width);
  char precision[16] = "";
  if (piece.precision >= 0) {
    std::snprintf(precision, sizeof precision, ".%d", piece.precision);
  }
  std::snprintf(spec, sizeof spec, "%%%s%s%s%s%s%s%s%s%c", flags[0], flags[1],
                flags[2], flags[3], flags[4], width, precision,
                length_letters(piece.length), piece.conversion);
}

template <typename Sink, typename T>
void append_printf(Sink& sink, const char* spec, T value) {
  char small[64];
  const int n = std::snprintf(small, sizeof small, spec, value);
  if (n < 0) return;
  if (std::size_t(n) < sizeof small) {
    sink.append(std::string_view(small, std::size_t(n)));
    return;
  }
  // Only a wide field or a long precision gets here; both are bounded by
  // kMaxFieldWidth.
  std::string large(std::size_t(n) + 1, '\0');
  std::snprintf(large.data(), large.size(), spec, value);
  sink.append(std::string_view(large.data(), std::size_t(n)));
}

// The value converted to the type the conversion names, as a C printf
// given an argument of that type would see it.
template <typename Sink>
void write_number(Sink& sink, const FormatPiece& piece, long long number) {
  char spec[32];
  build_spec(piece, spec);
  const bool is_signed = is_signed_conversion(piece.conversion);
  switch (piece.length) {
    case LengthModifier::kChar:
      return is_signed
                 ? append_printf(sink, spec,
                                 int(static_cast<signed char>(number)))
                 : append_printf(sink, spec,
                                 unsigned(static_cast<unsigned char>(number)));
    case LengthModifier::kShort:
      return is_signed
                 ? append_printf(sink, spec, int(static_cast<short>(number)))
                 : append_printf(sink, spec,
                                 unsigned(static_cast<unsigned short>(number)));
    case LengthModifier::kNone:
      return is_signed
                 ? append_printf(sink, spec, static_cast<int>(number))
                 : append_printf(sink, spec, static_cast<unsigned>(number));
    case LengthModifier::kLong:
      return is_signed ? append_printf(sink, spec, static_cast<long>(number))
                       : append_printf(sink, spec,
                                       static_cast<unsigned long>(number));
    case LengthModifier::kLongLong:
      return is_signed ? append_printf(sink, spec, number)
                       : append_printf(sink, spec,
                                       static_cast<unsigned long long>(number));
  }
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
  StringSink sink(out);
  try {
    format_pieces(sink, format, args);
  } catch (...) {
    // Out of memory: keep what was appended; the caller's output is cut.
  }
}

}  // namespace quillmere::catalog

namespace host {

std::size_t format_into(char* dest, std::size_t capacity, const char* format,
                        std::span<const FormatArg> args) {
  if (dest == nullptr || capacity == 0) return 0;
  quillmere::catalog::BoundedSink sink(dest, capacity);
  if (format != nullptr) {
    try {
      quillmere::catalog::format_pieces(sink, format, args);
    } catch (...) {
      // Out of memory for a wide field: the text is cut where it stopped.
    }
  }
  return sink.finish();
}

}  // namespace host
