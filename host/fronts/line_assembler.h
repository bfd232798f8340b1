// Turns the characters a user types into input lines, one connection each.
//
// The assembler sees the data bytes of a connection, whatever its front (a
// telnet stream after the telnet commands have been taken out, the data of
// an SSH channel), one byte at a time, and keeps only what may
// reach stored text, which is CP437: printable characters (0x20 to 0x7E and,
// in CP437, 0x80 to 0xFF). It
//   - ends a line at CR LF, CR NUL, a lone CR or a lone LF (the LF or NUL
//     after a CR belongs to that line end and never starts a new line);
//   - erases the last character on backspace (0x08) or delete (0x7F), the
//     line on Ctrl-U (0x15), the last word and the spaces after it on
//     Ctrl-W (0x17);
//   - drops every other control character, and whole escape sequences
//     (ESC [ ... final, ESC O x, ESC x: the keys of arrow, function and Alt
//     keys), so that none of their bytes reach a line;
//   - in a CP437 session keeps bytes with the high bit set as they are; in
//     a UTF-8 session reads them as UTF-8 and keeps each character's CP437
//     byte (charset/cp437.h): a character CP437 lacks, and every byte that
//     is not UTF-8, is a '?'; a combining accent after a letter composes
//     with it where CP437 has the composed letter;
//   - keeps at most limit() characters of a line: the rest until the line
//     end is dropped, so a flood without a line end uses no more memory than
//     the limit. The limit counts stored (CP437) bytes, whatever the
//     session's character set;
//   - with a wrap width set (a front sets one only while it echoes typed
//     characters, in character mode), wraps a line as it is typed: see
//     set_wrap_width().
//
// Each push() says what the terminal should show for the byte (Action), so
// the connection can echo in character mode. Not thread-safe; one per
// connection.
#ifndef QUILLMERE_HOST_FRONTS_LINE_ASSEMBLER_H_
#define QUILLMERE_HOST_FRONTS_LINE_ASSEMBLER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "host/charset/cp437.h"

namespace quillmere::fronts {

// A session's character set: what its terminal sends and is sent.
enum class Charset { kUtf8, kCp437 };

// The line limit a connection starts with, and the most any may be given.
inline constexpr std::size_t kDefaultLineLimit = 127;
inline constexpr std::size_t kMaxLineLimit = 4096;

class LineAssembler {
 public:
  // What a pushed byte did.
  enum class Action {
    kNothing,  // dropped, or consumed as part of a line end or sequence
    kAppend,   // a character was appended (echo echo_text())
    kErase,    // erased() characters were removed (echo "\b \b" each)
    kLineEnd,  // a line is complete: take it with take_line()
    kWrap,     // a line is complete by wrapping: echo wrap_echo(), then
               // as for kLineEnd, then echo echo_text() (the start of the
               // new line)
  };

  // `limit` as for set_limit().
  explicit LineAssembler(std::size_t limit = kDefaultLineLimit);

  LineAssembler(const LineAssembler&) = delete;
  LineAssembler& operator=(const LineAssembler&) = delete;

  // Sets the most characters a line keeps, clamped to 1..kMaxLineLimit.
  // A partial line already longer is cut to the new limit.
  void set_limit(std::size_t limit);
  std::size_t limit() const { return limit_; }

  // Word wrap while typing. With a width (0: none, the default), a
  // printable character that would take the line past `width` characters
  // ends the line instead: the word typed last, up to the character, moves
  // to the start of a new line, and the line up to it, without the blanks
  // before the word, is complete (kWrap). A blank typed there just ends
  // the line. A line with no blank after its first word is broken at the
  // width, the character starting the new line. Characters are columns on
  // the screen: one a stored byte in either character set (a combining
  // accent adds none). The limit still holds and is checked first.
  void set_wrap_width(std::size_t width) { wrap_width_ = width; }
  std::size_t wrap_width() const { return wrap_width_; }

  // How typed bytes are read (CP437 until told otherwise). A character half
  // read is dropped.
  void set_charset(Charset charset);
  Charset charset() const { return charset_; }

  // Feeds one data byte and reports what it did.
  Action push(unsigned char byte);

  // After kAppend: what the terminal shows for it, in the session's
  // character set (the character itself, or the combining accent that
  // changed it). After kWrap: the new line as the terminal shows it.
  std::string_view echo_text() const { return echo_; }
  // After kErase: how many characters went.
  std::size_t erased() const { return erased_; }
  // After kWrap: what the terminal shows before the line end: "\b \b" for
  // each character of the word that moves (as far as it was on the screen),
  // after any character the byte showed first.
  std::string_view wrap_echo() const { return wrap_echo_; }

  // Removes the last character, as a backspace does (for a telnet Erase
  // Character command). kErase when a character was removed, else kNothing.
  Action erase_character();

  // Discards the partial line (for a telnet Erase Line command). Returns how
  // many characters were discarded.
  std::size_t erase_line();

  // After push() returned kLineEnd or kWrap: the completed line (at most
  // limit() characters, printable only), moved out of the assembler. A line not
  // taken before the next line end is replaced by it.
  std::string take_line();

  // The characters of the line being typed.
  std::string_view partial() const { return line_; }

 private:
  // Where the assembler is within the byte stream.
  //   kText       ordinary typing
  //   kAfterCr    a CR just ended a line; a following LF or NUL is part of
  //               that line end
  //   kEscape     after ESC; the next byte picks the kind of sequence
  //   kCsi        inside ESC [ ...; parameter bytes until a final byte
  //   kSingle     after ESC O; one more byte ends the sequence
  // A line end byte (CR, LF) ends any sequence and the line; another
  // control byte inside a sequence ends the sequence and is then handled as
  // in kText.
  enum class State { kText, kAfterCr, kEscape, kCsi, kSingle };

  Action push_text(unsigned char byte);
  Action push_utf8(unsigned char byte);
  Action push_character(char32_t character);
  Action erase_word();
  Action erased_count(std::size_t count);
  Action end_line(State next);
  Action append(unsigned char byte, bool may_wrap = true);
  Action wrap(unsigned char byte);
  void echo_characters(std::string_view stored);
  Action push_escape(unsigned char byte);
  Action push_csi(unsigned char byte);
  Action push_single(unsigned char byte);

  std::string line_;       // the line being typed
  std::string completed_;  // the last completed line, until taken
  std::size_t limit_;
  std::size_t wrap_width_ = 0;
  State state_ = State::kText;
  Charset charset_ = Charset::kCp437;
  charset::Utf8Decoder decoder_;
  std::string echo_;
  std::string wrap_echo_;
  std::size_t erased_ = 0;
};

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_LINE_ASSEMBLER_H_
