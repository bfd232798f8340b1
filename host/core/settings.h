// The host's settings, read from <home>/quillmere.toml.
//
// A setting that is missing takes its default; one that is malformed (wrong
// type, out of range, unknown name) makes load_settings fail with a message
// "<file>:<line>: <reason>", and the host does not start. Paths are
// relative to the home folder unless they are absolute.
#ifndef QUILLMERE_HOST_CORE_SETTINGS_H_
#define QUILLMERE_HOST_CORE_SETTINGS_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmere::core {

// One module to load: the shared object <module_dir>/<file> and its short
// code, which names its entry _INIT__<code>.
struct ModuleSetting {
  std::string file;
  std::string code;
};

struct Settings {
  // The installation folder the settings were read from.
  std::filesystem::path home;
  // Where the telnet server listens.
  std::string listen_address = "127.0.0.1";
  uint16_t listen_port = 2323;
  // Channel slots, and how many of them one address may hold.
  int max_channels = 256;
  int connections_per_address = 8;
  // The longest message text; the host's message size is this plus 251.
  int longest_text = 8000;
  // Minutes without input before a channel is dropped; 0 = never.
  int idle_timeout_minutes = 30;
  // Failed logons allowed before the next attempt is delayed, and the delay.
  int logon_attempts = 3;
  int logon_delay_seconds = 5;
  // Keys every new account is given.
  std::vector<std::string> new_account_keys;
  // Local time of the daily upkeep.
  int daily_hour = 3, daily_minute = 0;
  // Whether each commit waits for the disk (synchronous=FULL).
  bool full_durability = false;
  // Where the module shared objects are; empty means the folder of the
  // running program.
  std::filesystem::path module_dir;
  std::vector<ModuleSetting> modules = {{"QUIMET.so", "QMT"}};
  // The system-wide posting restriction; 0 = none.
  uint16_t host_gate_word = 0;
};

// The outcome of reading the settings: the settings or the reason.
struct SettingsResult {
  Settings settings;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Reads settings from TOML text; `file_name` names the file in messages.
// Relative paths are resolved against `home`.
[[nodiscard]] SettingsResult parse_settings(std::string_view text,
                                            std::string_view file_name,
                                            const std::filesystem::path& home);

// Reads <home>/quillmere.toml. A missing file is an error: the home is not
// an installation.
[[nodiscard]] SettingsResult load_settings(const std::filesystem::path& home);

inline constexpr const char* kSettingsFileName = "quillmere.toml";

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_SETTINGS_H_
