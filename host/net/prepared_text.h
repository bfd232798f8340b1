// The translation of prepared text (what the host and the module build for
// a user) into the bytes that go over telnet to a terminal.
#ifndef QUILLMERE_HOST_NET_PREPARED_TEXT_H_
#define QUILLMERE_HOST_NET_PREPARED_TEXT_H_

#include <string>
#include <string_view>

namespace quillmere::net {

// The ANSI sequence a form feed in prepared text becomes: clear the screen
// and move the cursor home.
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

// Appends `prepared` to `out` as it goes over telnet to a terminal: each
// '\r' becomes CR LF, each '\f' kClearScreen, NUL bytes are skipped, the
// telnet command byte IAC (0xFF) is doubled, every other byte is kept.
// Nothing else in `out` is changed.
void append_prepared_text(std::string_view prepared, std::string& out);

}  // namespace quillmere::net

#endif  // QUILLMERE_HOST_NET_PREPARED_TEXT_H_
