// The printf interpreter: byte-exact results for the formats messages use,
// conversions without a fitting argument written as they stand, and
// format_into never writing past its capacity.
#include "host/catalogue/safe_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module/host/output.h"

namespace quillmere::catalogue {
namespace {

// Starts from an empty string, so the result is exactly what format_append added. The arguments
// are a vector by value so that a test can write them as a braced list.
std::string format(const char* text, std::vector<host::FormatArg> args) {
  std::string out;
  format_append(out, text, args);
  return out;
}

struct FormatCase {
  const char* format;
  std::vector<host::FormatArg> args;
  std::string expected;
};

// The trace names the format of a failing case, and EXPECT_EQ rather than ASSERT_EQ lets the rest
// of the table still run.
void run_cases(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(format(c.format, c.args), c.expected);
  }
}

TEST(SafeFormat, FormatsOfMessagesByteExact) {
  // Width is a minimum and precision a maximum for texts. In "%-6.2s|" the precision first cuts
  // "abcdef" to "ab", then the width pads it on the right to six characters; "%4s" leaves "abcdef"
  // whole because it is already longer than four.
  run_cases({
      {"%-20s|", {"abc"}, "abc                 |"},
      {"%4s|", {"ab"}, "  ab|"},
      {"%4s|", {"abcdef"}, "abcdef|"},
      {"%.3s|", {"abcdef"}, "abc|"},
      {"%-6.2s|", {"abcdef"}, "ab    |"},
      {"%2d|", {5}, " 5|"},
      {"%2d|", {123}, "123|"},
      {"%2d|", {-3}, "-3|"},
      {"%c", {'Q'}, "Q"},
      {"%-3c|%3c", {'x', 'y'}, "x  |  y"},
      {"\x1b[%d;%dm", {1, 33}, "\x1b[1;33m"},
      {"\x1b[1;33m%s\x1b[0;37m: S, Q, O or X? ",
       {"Main"},
       "\x1b[1;33mMain\x1b[0;37m: S, Q, O or X? "},
      {"%s %s %s", {"a", "b", "c"}, "a b c"},
      {"100%% %s", {"x"}, "100% x"},
      {"%%%d%%", {7}, "%7%"},
      {"", {"unused"}, ""},
      {"no conversions", {}, "no conversions"},
  });
}

TEST(SafeFormat, NumbersFollowTheTypeTheConversionNames) {
  // The length letter decides how many bits of the argument count, whatever its own type.
  // 5000000000 under plain %d keeps its low 32 bits, 5000000000 - 4294967296 = 705032704; 65537
  // under %hd keeps 16 bits and gives 1; 255 under %hhd is -1. Narrower arguments are widened by
  // their own sign, so an int16_t of -32768 stays negative and a uint32_t of 4000000000 stays
  // positive.
  run_cases({
      {"%05d", {42}, "00042"},
      {"%+d % d", {5, 5}, "+5  5"},
      {"%x %X %o", {255, 255, 8}, "ff FF 10"},
      {"%#x %#o", {255, 8}, "0xff 010"},
      {"%.4d", {7}, "0007"},
      {"%u", {-1}, "4294967295"},
      {"%x", {-1}, "ffffffff"},
      {"%d", {5000000000LL}, "705032704"},
      {"%ld %lld", {5000000000LL, -5000000000LL}, "5000000000 -5000000000"},
      {"%hd %hu", {65537, -1}, "1 65535"},
      {"%hhd %hhu", {255, 257}, "-1 1"},
      {"%i", {int16_t{-32768}}, "-32768"},
      {"%lu", {uint32_t{4000000000u}}, "4000000000"},
      // '#' means nothing for a decimal; it is dropped, not passed on.
      {"%#d", {12}, "12"},
  });
}

TEST(SafeFormat, NumberConversionsAgreeWithTheCLibrary) {
  // '#' appears only with x, X and o, where C defines it. "%+.0d" is here for the value 0: a
  // precision of zero prints no digits for it, which leaves just the sign.
  const std::vector<const char*> specs = {
      "%d", "%5d", "%-5d|", "%05d",   "%+d", "% d",  "%.3d", "%8.3d",
      "%x", "%#X", "%o",    "%-#8o|", "%u",  "%10u", "%i",   "%+.0d"};
  // The lowest int is written as a subtraction because the literal 2147483648 does not fit an int.
  const std::vector<int> values = {
      0, 1, -1, 42, -42, 32767, -32768, 2147483647, -2147483647 - 1};
  for (const char* spec : specs) {
    for (int value : values) {
      SCOPED_TRACE(std::string(spec) + " " + std::to_string(value));
      char expected[64];
      std::snprintf(expected, sizeof expected, spec, value);
      EXPECT_EQ(format(spec, {value}), expected);
    }
  }
}

// The integer conversions against the C library over a grid of every flag
// set, widths, precisions, length letters and values at the edges of each
// type. The C format gets only the flags C defines for the conversion ('#'
// for o x X, '+' and ' ' for d i); ours gets them all and must ignore the
// others.
struct NumberConversion {
  // The two formats differ only in their flags; width, precision, length and conversion are the
  // same text in both.
  std::string ours;
  std::string c_library;
};

// Each bit of flag_set picks one entry of the flags array, and a negative width or precision
// leaves that part out. For flag_set 12 (the bits of ' ' and '#'), width 5, no precision, "l" and
// 'x', ours is "% #5lx" and the C format is "%#5lx", since C defines no ' ' for x.
NumberConversion number_conversion(int flag_set, int width, int precision,
                                   const char* length, char conversion) {
  const bool is_signed = conversion == 'd' || conversion == 'i';
  // Of the conversions in the grid, this leaves x, X and o.
  const bool alt_defined = !is_signed && conversion != 'u';
  NumberConversion formats{"%", "%"};
  const char flags[] = {'-', '+', ' ', '#', '0'};
  for (int bit = 0; bit < 5; ++bit) {
    if ((flag_set & (1 << bit)) == 0) continue;
    const char flag = flags[bit];
    formats.ours += flag;
    // '-' and '0' go through for all conversions; '#' depends on alt_defined, and '+' and ' ' on
    // the conversion being signed.
    const bool defined = (flag != '+' && flag != ' ' && flag != '#') ||
                         (flag == '#' ? alt_defined : is_signed);
    if (defined) formats.c_library += flag;
  }
  std::string rest;
  // A width of 0 would be appended as the character '0' and read as a flag, so callers use widths
  // from 1 up or a negative one. A precision of 0 is meaningful and is written as ".0".
  if (width >= 0) rest += std::to_string(width);
  if (precision >= 0) rest += "." + std::to_string(precision);
  rest += length;
  rest += conversion;
  formats.ours += rest;
  formats.c_library += rest;
  return formats;
}

// What C prints for `value` passed as the type `length` and `conversion`
// name.
std::string c_library_number(const std::string& spec, const char* length,
                             char conversion, long long value) {
  const bool is_signed = conversion == 'd' || conversion == 'i';
  // A view makes the comparisons below compare characters; comparing the const char* itself would
  // compare addresses.
  const std::string_view letters = length;
  // The largest width and precision of the grid are 30, so a sign or "0x" added to 30 digits still
  // fits with plenty of room.
  char text[128];
  const char* f = spec.c_str();
  // Variadic arguments narrower than int are promoted to int, so the value is cut to its type
  // first and then passed as int or unsigned. Here 255 becomes -1 for a signed conversion, and -1
  // becomes 255 for an unsigned one.
  if (letters == "hh") {
    is_signed ? std::snprintf(text, sizeof text, f,
                              int(static_cast<signed char>(value)))
              : std::snprintf(text, sizeof text, f,
                              unsigned(static_cast<unsigned char>(value)));
  } else if (letters == "h") {
    is_signed
        ? std::snprintf(text, sizeof text, f, int(static_cast<short>(value)))
        : std::snprintf(text, sizeof text, f,
                        unsigned(static_cast<unsigned short>(value)));
  } else if (letters == "l") {
    is_signed ? std::snprintf(text, sizeof text, f, static_cast<long>(value))
              : std::snprintf(text, sizeof text, f,
                              static_cast<unsigned long>(value));
  } else if (letters == "ll") {
    is_signed ? std::snprintf(text, sizeof text, f, value)
              : std::snprintf(text, sizeof text, f,
                              static_cast<unsigned long long>(value));
  } else {
    // Without a length letter C reads an int, so the long long must be narrowed before the call;
    // passing it as it is would not match the format.
    is_signed
        ? std::snprintf(text, sizeof text, f, static_cast<int>(value))
        : std::snprintf(text, sizeof text, f, static_cast<unsigned>(value));
  }
  return text;
}

// The grid makes 32 flag sets x 6 widths x 6 precisions x 5 lengths x 6 conversions x 25 values,
// or 864,000 comparisons. Another entry in one of the lists multiplies the run time accordingly.
TEST(SafeFormat, IntegerConversionsMatchTheCLibraryOverAGrid) {
  const std::vector<long long> values = {0,
                                         1,
                                         -1,
                                         7,
                                         8,
                                         9,
                                         15,
                                         16,
                                         255,
                                         256,
                                         -128,
                                         -129,
                                         32767,
                                         -32768,
                                         65535,
                                         65536,
                                         INT_MAX,
                                         INT_MIN,
                                         UINT_MAX,
                                         5000000000LL,
                                         -5000000000LL,
                                         0x123456789ABCDEFLL,
                                         LLONG_MAX,
                                         LLONG_MIN,
                                         static_cast<long long>(ULLONG_MAX)};
  // -1 leaves the part out. 30 is more than the 22 octal digits a 64-bit value can need, so
  // padding and leading zeros show for the longest numbers too.
  const int widths[] = {-1, 1, 2, 5, 12, 30};
  const int precisions[] = {-1, 0, 1, 3, 12, 30};
  const char* const lengths[] = {"", "hh", "h", "l", "ll"};
  const char conversions[] = {'d', 'i', 'u', 'x', 'X', 'o'};
  int mismatches = 0;
  for (int flag_set = 0; flag_set < 32; ++flag_set) {
    for (int width : widths) {
      for (int precision : precisions) {
        for (const char* length : lengths) {
          for (char conversion : conversions) {
            const NumberConversion formats = number_conversion(
                flag_set, width, precision, length, conversion);
            for (long long value : values) {
              // The value goes in as a long long for all lengths, so the narrowing named by the
              // length letters has to happen inside the formatter, while c_library_number does it
              // with casts.
              const std::string ours = format(formats.ours.c_str(), {value});
              const std::string expected = c_library_number(
                  formats.c_library, length, conversion, value);
              if (ours == expected) continue;
              ADD_FAILURE() << formats.ours << " of " << value << ": got \""
                            << ours << "\", C prints \"" << expected << "\"";
              // A systematic fault shows in its first few cases.
              if (++mismatches == 20) return;
            }
          }
        }
      }
    }
  }
}

TEST(SafeFormat, ConversionsWithoutAFittingArgumentStandAsWritten) {
  // A conversion that is understood uses up its argument even when the type does not fit, so in
  // "%d %s" the text "a" is spent on %d and %s gets "b". One that is not understood uses up none:
  // "%*d|%d" with 5 and 6 prints 5 for the second conversion. A width of 10000 is refused in the
  // same way.
  run_cases({
      {"%s %s", {"a"}, "a %s"},
      {"%s%-5d%c", {}, "%s%-5d%c"},
      {"%d", {"text"}, "%d"},
      {"%s", {12}, "%s"},
      {"%c", {"text"}, "%c"},
      // The k-th conversion takes the k-th argument, fitting or not.
      {"%d %s", {"a", "b"}, "%d b"},
      {"%n", {1}, "%n"},
      {"%*d|%d", {5, 6}, "%*d|5"},
      {"%.*s", {3, "abc"}, "%.*s"},
      {"%1$s", {"a"}, "%1$s"},
      {"%q %s", {"a"}, "%q a"},
      {"%5% %s", {"a"}, "%5% a"},
      {"%ls", {"a"}, "%ls"},
      {"%10000s|", {"x"}, "%10000s|"},
      {"50%", {}, "50%"},
      {"%-5", {"x"}, "%-5"},
      {"%", {}, "%"},
  });
}

TEST(SafeFormat, NullTextsAndFormats) {
  // A typed pointer makes this a text argument whose value is null; it prints as an empty text
  // instead of leaving %s standing.
  const char* null_text = nullptr;
  EXPECT_EQ(format("[%s]", {null_text}), "[]");
  // Text already in the string shows that a null format appends nothing and does not clear what
  // was there.
  std::string out = "kept";
  format_append(out, nullptr, {});
  EXPECT_EQ(out, "kept");
}

TEST(SafeFormat, WideFieldsAndLongTexts) {
  const std::string wide = format("%1000d", {7});
  ASSERT_EQ(wide.size(), 1000u);
  EXPECT_EQ(wide, std::string(999, ' ') + "7");
  EXPECT_EQ(format("%-1000s|", {"ab"}), "ab" + std::string(998, ' ') + "|");
  // For a number the precision counts digits, so 9999 of them are 9998 zeros and the 1.
  EXPECT_EQ(format("%.9999d", {1}), std::string(9998, '0') + "1");
  const std::string long_text(100000, 'z');
  EXPECT_EQ(format("<%s>", {long_text.c_str()}), "<" + long_text + ">");
  EXPECT_EQ(format("%.5s", {long_text.c_str()}), "zzzzz");
}

TEST(SafeFormat, PrecisionBoundsHowFarATextIsRead) {
  // Four bytes and no NUL: %.4s must not look past them (ASan would see it).
  const char bytes[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(format("%.4s|%.2s", {bytes, bytes}), "abcd|ab");
}

// format_into with every capacity from 1 up: the result is the full text
// cut to capacity - 1, NUL-terminated, and nothing after the capacity is
// touched.
void expect_bounded(const char* text, std::vector<host::FormatArg> args) {
  // The unbounded result serves as the reference, so this also checks that the string and the
  // buffer routes agree.
  const std::string full = format(text, args);
  // Capacity 0 is left out because capacity - 1 below would wrap around. The upper end passes
  // full.size() + 1, the first capacity that holds the whole text and its NUL, by two.
  for (std::size_t capacity = 1; capacity <= full.size() + 3; ++capacity) {
    SCOPED_TRACE(std::string(text) + " capacity " + std::to_string(capacity));
    // Sixteen guard bytes follow the capacity, filled with a value that the check at the end
    // expects to find unchanged.
    std::vector<char> buffer(capacity + 16, '\x5A');
    const std::size_t length =
        host::format_into(buffer.data(), capacity, text, args);
    // The returned length is what was stored, unlike snprintf, which returns the length the full
    // text would have had. A text of 5 characters in a capacity of 4 gives 3.
    const std::size_t kept = std::min(full.size(), capacity - 1);
    // This must stop the test on failure, because length is used to read the buffer next.
    ASSERT_EQ(length, kept);
    EXPECT_EQ(std::string(buffer.data(), length), full.substr(0, kept));
    EXPECT_EQ(buffer[length], '\0');
    for (std::size_t i = capacity; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], '\x5A') << "byte " << i << " written";
    }
  }
}

