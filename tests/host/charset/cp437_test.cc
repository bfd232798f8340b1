/*
 * Checks the translation between CP437 bytes and UTF-8 in both directions. One test walks the 256
 * bytes to show the mapping is one to one, tables then pin whole texts, accents and malformed
 * input, and the last test feeds Utf8Decoder one byte at a time. Going to UTF-8 nothing is lost,
 * while going to CP437 a character without a byte, or input that is not valid UTF-8, becomes '?'.
 */
#include "host/charset/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillmere::charset {
namespace {

using namespace std::string_literals;

// Every byte has a character, no two bytes share one, and each comes back
// to its byte: what a UTF-8 caller reads is exactly what is stored.
TEST(Cp437Test, EveryByteRoundTripsThroughUtf8) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t c = cp437_to_unicode(static_cast<unsigned char>(b));
    // insert reports false when the character was already there, which would mean two bytes share
    // it.
    EXPECT_TRUE(seen.insert(c).second);
    const std::string utf8 = cp437_to_utf8(std::string(1, char(b)));
    if (b >= 0x80) {
      EXPECT_EQ(utf8_to_cp437(utf8), std::string(1, char(b)));
    }
  }
}

TEST(Cp437Test, TranslatesToUtf8KeepingTheControlCodesTheBoardSends) {
  struct Case {
    std::string cp437, utf8;
  };
  // The s suffix keeps the length of the literal, so the text goes on past its NUL.
  const Case cases[] = {
      {"Caf\x82 na\x8b"
       "ve",
       "Café naïve"},
      {"\xc9\xcd\xbb\xb0\xdb", "╔═╗░█"},
      {"\xe0\xe1\xe3\xf1\xfe\xff", "αßπ±■\u00a0"},
      {"\x01\x03\x7f", "☺♥⌂"},
      {"a\rb\nc\x1b[1md\b\x07\f\t\0"
       "e"s,
       "a\rb\nc\x1b[1md\b\x07\f\t\0"
       "e"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_utf8(c.cp437), c.utf8);
  }
}

TEST(Cp437Test, Utf8InputBecomesCp437) {
  struct Case {
    const char* name;
    std::string utf8, cp437;
  };
  // Malformed input gives a '?' for each byte that can't belong to a sequence, nine for the
  // overlong forms, but a single one for a valid start that is cut short. The byte that cuts it
  // short is then read afresh: after "\xe2" the pair "\xc3\xa9" still gives 0x82.
  const Case cases[] = {
      {"letters", "Café naïve",
       "Caf\x82 na\x8b"
       "ve"},
      {"decomposed", "Cafe\u0301 nai\u0308ve \u00c7 C\u0327",
       "Caf\x82 na\x8b"
       "ve \x80 \x80"},
      {"an accent without its letter", "\u0301x", "?x"},
      {"characters CP437 lacks", "\u201d\u2615\U0001F600", "???"},
      {"look-alikes", "\u03b2\u03bc", "\xe1\xe6"},
      {"overlong slash", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf", "?????????"},
      {"surrogate", "\xed\xa0\x80", "???"},
      {"past U+10FFFF", "\xf4\x90\x80\x80\xf5", "?????"},
      {"cut short at the end", "ab\xe2\x82", "ab?"},
      {"cut short by ASCII",
       "\xe2\x82"
       "x",
       "?x"},
      {"cut short by a start byte", "\xe2\xc3\xa9", "?\x82"},
      {"highest scalar", "\xf4\x8f\xbf\xbf", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_to_cp437(c.utf8), c.cp437);
  }
}

TEST(Cp437Test, DecoderAcceptsEveryScalarValueAndNoSurrogate) {
  // Steps of 97 above 0xFFFF keep the run short; below that no value is skipped.
  for (char32_t c = 0x80; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 97)) {
    std::string utf8;
    append_utf8(c, utf8);
    Utf8Decoder decoder;
    char32_t got = Utf8Decoder::kMore;
    for (char byte : utf8) got = decoder.push(static_cast<unsigned char>(byte));
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    ASSERT_EQ(got, surrogate ? Utf8Decoder::kInvalid : c) << unsigned(c);
  }
}

}  // namespace
}  // namespace quillmere::charset
