// A caller's own settings for the terminal, kept with the account: the
// character set, the screen's rows for the pager, colour and the editor.
// The caller changes them at the top menu, the sysop with `quillmere user
// set`; a logon applies them to the session.
//
// Each setting has a text, which the top menu, `user list` and `user set`
// share: parse_*() reads what a caller or sysop types (ignoring case) and
// *_text() writes the setting back in the same words.
#ifndef QUILLMERE_HOST_CORE_TERMINAL_SETTINGS_H_
#define QUILLMERE_HOST_CORE_TERMINAL_SETTINGS_H_

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::core {

// The session's character set: chosen from what the front learns of the
// terminal (automatic), or the caller's.
enum class CharsetSetting { kAutomatic, kUtf8, kCp437 };

// The editor a message is written in. The full-screen editor needs an ANSI
// terminal of a known size; elsewhere the line editor stands in.
enum class EditorSetting { kLine, kFullScreen };

// Screen rows: the terminal's (kRowsAutomatic), 0 for no pauses, or
// kRowsLeast to kRowsMost.
inline constexpr int kRowsAutomatic = -1;
inline constexpr int kRowsLeast = 10;
inline constexpr int kRowsMost = 200;

struct TerminalSettings {
  CharsetSetting charset = CharsetSetting::kAutomatic;
  int rows = kRowsAutomatic;
  bool colour = true;
  EditorSetting editor = EditorSetting::kLine;

  bool operator==(const TerminalSettings&) const = default;
};

// Whether the session writes in the full-screen editor: chosen, and with
// colour on (the editor draws with the cursor sequences a session with
// colour off has taken out; such a caller gets the line editor).
bool uses_full_screen_editor(const TerminalSettings& settings);

// Whether `rows` is a value the setting may hold.
bool valid_rows(int rows);

// "automatic", "utf-8", "cp437"; read also as "auto", "utf8", "437".
std::string_view charset_text(CharsetSetting charset);
std::optional<CharsetSetting> parse_charset(std::string_view text);

// "automatic", "0", "24"; read also as "auto".
std::string rows_text(int rows);
std::optional<int> parse_rows(std::string_view text);

// "on", "off".
std::string_view colour_text(bool colour);
std::optional<bool> parse_colour(std::string_view text);

// "line", "full-screen"; read also as "full", "fullscreen", "screen".
std::string_view editor_text(EditorSetting editor);
std::optional<EditorSetting> parse_editor(std::string_view text);

// "charset automatic, rows automatic, colour on, editor line".
std::string describe(const TerminalSettings& settings);

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_TERMINAL_SETTINGS_H_
