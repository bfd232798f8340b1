// Prepared text to the browser's UTF-8: see browser_text.h.
#include "host/web/browser_text.h"

namespace quillmere::web {
namespace {

// Bytes that go out as they are: 7-bit, apart from the prepared text's
// own controls.
bool is_kept(char c) {
  return static_cast<unsigned char>(c) < 0x80 && c != '\r' && c != '\f' &&
         c != '\0';
}

}  // namespace

void append_browser_text(std::string_view prepared, std::string& out) {
  out.reserve(out.size() + prepared.size() + prepared.size() / 16);
  std::size_t run = 0;  // start of the run of kept bytes being gathered
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    char c = prepared[i];
    if (is_kept(c)) continue;
    out.append(prepared.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '\r':
        out.append("\r\n");
        break;
      case '\f':
        out.append(kClearScreen);
        break;
      case '\0':
        break;
      default:
        out.append(kReplacement);
        break;
    }
  }
  out.append(prepared.substr(run));
}

}  // namespace quillmere::web
