// The bytes a browser's terminal is sent for prepared text (what the host
// and the module build for a user).
//
// The browser's terminal reads UTF-8. Until the board's own character set
// is translated, 7-bit ASCII passes as it is: printable text, and the
// terminal controls the board sends (ESC and its colour sequences, as a
// telnet caller's terminal gets them); every byte with the high bit set
// becomes U+FFFD, the replacement character, since a lone such byte is no
// UTF-8 and its meaning depends on the character set.
#ifndef QUILLMERE_HOST_WEB_BROWSER_TEXT_H_
#define QUILLMERE_HOST_WEB_BROWSER_TEXT_H_

#include <string>
#include <string_view>

namespace quillmere::web {

// The ANSI sequence a form feed becomes: clear the screen, cursor home.
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
// U+FFFD in UTF-8.
inline constexpr std::string_view kReplacement = "\xef\xbf\xbd";

// Appends `prepared` to `out` as the browser's terminal is to get it: each
// '\r' becomes CR LF, each '\f' kClearScreen, NUL bytes are skipped,
// other 7-bit bytes are kept, every byte from 0x80 up becomes
// kReplacement.
void append_browser_text(std::string_view prepared, std::string& out);

}  // namespace quillmere::web

#endif  // QUILLMERE_HOST_WEB_BROWSER_TEXT_H_
