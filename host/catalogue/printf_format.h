// Reads a printf-style format piece by piece: runs of literal text, the
// literal percent "%%", conversions, and malformed conversions.
//
// This is the one reading of a format the host has: the start-up check of
// the message file refuses what it finds malformed, and the formatter
// writes a malformed conversion out as it stands. Both therefore agree on
// what a text means.
//
// Accepted conversions: '%' [flags -+ #0] [width] ['.' precision]
// [length hh h l ll] and one of d i u x X o c s (no length letter before c
// or s). Width and precision are
// decimal digits of at most kMaxFieldWidth. Everything else is malformed:
// '*' widths, positional arguments (%1$s), %n, other conversions and
// length modifiers, a '%' at the end of the text, a field too wide.
//
// A FormatScanner holds a view of the format: the format must outlive it,
// and the views in the pieces it returns point into the format.
#ifndef QUILLMERE_HOST_CATALOGUE_PRINTF_FORMAT_H_
#define QUILLMERE_HOST_CATALOGUE_PRINTF_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "module/host/catalogue.h"

namespace quillmere::catalogue {

// The widest field and the longest precision a conversion may ask for, so
// that no text can make one conversion produce more than about this much.
inline constexpr int kMaxFieldWidth = 9999;

// Flag bits of a conversion.
inline constexpr uint8_t kFlagLeft = 0x01;   // '-'
inline constexpr uint8_t kFlagPlus = 0x02;   // '+'
inline constexpr uint8_t kFlagSpace = 0x04;  // ' '
inline constexpr uint8_t kFlagAlt = 0x08;    // '#'
inline constexpr uint8_t kFlagZero = 0x10;   // '0'

enum class LengthModifier : uint8_t {
  kNone,      // int
  kChar,      // hh
  kShort,     // h
  kLong,      // l
  kLongLong,  // ll
};

// Why a conversion is malformed.
enum class ConversionFault : uint8_t {
  kNone,
  kIncomplete,         // the text ends inside the conversion
  kStar,               // '*' width or precision
  kPositional,         // %1$s
  kWriteBack,          // %n
  kUnknownConversion,  // any other conversion or length modifier
  kFieldTooWide,       // width or precision above kMaxFieldWidth
};

struct FormatPiece {
  enum class Kind : uint8_t {
    kLiteral,     // text copied as it stands
    kPercent,     // "%%": one '%'
    kConversion,  // a well-formed conversion: the fields below are set
    kMalformed,   // fault says why; written out as it stands
  };
  Kind kind = Kind::kLiteral;
  // The bytes of the format this piece covers. For a malformed conversion:
  // from the '%' up to and including the character that made it malformed
  // (or to the end of the text).
  std::string_view source;
  uint8_t flags = 0;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  LengthModifier length = LengthModifier::kNone;
  char conversion = 0;  // d i u x X o c s
  ConversionFault fault = ConversionFault::kNone;
};

class FormatScanner {
 public:
  explicit FormatScanner(std::string_view format) : format_(format) {}

  // Fills `piece` with the next piece and returns true; false when the
  // whole format has been read (piece is then unchanged).
  //
  // Inline: the formatter calls this for every piece of every text it
  // prints, and most pieces are short runs of literal text.
  bool next(FormatPiece& piece) {
    const std::size_t size = format_.size();
    if (pos_ >= size) return false;
    piece = FormatPiece{};
    const char* const at = format_.data() + pos_;
    if (*at != '%') {
      const std::size_t length = literal_length(at, size - pos_);
      piece.kind = FormatPiece::Kind::kLiteral;
      piece.source = std::string_view(at, length);
      pos_ += length;
    } else if (pos_ + 1 < size && at[1] == '%') {
      piece.kind = FormatPiece::Kind::kPercent;
      piece.source = std::string_view(at, 2);
      pos_ += 2;
    } else {
      pos_ = read_conversion(format_, pos_, piece);
    }
    return true;
  }

 private:
  // The length of the run of literal text at `text` (whose first byte is
  // not '%'), up to the next '%' or the end of the `size` bytes. Most runs
  // between conversions are a few blanks, found sooner by a look at each
  // byte than by a call to memchr; longer runs are left to memchr.
  static std::size_t literal_length(const char* text, std::size_t size) {
    constexpr std::size_t kShortRun = 8;
    const std::size_t looked = size < kShortRun ? size : kShortRun;
    for (std::size_t n = 1; n < looked; ++n) {
      if (text[n] == '%') return n;
    }
    if (size == looked) return size;
    const void* percent = std::memchr(text + looked, '%', size - looked);
    return percent != nullptr
               ? std::size_t(static_cast<const char*>(percent) - text)
               : size;
  }

  // Reads the conversion whose '%' is at `start` into `piece` (reset).
  // Returns the position after it.
  static std::size_t read_conversion(std::string_view format, std::size_t start,
                                     FormatPiece& piece);

  std::string_view format_;
  std::size_t pos_ = 0;
};

// The kind of argument a well-formed conversion consumes: kText for 's',
// kNumber for the others.
inline host::ArgKind argument_kind(char conversion) {
  return conversion == 's' ? host::ArgKind::kText : host::ArgKind::kNumber;
}

// The text to show for the conversion that starts at `start` of `format`
// in an error message: the '%', then every character that can belong to a
// conversion (flags, digits, '.', '*', '$', length letters), then one more
// character when there is one. Printable characters only; others appear
// as \xHH.
std::string conversion_display(std::string_view format, std::size_t start);

// `text` with every byte outside printable ASCII written as \xHH, for
// error messages that quote a file.
std::string visible_text(std::string_view text);

}  // namespace quillmere::catalogue

#endif  // QUILLMERE_HOST_CATALOGUE_PRINTF_FORMAT_H_
