// Code page 437, the board's character set, and UTF-8, the set most
// terminals speak today. Stored text is always CP437 bytes, one byte a
// character; a UTF-8 session's output is translated here on its way out and
// its input on its way in, so the board and its files never see UTF-8.
//
// The translation keeps the control codes the board and the fronts use as
// control codes (NUL, BEL, BS, TAB, LF, FF, CR, ESC): every other position
// of the 256, including the glyphs of 0x01 to 0x1F and 0x7F, becomes its
// character.
#ifndef QUILLMERE_HOST_CHARSET_CP437_H_
#define QUILLMERE_HOST_CHARSET_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::charset {

// The byte stored for a character CP437 lacks.
inline constexpr char kUnknownCharacter = '?';

// The character a CP437 byte shows (for the control codes kept, the code
// itself).
char32_t cp437_to_unicode(unsigned char byte);

// The CP437 byte of a character from a terminal: ASCII as it is, the
// characters of 0x80 to 0xFF (and a few look-alikes, such as Greek beta for
// sharp s), else kUnknownCharacter. The glyphs of the control positions are
// never given back as control bytes.
char unicode_to_cp437(char32_t character);

// The CP437 letter that `base` (a CP437 byte) and the combining mark
// `mark` (U+0300 to U+036F) make together, or 0 when CP437 has none.
char compose_cp437(char base, char32_t mark);

// Whether `character` is a combining mark (it modifies the one before it).
bool is_combining_mark(char32_t character);

// Appends the UTF-8 form of `character` to `out` (a valid scalar value).
void append_utf8(char32_t character, std::string& out);

// Appends `cp437` translated to UTF-8 to `out`.
void append_cp437_as_utf8(std::string_view cp437, std::string& out);
std::string cp437_to_utf8(std::string_view cp437);

// Reads UTF-8 one byte at a time, as a terminal sends it. Refuses what is
// not a character: a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate, anything past U+10FFFF. Each refusal yields
// kInvalid once; the byte that cut a sequence short is read again.
class Utf8Decoder {
 public:
  static constexpr char32_t kMore = 0xFFFFFFFF;     // the character goes on
  static constexpr char32_t kInvalid = 0xFFFFFFFE;  // not UTF-8

  // kMore, kInvalid, or the character the byte completed. After a kInvalid
  // that cut a sequence short, call again with the same byte (see
  // take_replay()).
  char32_t push(unsigned char byte);

  // True once after push() refused a sequence cut short by `byte`: the
  // caller pushes that byte again.
  bool take_replay() {
    bool replay = replay_;
    replay_ = false;
    return replay;
  }

  // Whether a character is half read.
  bool pending() const { return needed_ != 0; }
  void reset() {
    needed_ = 0;
    replay_ = false;
  }

 private:
  char32_t start(unsigned char byte);

  char32_t value_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  // The range the next continuation byte must fall in (narrower after
  // E0, ED, F0 and F4, which is where overlong forms, surrogates and
  // values past U+10FFFF are refused).
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  bool replay_ = false;
};

// Translates a whole UTF-8 string to CP437, each refused sequence and each
// character CP437 lacks a kUnknownCharacter, decomposed accents composed.
std::string utf8_to_cp437(std::string_view utf8);

}  // namespace quillmere::charset

#endif  // QUILLMERE_HOST_CHARSET_CP437_H_
