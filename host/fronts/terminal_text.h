// Prepared text (what the host and the module build for a user) as the
// bytes a terminal on a clean 8-bit stream gets: an SSH channel, a web
// terminal. (Telnet doubles its command byte on top: net/prepared_text.h.)
#ifndef QUILLMERE_HOST_FRONTS_TERMINAL_TEXT_H_
#define QUILLMERE_HOST_FRONTS_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace quillmere::fronts {

// The ANSI sequence a form feed becomes: clear the screen, cursor home.
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
// What the terminal is sent to erase the last character typed.
inline constexpr std::string_view kEraseOnScreen = "\b \b";

// Appends `prepared` to `out`: each '\r' becomes CR LF, each '\f'
// kClearScreen, NUL bytes are skipped, every other byte is kept.
void append_terminal_text(std::string_view prepared, std::string& out);

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_TERMINAL_TEXT_H_
