// The texts of a caller's terminal settings: see terminal_settings.h.
#include "host/core/terminal_settings.h"

#include <charconv>

namespace quillmere::core {
namespace {

// Turns each terminal setting into its word and back, and holds the rules for the row count and
// the full-screen editor. The parsers fold their input through lower() and compare whole words, so
// a blank before or after a word makes it fail; failure is an empty optional, not a default. For a
// valid setting, each writer gives a word that its own parser accepts, and describe() joins the
// four into one line. No state is kept between calls.
std::string lower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return folded;
}

}  // namespace

bool uses_full_screen_editor(const TerminalSettings& settings) {
  return settings.editor == EditorSetting::kFullScreen && settings.colour;
}

// -1, 0 and 10 to 200 pass; -2, 9 and 201 do not.
bool valid_rows(int rows) {
  return rows == kRowsAutomatic || rows == 0 ||
         (rows >= kRowsLeast && rows <= kRowsMost);
}

std::string_view charset_text(CharsetSetting charset) {
  switch (charset) {
    case CharsetSetting::kUtf8:
      return "utf-8";
    case CharsetSetting::kCp437:
      return "cp437";
    // Shares the return after the switch, so a value outside the enumerators still yields a text.
    case CharsetSetting::kAutomatic:
      break;
  }
  return "automatic";
}

std::optional<CharsetSetting> parse_charset(std::string_view text) {
  const std::string word = lower(text);
  if (word == "automatic" || word == "auto") return CharsetSetting::kAutomatic;
  if (word == "utf-8" || word == "utf8") return CharsetSetting::kUtf8;
  if (word == "cp437" || word == "437") return CharsetSetting::kCp437;
  return std::nullopt;
}

std::string rows_text(int rows) {
  return rows == kRowsAutomatic ? "automatic" : std::to_string(rows);
}

std::optional<int> parse_rows(std::string_view text) {
  const std::string word = lower(text);
  if (word == "automatic" || word == "auto") return kRowsAutomatic;
  int rows = 0;
  auto [end, error] =
      std::from_chars(word.data(), word.data() + word.size(), rows);
  // The number must fill the whole word, so "24x" fails, as do an empty word and one too large for
  // an int. Negatives are refused separately because "-1" would otherwise become kRowsAutomatic
  // and pass valid_rows().
  if (error != std::errc() || end != word.data() + word.size() || rows < 0 ||
      !valid_rows(rows)) {
    return std::nullopt;
  }
  return rows;
}

std::string_view colour_text(bool colour) { return colour ? "on" : "off"; }

std::optional<bool> parse_colour(std::string_view text) {
  const std::string word = lower(text);
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

std::string_view editor_text(EditorSetting editor) {
  return editor == EditorSetting::kFullScreen ? "full-screen" : "line";
}

std::optional<EditorSetting> parse_editor(std::string_view text) {
  const std::string word = lower(text);
  if (word == "line") return EditorSetting::kLine;
  if (word == "full-screen" || word == "fullscreen" || word == "full" ||
      word == "screen") {
    return EditorSetting::kFullScreen;
  }
  return std::nullopt;
}

std::string describe(const TerminalSettings& settings) {
  return "charset " + std::string(charset_text(settings.charset)) + ", rows " +
         rows_text(settings.rows) + ", colour " +
         std::string(colour_text(settings.colour)) + ", editor " +
         std::string(editor_text(settings.editor));
}

}  // namespace quillmere::core
