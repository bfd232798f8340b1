// One-line JSON objects for the dump tool.
#include "tools/json_text.h"

#include <fmt/format.h>

#include <cstring>

#include "host/charset/cp437.h"

namespace quillmere::tools {

// Turns stored bytes into JSON text, one field at a time. JsonObject keeps an open object in
// `body_`, and each adder writes the separator and name through `name` before its value, so fields
// appear in call order. Names and texts both pass through the escaping here, while `raw` does not.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    // Plain `char` may be signed, which would make 0x82 negative and send it into the control code
    // branch below.
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += fmt::format("\\u{:04x}", u);
        } else if (u >= 0x7F) {
          charset::append_utf8(charset::cp437_to_unicode(u), out);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

void JsonObject::name(std::string_view name) {
  // The body starts as a lone brace, so a size above 1 means a field is already there and a comma
  // is due.
  if (body_.size() > 1) body_.push_back(',');
  body_ += json_string(name);
  body_.push_back(':');
}

JsonObject& JsonObject::number(std::string_view field, int64_t value) {
  name(field);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::boolean(std::string_view field, bool value) {
  name(field);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::text(std::string_view field, std::string_view value) {
  name(field);
  body_ += json_string(value);
  return *this;
}

// `json` goes in unescaped, so it must be one complete value without line breaks, or the object
// breaks.
JsonObject& JsonObject::raw(std::string_view field, std::string_view json) {
  name(field);
  body_ += json;
  return *this;
}

// The result points into the record and must not outlive it. A field filled to the end has no NUL
// and gives all `size` bytes.
std::string_view field_text(const char* field, std::size_t size) {
  return std::string_view(field, ::strnlen(field, size));
}

}  // namespace quillmere::tools
