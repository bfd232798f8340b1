// A small writer of one-line JSON objects for the dump tool.
//
// Texts from record files are bytes, not necessarily UTF-8: every byte
// below 0x20, DEL and every byte from 0x80 up is written as \u00XX (the
// byte as a Latin-1 code point), so the output is always valid JSON and
// holds no control character a terminal would act on.
#ifndef QUILLMERE_TOOLS_JSON_TEXT_H_
#define QUILLMERE_TOOLS_JSON_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::tools {

// `text` (stored text, CP437) as a JSON string, quotes included: the
// characters of 0x7F to 0xFF in UTF-8, control codes escaped.
std::string json_string(std::string_view text);

// Builds {"name":value,...} in the order the fields are added.
class JsonObject {
 public:
  JsonObject& number(std::string_view name, int64_t value);
  JsonObject& boolean(std::string_view name, bool value);
  JsonObject& text(std::string_view name, std::string_view value);
  // A field whose value is already JSON (an array, an object, null).
  JsonObject& raw(std::string_view name, std::string_view json);
  std::string str() const { return body_ + "}"; }

 private:
  void name(std::string_view name);
  std::string body_ = "{";
};

// A field of a fixed-size record: the bytes up to the first NUL, at most
// `size` of them.
std::string_view field_text(const char* field, std::size_t size);

}  // namespace quillmere::tools

#endif  // QUILLMERE_TOOLS_JSON_TEXT_H_
