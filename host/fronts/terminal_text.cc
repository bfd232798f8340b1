// Prepared text to terminal bytes: see terminal_text.h.
#include "host/fronts/terminal_text.h"

namespace quillmere::fronts {

void append_terminal_text(std::string_view prepared, std::string& out) {
  std::size_t run = 0;  // start of the bytes kept as they are
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    char c = prepared[i];
    if (c != '\r' && c != '\f' && c != '\0') continue;
    out.append(prepared.substr(run, i - run));
    run = i + 1;
    if (c == '\r') {
      out.append("\r\n");
    } else if (c == '\f') {
      out.append(kClearScreen);
    }
  }
  out.append(prepared.substr(run));
}

}  // namespace quillmere::fronts
