// The reading of a format: the pieces FormatScanner returns for literal
// runs of every length around its short look, for conversions of every
// shape (the plain ones it reads at once and all the others), and for the
// malformed ones at the edges of the plain shape.
#include "host/catalogue/printf_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::catalogue {
namespace {

using Kind = FormatPiece::Kind;

std::vector<FormatPiece> pieces_of(std::string_view format) {
  std::vector<FormatPiece> pieces;
  FormatScanner scanner(format);
  FormatPiece piece;
  while (scanner.next(piece)) pieces.push_back(piece);
  return pieces;
}

// The one piece `format` is read as.
FormatPiece only_piece(std::string_view format) {
  const std::vector<FormatPiece> pieces = pieces_of(format);
  EXPECT_EQ(pieces.size(), 1u) << format;
  return pieces.empty() ? FormatPiece{} : pieces.front();
}

TEST(FormatScanner, LiteralRunsEndAtTheNextPercentWhateverTheirLength) {
  // Runs shorter than, as long as and longer than the bytes looked at one
  // by one before memchr takes over.
  for (std::size_t length = 1; length <= 20; ++length) {
    const std::string run(length, 'a');
    SCOPED_TRACE("run of " + std::to_string(length));
    const std::string format = run + "%d" + run;
    const std::vector<FormatPiece> pieces = pieces_of(format);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].kind, Kind::kLiteral);
    EXPECT_EQ(pieces[0].source, run);
    EXPECT_EQ(pieces[1].kind, Kind::kConversion);
    EXPECT_EQ(pieces[1].source, "%d");
    EXPECT_EQ(pieces[2].kind, Kind::kLiteral);
    EXPECT_EQ(pieces[2].source, run);
  }
}

TEST(FormatScanner, ALiteralRunNeverReadsPastItsView) {
  // Each view is a heap block of exactly its size, without a NUL: a read
  // past its end is seen by the address sanitizer of the test build.
  for (std::size_t size = 1; size <= 20; ++size) {
    SCOPED_TRACE("view of " + std::to_string(size));
    const auto bytes = std::make_unique<char[]>(size);
    std::fill_n(bytes.get(), size, 'a');
    const FormatPiece piece = only_piece(std::string_view(bytes.get(), size));
    EXPECT_EQ(piece.kind, Kind::kLiteral);
    EXPECT_EQ(piece.source.size(), size);
  }
}

// What a conversion built of these parts must be read as.
struct Shape {
  std::string flags;
  int width;      // -1: none
  int precision;  // -1: none; -2: a '.' alone (precision 0)
  std::string length;
  char conversion;
};

std::string format_of(const Shape& s) {
  std::string format = "%" + s.flags;
  if (s.width >= 0) format += std::to_string(s.width);
  if (s.precision == -2) format += ".";
  if (s.precision >= 0) format += "." + std::to_string(s.precision);
  return format + s.length + s.conversion;
}

uint8_t flag_bits(const std::string& flags) {
  uint8_t bits = 0;
  for (char c : flags) {
    bits |= c == '-'   ? kFlagLeft
            : c == '+' ? kFlagPlus
            : c == ' ' ? kFlagSpace
            : c == '#' ? kFlagAlt
                       : kFlagZero;
  }
  return bits;
}

void expect_read_as(const Shape& s) {
  const std::string format = format_of(s);
  SCOPED_TRACE(format);
  const FormatPiece piece = only_piece(format);
  EXPECT_EQ(std::string(piece.source), format);
  const bool text_like = s.conversion == 's' || s.conversion == 'c';
  if (text_like && !s.length.empty()) {
    EXPECT_EQ(piece.kind, Kind::kMalformed);
    EXPECT_EQ(piece.fault, ConversionFault::kUnknownConversion);
    return;
  }
  if (s.width > kMaxFieldWidth || s.precision > kMaxFieldWidth) {
    EXPECT_EQ(piece.kind, Kind::kMalformed);
    EXPECT_EQ(piece.fault, ConversionFault::kFieldTooWide);
    return;
  }
  ASSERT_EQ(piece.kind, Kind::kConversion);
  EXPECT_EQ(piece.flags, flag_bits(s.flags));
  EXPECT_EQ(piece.width, s.width);
  EXPECT_EQ(piece.precision, s.precision == -2 ? 0 : s.precision);
  const LengthModifier length = s.length == "hh"   ? LengthModifier::kChar
                                : s.length == "h"  ? LengthModifier::kShort
                                : s.length == "l"  ? LengthModifier::kLong
                                : s.length == "ll" ? LengthModifier::kLongLong
                                                   : LengthModifier::kNone;
  EXPECT_EQ(piece.length, length);
  EXPECT_EQ(piece.conversion, s.conversion);
  EXPECT_EQ(piece.fault, ConversionFault::kNone);
}

