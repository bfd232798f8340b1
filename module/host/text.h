// The host's text comparison and character classes. Every comparison of
// user ids, commands, keywords and search texts goes through these; they
// ignore letter case (ASCII).
#ifndef QUILLMERE_MODULE_HOST_TEXT_H_
#define QUILLMERE_MODULE_HOST_TEXT_H_

#include <cstdint>

namespace host {

// Nonzero when the two texts are equal, ignoring case.
int same_text(const char* a, const char* b);

// Nonzero when `b` begins with `a`, ignoring case (an empty `a` is a prefix
// of everything).
int is_prefix(const char* a, const char* b);

// The upper-case form of one character (ASCII letters; others unchanged).
char to_upper(char c);

// Character classes, indexed by the character as an unsigned byte.
inline constexpr uint8_t kCharWhite = 0x01;   // space, \t \r \n \v \f
inline constexpr uint8_t kCharDigit = 0x02;   // 0-9
inline constexpr uint8_t kCharLetter = 0x04;  // A-Z a-z
extern const uint8_t char_class[256];

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_TEXT_H_
