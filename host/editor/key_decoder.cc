// Key decoding: see key_decoder.h for the keys.
#include "host/editor/key_decoder.h"

namespace quillmere::editor {
namespace {

constexpr unsigned char kNul = 0x00;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kDelete = 0x7F;
// Parameter bytes past this many are still swallowed but not stored, so an endless sequence cannot
// grow the string. A cut string cannot be mistaken for a key, because csi() compares only with
// one-digit parameters.
constexpr std::size_t kLongestParameters = 16;

bool is_control(unsigned char byte) { return byte < 0x20; }

Key of(Key::Kind kind) { return Key{kind, 0}; }

std::optional<Key> arrow_or_edge(unsigned char final_byte) {
  switch (final_byte) {
    case 'A':
      return of(Key::kUp);
    case 'B':
      return of(Key::kDown);
    case 'C':
      return of(Key::kRight);
    case 'D':
      return of(Key::kLeft);
    case 'H':
      return of(Key::kHome);
    case 'F':
      return of(Key::kEnd);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Key> KeyDecoder::push(unsigned char byte) {
  switch (state_) {
    case State::kText:
      return text(byte);
    case State::kAfterCr:
      // The CR has already given Enter, so an LF or NUL right behind it is its second half and
      // gives nothing. The state is reset first because text() may set it again, as a second CR
      // does.
      state_ = State::kText;
      if (byte == kLineFeed || byte == kNul) return std::nullopt;
      return text(byte);
    case State::kEscape:
      return escape(byte);
    case State::kCsi:
      return csi(byte);
    case State::kSingle:
      return single(byte);
  }
  return std::nullopt;
}

// Emptied as it is read, so a caller looping until no key is left comes to an end.
std::optional<Key> KeyDecoder::pending() {
  std::optional<Key> key = pending_;
  pending_.reset();
  return key;
}

std::optional<Key> KeyDecoder::text(unsigned char byte) {
  switch (byte) {
    case kCarriageReturn:
      state_ = State::kAfterCr;
      return of(Key::kEnter);
    case kLineFeed:
      return of(Key::kEnter);
    case kBackspace:
    case kDelete:
      return of(Key::kBackspace);
    case kEscape:
      state_ = State::kEscape;
      return std::nullopt;
    case kNul:
      return std::nullopt;
    default:
      break;
  }
  if (is_control(byte)) {
    // Counts letters from byte 1: 0x03 gives 'A' + 3 - 1 = 'C'.
    return Key{Key::kControl, static_cast<char>('A' + byte - 1)};
  }
  return Key{Key::kCharacter, static_cast<char>(byte)};
}

// ESC [ and ESC O start sequences; ESC and any other byte is the Escape key
// followed by that byte's own key.
std::optional<Key> KeyDecoder::escape(unsigned char byte) {
  // Reset before the byte is decoded, so that text() can start a new sequence: ESC ESC [ A gives
  // Escape, then Up.
  state_ = State::kText;
  if (byte == '[') {
    state_ = State::kCsi;
    parameters_.clear();
    return std::nullopt;
  }
  if (byte == 'O') {
    state_ = State::kSingle;
    return std::nullopt;
  }
  pending_ = text(byte);
  return of(Key::kEscape);
}

std::optional<Key> KeyDecoder::csi(unsigned char byte) {
  if (byte >= 0x20 && byte <= 0x3F) {
    if (parameters_.size() < kLongestParameters) {
      parameters_.push_back(static_cast<char>(byte));
    }
    return std::nullopt;
  }
  state_ = State::kText;
  // With the state already back to kText, an ESC here opens a fresh sequence.
  if (is_control(byte)) return text(byte);
  // A letter after parameters, as in ESC [ 1 ; 5 C, gives no key instead of passing for a plain
  // arrow.
  if (byte != '~')
    return parameters_.empty() ? arrow_or_edge(byte) : std::nullopt;
  if (parameters_ == "1" || parameters_ == "7") return of(Key::kHome);
  if (parameters_ == "4" || parameters_ == "8") return of(Key::kEnd);
  if (parameters_ == "3") return of(Key::kDelete);
  return std::nullopt;
}

// One byte ends this form whatever it is; no parameters are collected.
std::optional<Key> KeyDecoder::single(unsigned char byte) {
  state_ = State::kText;
  if (is_control(byte)) return text(byte);
  return arrow_or_edge(byte);
}

}  // namespace quillmere::editor
