// Fixed-size text fields of the module's records: NUL-terminated, the bytes
// after the text zero, so that stored records carry nothing stale.
#ifndef QUILLMERE_MODULE_LAYOUTS_TEXT_FIELD_H_
#define QUILLMERE_MODULE_LAYOUTS_TEXT_FIELD_H_

#include <cstddef>
#include <cstring>

namespace quimet {

// Copies at most size - 1 characters of `text` into the field of `size`
// bytes and zero-fills the rest of it.
inline void set_text_field(char* field, std::size_t size, const char* text) {
  const std::size_t n = ::strnlen(text, size - 1);
  std::memcpy(field, text, n);
  std::memset(field + n, 0, size - n);
}

template <std::size_t N>
void set_text_field(char (&field)[N], const char* text) {
  set_text_field(field, N, text);
}

}  // namespace quimet

#endif  // QUILLMERE_MODULE_LAYOUTS_TEXT_FIELD_H_
