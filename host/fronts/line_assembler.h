// Turns the characters a user types into input lines, one connection each.
//
// The assembler sees the data bytes of a connection, whatever its front (a
// telnet stream after the telnet commands have been taken out, the data of
// an SSH channel), one byte at a time, and keeps only what may
// reach stored text: printable 7-bit characters (0x20 to 0x7E). It
//   - ends a line at CR LF, CR NUL, a lone CR or a lone LF (the LF or NUL
//     after a CR belongs to that line end and never starts a new line);
//   - erases the last character on backspace (0x08) or delete (0x7F);
//   - drops every other control character, and whole escape sequences
//     (ESC [ ... final, ESC O x, ESC x: the keys of arrow, function and Alt
//     keys), so that none of their bytes reach a line;
//   - drops bytes with the high bit set: the board keeps 7-bit text;
//   - keeps at most limit() characters of a line: the rest until the line
//     end is dropped, so a flood without a line end uses no more memory than
//     the limit.
//
// Each push() says what the terminal should show for the byte (Action), so
// the connection can echo in character mode. Not thread-safe; one per
// connection.
#ifndef QUILLMERE_HOST_FRONTS_LINE_ASSEMBLER_H_
#define QUILLMERE_HOST_FRONTS_LINE_ASSEMBLER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::fronts {

// The line limit a connection starts with, and the most any may be given.
inline constexpr std::size_t kDefaultLineLimit = 127;
inline constexpr std::size_t kMaxLineLimit = 4096;

class LineAssembler {
 public:
  // What a pushed byte did.
  enum class Action {
    kNothing,  // dropped, or consumed as part of a line end or sequence
    kAppend,   // a character was appended (echo it)
    kErase,    // the last character was removed (echo "\b \b")
    kLineEnd,  // a line is complete: take it with take_line()
  };

  // `limit` as for set_limit().
  explicit LineAssembler(std::size_t limit = kDefaultLineLimit);

  LineAssembler(const LineAssembler&) = delete;
  LineAssembler& operator=(const LineAssembler&) = delete;

  // Sets the most characters a line keeps, clamped to 1..kMaxLineLimit.
  // A partial line already longer is cut to the new limit.
  void set_limit(std::size_t limit);
  std::size_t limit() const { return limit_; }

  // Feeds one data byte and reports what it did.
  Action push(unsigned char byte);

  // Removes the last character, as a backspace does (for a telnet Erase
  // Character command). kErase when a character was removed, else kNothing.
  Action erase_character();

  // Discards the partial line (for a telnet Erase Line command). Returns how
  // many characters were discarded.
  std::size_t erase_line();

  // After push() returned kLineEnd: the completed line (at most limit()
  // characters, printable only), moved out of the assembler. A line not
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
  Action end_line(State next);
  Action append(unsigned char byte);
  Action push_escape(unsigned char byte);
  Action push_csi(unsigned char byte);
  Action push_single(unsigned char byte);

  std::string line_;       // the line being typed
  std::string completed_;  // the last completed line, until taken
  std::size_t limit_;
  State state_ = State::kText;
};

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_LINE_ASSEMBLER_H_
