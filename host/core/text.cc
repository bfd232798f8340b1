// The host's text comparison and character classes (module/host/text.h).
// ASCII only: letters are folded to upper case, every other byte is left
// as it is, so user ids, commands and keywords compare the same way on
// every channel.
#include "module/host/text.h"

namespace host {
namespace {

constexpr uint8_t W = kCharWhite;
constexpr uint8_t D = kCharDigit;
constexpr uint8_t L = kCharLetter;

// A null text is taken as the empty text, so a module can never make the
// host read through a null pointer.
const char* or_empty(const char* text) { return text ? text : ""; }

}  // namespace

// clang-format off
const uint8_t char_class[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, W, W, W, W, W, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    W, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    D, D, D, D, D, D, D, D, D, D, 0, 0, 0, 0, 0, 0,  // 0x30
    0, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L,  // 0x40
    L, L, L, L, L, L, L, L, L, L, L, 0, 0, 0, 0, 0,  // 0x50
    0, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L,  // 0x60
    L, L, L, L, L, L, L, L, L, L, L, 0, 0, 0, 0, 0,  // 0x70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0
};
// clang-format on

char to_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int same_text(const char* a, const char* b) {
  a = or_empty(a);
  b = or_empty(b);
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (to_upper(*a) != to_upper(*b)) return 0;
  }
  return *a == *b ? 1 : 0;
}

int is_prefix(const char* a, const char* b) {
  a = or_empty(a);
  b = or_empty(b);
  for (; *a != '\0'; ++a, ++b) {
    if (*b == '\0' || to_upper(*a) != to_upper(*b)) return 0;
  }
  return 1;
}

}  // namespace host
