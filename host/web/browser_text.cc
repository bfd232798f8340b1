// Prepared text to the browser's UTF-8: see browser_text.h.
#include "host/web/browser_text.h"

#include "host/charset/cp437.h"
#include "host/fronts/terminal_text.h"

namespace quillmere::web {

void append_browser_text(std::string_view prepared, std::string& out) {
  append_translated_text(charset::cp437_to_utf8(prepared), out);
}

void append_translated_text(std::string_view prepared, std::string& out) {
  fronts::append_terminal_text(prepared, out);
}

}  // namespace quillmere::web
