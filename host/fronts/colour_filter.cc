// The escape-sequence filter: see colour_filter.h.
#include "host/fronts/colour_filter.h"

namespace quillmere::fronts {
namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;

bool is_control(unsigned char byte) { return byte < 0x20; }
bool is_intermediate(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x2f;
}
// Parameter bytes (0x30 to 0x3F) and intermediate bytes of a control
// sequence.
bool is_inside_csi(unsigned char byte) { return byte >= 0x20 && byte <= 0x3f; }

}  // namespace

void ColourFilter::filter(std::string_view text, std::string& out) {
  for (char c : text) {
    if (keeps(static_cast<unsigned char>(c))) out += c;
  }
}

bool ColourFilter::keeps(unsigned char byte) {
  switch (state_) {
    case State::kText:
      if (byte != kEsc) return true;
      state_ = State::kEscape;
      return false;
    case State::kEscape:
      return after_escape(byte);
    case State::kIntermediate:
      return is_intermediate(byte) ? false : end_sequence(byte);
    case State::kCsi:
      return is_inside_csi(byte) ? false : end_sequence(byte);
    case State::kOsc:
      if (byte == kBel) {
        state_ = State::kText;
        return false;
      }
      if (byte == kEsc) {
        state_ = State::kOscEscape;
        return false;
      }
      if (!is_control(byte)) return false;
      state_ = State::kText;  // a line end never belongs to the command
      return true;
    case State::kOscEscape:
      if (byte != '\\') return after_escape(byte);
      state_ = State::kText;
      return false;
  }
  return true;
}

bool ColourFilter::after_escape(unsigned char byte) {
  state_ = State::kText;
  if (byte == '[') {
    state_ = State::kCsi;
  } else if (byte == ']') {
    state_ = State::kOsc;
  } else if (is_intermediate(byte)) {
    state_ = State::kIntermediate;
  } else if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (is_control(byte)) {
    return true;  // a lone ESC before a line end: only the ESC goes
  }
  return false;
}

bool ColourFilter::end_sequence(unsigned char byte) {
  state_ = State::kText;
  if (byte == kEsc) {
    state_ = State::kEscape;
    return false;
  }
  // A byte above the final bytes is a character (CP437) of a broken
  // sequence: kept, as a control byte is.
  return is_control(byte) || byte > 0x7e;
}

}  // namespace quillmere::fronts