// The formats reach different ways of writing: padding on both sides, conversions left as written,
// literal text, and signs, prefixes and zeros, each cut at each possible position.
TEST(SafeFormat, FormatIntoNeverWritesPastItsCapacity) {
  expect_bounded("%-20s|%4s|", {"abc", "de"});
  expect_bounded("\x1b[%d;%dm%c", {1, 33, 'x'});
  expect_bounded("%s%s%s%s", {"only one"});
  expect_bounded("%30d|%-30x|", {-5, 255});
  expect_bounded("100%% %n %*d", {1});
  expect_bounded("%#010x|%+08d|%#.5o|%-+6d|", {255, -42, 8, 3});
}

std::size_t format_into(char* dest, std::size_t capacity, const char* text,
                        std::vector<host::FormatArg> args) {
  return host::format_into(dest, capacity, text, args);
}

TEST(SafeFormat, FormatIntoCutsWideFieldsAndLongTexts) {
  char small[8];
  // The 7 would come after 999 spaces; only the first seven spaces fit beside the NUL.
  EXPECT_EQ(format_into(small, sizeof small, "%1000d", {7}), 7u);
  EXPECT_STREQ(small, "       ");
  const std::string long_text(100000, 'q');
  EXPECT_EQ(format_into(small, sizeof small, "%s!", {long_text.c_str()}), 7u);
  EXPECT_STREQ(small, "qqqqqqq");
  char one[1] = {'x'};
  // With room for one byte, only the terminator is stored and the length is 0.
  EXPECT_EQ(format_into(one, 1, "%s", {"abc"}), 0u);
  EXPECT_EQ(one[0], '\0');
  // The buffer still holds the q's from above, so the empty text proves that a null format writes
  // the terminator too.
  EXPECT_EQ(format_into(small, sizeof small, nullptr, {}), 0u);
  EXPECT_STREQ(small, "");
}

}  // namespace
}  // namespace quillmere::catalogue
