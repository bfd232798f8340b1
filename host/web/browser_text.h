// The bytes a browser's terminal is sent for prepared text (what the host
// and the module build for a user).
//
// The browser's terminal reads UTF-8. Prepared text is CP437: it is
// translated (charset/cp437.h), the terminal controls the board sends (ESC
// and its colour sequences, as a telnet caller's terminal gets them) kept.
#ifndef QUILLMERE_HOST_WEB_BROWSER_TEXT_H_
#define QUILLMERE_HOST_WEB_BROWSER_TEXT_H_

#include <string>
#include <string_view>

namespace quillmere::web {

// The ANSI sequence a form feed becomes: clear the screen, cursor home.
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

// Appends `prepared` to `out` as the browser's terminal is to get it: each
// '\r' becomes CR LF, each '\f' kClearScreen, NUL bytes are skipped,
// every other byte is translated from CP437 to UTF-8.
void append_browser_text(std::string_view prepared, std::string& out);

// The same for prepared text already translated to UTF-8 (a UTF-8
// session's output, which the connection translated).
void append_translated_text(std::string_view prepared, std::string& out);

}  // namespace quillmere::web

#endif  // QUILLMERE_HOST_WEB_BROWSER_TEXT_H_
