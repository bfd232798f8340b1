// The UTF-8 reader, given any bytes a terminal can send.
//
// What must hold: the CP437 text has one byte for each character or refused
// sequence, so never more bytes than the input; decoding the UTF-8 of a
// CP437 text gives that text back (but for the glyphs of control
// positions, which typed come back as '?'); a valid character the decoder
// yields is a scalar value (no surrogate, at most U+10FFFF) whose own UTF-8 is
// the bytes it was read from.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/charset/cp437.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

using quillmere::charset::Utf8Decoder;
using quillmere::fuzz::shown;

void check_decoder(std::string_view input) {
  Utf8Decoder decoder;
  std::string read;  // the bytes of the character being read
  for (std::size_t i = 0; i < input.size(); ++i) {
    read.push_back(input[i]);
    const char32_t c = decoder.push(static_cast<unsigned char>(input[i]));
    if (c == Utf8Decoder::kMore) continue;
    if (c == Utf8Decoder::kInvalid) {
      if (decoder.take_replay()) --i;
      read.clear();
      continue;
    }
    FUZZ_CHECK(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF),
               "not a scalar value after " + shown(read));
    std::string again;
    quillmere::charset::append_utf8(c, again);
    FUZZ_CHECK(again == read, "read " + shown(read) + " as " + shown(again));
    read.clear();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_decoder(input);
  const std::string cp437 = quillmere::charset::utf8_to_cp437(input);
  FUZZ_CHECK(cp437.size() <= input.size(), "longer than its input");
  std::string expected(input);
  for (char& byte : expected) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80 && quillmere::charset::cp437_to_unicode(b) != b) byte = '?';
  }
  FUZZ_CHECK(quillmere::charset::utf8_to_cp437(
                 quillmere::charset::cp437_to_utf8(input)) == expected,
             "CP437 " + shown(input) + " does not come back");
  return 0;
}
