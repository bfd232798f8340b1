// Takes the terminal's escape sequences out of prepared text, for a caller
// who turned colour off: a dumb terminal, or a screen reader, then gets the
// board's words without the colour and cursor codes around them.
//
// Removed: a control sequence (ESC [, its parameter and intermediate bytes,
// and the final byte 0x40 to 0x7E), an operating-system command (ESC ],
// up to BEL or ESC \), and every other escape sequence (ESC, any
// intermediate bytes 0x20 to 0x2F, and one more byte). Every other byte
// stays, the CP437 characters 0x80 to 0xFF among them. A sequence may be
// split across two calls: the filter remembers where it is. A control byte
// (below 0x20) inside a control sequence ends the sequence and is kept (a
// broken sequence never swallows a line end). Not thread-safe; one per
// connection.
#ifndef QUILLMERE_HOST_FRONTS_COLOUR_FILTER_H_
#define QUILLMERE_HOST_FRONTS_COLOUR_FILTER_H_

#include <string>
#include <string_view>

namespace quillmere::fronts {

class ColourFilter {
 public:
  // Appends `text` to `out` without its escape sequences.
  void filter(std::string_view text, std::string& out);

  // Whether `byte` is kept (text, or a control byte), moving the filter on:
  // for one who counts what the screen shows (the pager).
  bool keeps(unsigned char byte);

  // Forgets a sequence half seen (the caller turned colour on again).
  void reset() { state_ = State::kText; }

 private:
  //   kText          ordinary text
  //   kEscape        after ESC: the next byte says which kind
  //   kIntermediate  after ESC and bytes 0x20 to 0x2F: one more ends it
  //   kCsi           inside ESC [ ...: until a final byte
  //   kOsc           inside ESC ] ...: until BEL or ESC \ (kOscEscape)
  enum class State { kText, kEscape, kIntermediate, kCsi, kOsc, kOscEscape };

  // The byte after an ESC.
  bool after_escape(unsigned char byte);
  // The byte that ends a sequence: its final byte (dropped), or a control
  // byte that ends it early (kept; an ESC starts the next sequence).
  bool end_sequence(unsigned char byte);

  State state_ = State::kText;
};

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_COLOUR_FILTER_H_
