// Turns the bytes a terminal sends for its keys into keys, for the
// full-screen editor (which gets a connection's data bytes one by one, not
// assembled lines).
//
//   printable characters              Key::kCharacter with the character
//   (0x20 to 0x7E, 0x80 to 0xFF)      (CP437: the connection has
//                                     translated a UTF-8 terminal's keys)
//   CR (CR LF, CR NUL) or a lone LF   Key::kEnter
//   BS and DEL                        Key::kBackspace
//   ESC [ A..D, ESC O A..D            the arrows
//   ESC [ H, ESC [ F, ESC [ 1~ 4~ 7~ 8~, ESC O H/F   Home and End
//   ESC [ 3~                          Key::kDelete
//   other control characters          Key::kControl with the letter
//                                     (Ctrl-Z gives 'Z')
//   ESC then anything else            Key::kEscape, then that byte as a key
//                                     of its own ("Esc then A")
//
// Other escape sequences (function keys, mouse reports) give no key: a key
// the editor does not know must never arrive as letters. A sequence split
// between two pushes is followed across them; a sequence left unended by a
// control byte is dropped and the control byte counts on its own.
#ifndef QUILLMERE_HOST_EDITOR_KEY_DECODER_H_
#define QUILLMERE_HOST_EDITOR_KEY_DECODER_H_

#include <optional>
#include <string>

namespace quillmere::editor {

struct Key {
  enum Kind {
    kCharacter,
    kEnter,
    kBackspace,
    kDelete,
    kUp,
    kDown,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kEscape,
    kControl,
  };
  Kind kind = kCharacter;
  char character = 0;  // kCharacter: the character; kControl: the letter

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // One byte from the terminal; the key it completes, if any. A lone ESC
  // gives its key only with the byte after it (which may then be a second
  // key: see pending()).
  std::optional<Key> push(unsigned char byte);
  // After push() returned kEscape for "ESC x": the key x gives, taken once.
  std::optional<Key> pending();

 private:
  enum class State { kText, kAfterCr, kEscape, kCsi, kSingle };

  std::optional<Key> text(unsigned char byte);
  std::optional<Key> escape(unsigned char byte);
  std::optional<Key> csi(unsigned char byte);
  std::optional<Key> single(unsigned char byte);

  State state_ = State::kText;
  std::string parameters_;  // of the control sequence being read
  std::optional<Key> pending_;
};

}  // namespace quillmere::editor

#endif  // QUILLMERE_HOST_EDITOR_KEY_DECODER_H_