// Every combination of the parts, the plain shapes (an optional '-', a
// width of up to four digits, a letter) among them, so that the quick
// reading of those and the full reading of the rest agree field by field.
TEST(FormatScanner, ConversionsOfEveryShapeAreReadFieldByField) {
  const char* const flag_sets[] = {"", "-", "0", "-0", "0-", "--", "+", "-#"};
  const int widths[] = {-1, 1, 9, 10, 20, 999, 9999, 10000, 123456};
  const int precisions[] = {-1, -2, 0, 3, 9999, 10000};
  const char* const lengths[] = {"", "h", "hh", "l", "ll"};
  const char conversions[] = {'d', 'i', 'u', 'x', 'X', 'o', 'c', 's'};
  for (const char* flags : flag_sets) {
    for (int width : widths) {
      for (int precision : precisions) {
        for (const char* length : lengths) {
          for (char conversion : conversions) {
            expect_read_as({flags, width, precision, length, conversion});
          }
        }
      }
    }
  }
}

struct MalformedCase {
  const char* format;
  ConversionFault fault;
  const char* source;  // the bytes the malformed piece covers
};

// Conversions that begin like a plain one and then are not.
TEST(FormatScanner, NearlyPlainConversionsAreMalformedAsWritten) {
  const MalformedCase cases[] = {
      {"%-", ConversionFault::kIncomplete, "%-"},
      {"%20", ConversionFault::kIncomplete, "%20"},
      {"%-20", ConversionFault::kIncomplete, "%-20"},
      {"%20n", ConversionFault::kWriteBack, "%20n"},
      {"%-n", ConversionFault::kWriteBack, "%-n"},
      {"%20q|", ConversionFault::kUnknownConversion, "%20q"},
      {"%-4%|", ConversionFault::kUnknownConversion, "%-4%"},
      {"%2$s", ConversionFault::kPositional, "%2$"},
      {"%-*d", ConversionFault::kStar, "%-*"},
      {"%20.*s", ConversionFault::kStar, "%20.*"},
      {"%20ls", ConversionFault::kUnknownConversion, "%20ls"},
      {"%99999d", ConversionFault::kFieldTooWide, "%99999d"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.format);
    const std::vector<FormatPiece> pieces = pieces_of(c.format);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces[0].kind, Kind::kMalformed);
    EXPECT_EQ(pieces[0].fault, c.fault);
    EXPECT_EQ(pieces[0].source, c.source);
  }
}

TEST(FormatScanner, ARowOfTheSubBoardListing) {
  const std::vector<FormatPiece> pieces = pieces_of(" %2d  %-20s  %4s  %-9s\r");
  const std::vector<std::string> sources = {" ",   "%2d", "  ",   "%-20s", "  ",
                                            "%4s", "  ",  "%-9s", "\r"};
  ASSERT_EQ(pieces.size(), sources.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pieces[i].source, sources[i]);
    EXPECT_EQ(pieces[i].kind, i % 2 == 0 ? Kind::kLiteral : Kind::kConversion);
  }
  EXPECT_EQ(pieces[3].flags, kFlagLeft);
  EXPECT_EQ(pieces[3].width, 20);
  EXPECT_EQ(pieces[5].flags, 0);
  EXPECT_EQ(pieces[5].width, 4);
}

}  // namespace
}  // namespace quillmere::catalogue
