// The host's settings, read from <home>/quillmere.toml.
//
// A setting that is missing takes its default; one that is malformed (wrong
// type, out of range, unknown name) makes load_settings fail with a message
// "<file>:<line>: <reason>", and the host does not start. Paths are
// relative to the home folder unless they are absolute.
#ifndef QUILLMERE_HOST_CORE_SETTINGS_H_
#define QUILLMERE_HOST_CORE_SETTINGS_H_

#include <chrono>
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
  // The board's name and its sysop's, for the logon banner (the name also
  // for the web terminal's page); an empty sysop name is not shown.
  std::string system_name = "Quillmere";
  std::string sysop_name;
  // Where the telnet server listens.
  std::string listen_address = "127.0.0.1";
  uint16_t listen_port = 2323;
  // Where the SSH server listens; an empty address: no SSH.
  std::string ssh_listen_address = "127.0.0.1";
  uint16_t ssh_listen_port = 2222;
  // Where the web terminal (HTTP and WebSocket) listens; an empty address
  // turns it off.
  std::string web_listen_address = "127.0.0.1";
  uint16_t web_listen_port = 8023;
  // Origins ("https://bbs.example.org") besides the page's own whose pages
  // may open the web terminal.
  std::vector<std::string> web_allowed_origins;
  // The address of a reverse proxy whose X-Forwarded-For header names the
  // caller; empty: the header is ignored.
  std::string web_trusted_proxy;
  // PEM files; with both the web terminal serves HTTPS and WSS.
  std::filesystem::path web_tls_certificate;
  std::filesystem::path web_tls_key;
  // Channel slots, and how many of them one address may hold.
  int max_channels = 256;
  int connections_per_address = 8;
  // The longest message text; the host's message size is this plus 251.
  int longest_text = 8000;
  // Minutes without input before a channel is dropped; 0 = never.
  int idle_timeout_minutes = 30;
  // The same in seconds; when not 0 it takes the place of the minutes.
  int idle_timeout_seconds = 0;
  // Failed logons (for one account from one address, or from one address)
  // after which each further attempt waits logon_delay_seconds after the
  // last failure; a connection is closed after this many failures of its
  // own. Across all addresses an account takes at most 10 times as many
  // failures per ban window; then only addresses it was used from before
  // get through.
  int logon_attempts = 3;
  int logon_delay_seconds = 5;
  // An address with ban_after_failures failed logons within
  // ban_window_minutes is refused for ban_minutes.
  int ban_after_failures = 10;
  int ban_window_minutes = 10;
  int ban_minutes = 15;
  // The longest a connection may stay without logging on; 0 = no limit.
  int logon_timeout_seconds = 120;
  // Threads that check passwords (0: the cores less one), and the memory
  // the checks running at once may take together, each judged by its
  // hash's limits.
  int password_threads = 0;
  int password_memory_mib = 512;
  // A file that gets the security log's lines (refused logons, bans,
  // kicks) besides the main log; empty for none.
  std::filesystem::path security_log;
  // The password the sysop account gets when the first start of a new
  // installation creates it. The environment variable
  // QUILLMERE_SYSOP_PASSWORD takes precedence; with neither, one is
  // generated and shown once on the console.
  std::string sysop_password;
  // Keys every new account is given.
  std::vector<std::string> new_account_keys;
  // Local time of the daily upkeep.
  int daily_hour = 3, daily_minute = 0;
  // Whether each commit waits for the disk (synchronous=FULL).
  bool full_durability = false;
  // The most memory the record files together may keep of their pages, in
  // MiB: a bound, taken as pages are read. A board whose message file fits
  // reads it from memory; a search sweeping a larger one pushes everyone's
  // pages out.
  int page_cache_mib = 1024;
  // Below this much free space (MiB) on the home's filesystem the record
  // engine refuses writes, so a full disk never loses what was answered as
  // stored; 0 turns the check off.
  int min_free_mib = 64;
  // Where the module shared objects are; empty means the folder of the
  // running program.
  std::filesystem::path module_dir;
  std::vector<ModuleSetting> modules = {{"QUIMET.so", "QMT"}};
  // The system-wide posting restriction; 0 = none.
  uint16_t host_gate_word = 0;
  // Output of a chain of status events (a search's progress marks) is sent
  // at most this often while the chain goes on, and at once when it ends or
  // the user types; 0 sends it at once. Not read from the settings file.
  std::chrono::milliseconds status_output_every{50};
};

// The idle time-out in force: idle_timeout_seconds when set, else the
// minutes; zero means none.
inline std::chrono::seconds idle_timeout(const Settings& settings) {
  if (settings.idle_timeout_seconds > 0) {
    return std::chrono::seconds(settings.idle_timeout_seconds);
  }
  return std::chrono::minutes(settings.idle_timeout_minutes);
}

// The outcome of reading the settings: the settings or the reason.
struct SettingsResult {
  Settings settings;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Splits "address:port" (an IPv6 address may stand in brackets) into its
// parts; false when the text has no port from 1 to 65535 after a colon
// (from 0, "any free port", when `allow_any_port`).
[[nodiscard]] bool parse_listen_address(std::string_view text,
                                        std::string& address, uint16_t& port,
                                        bool allow_any_port = false);

// Reads settings from TOML text; `file_name` names the file in messages.
// Relative paths are resolved against `home`.
[[nodiscard]] SettingsResult parse_settings(std::string_view text,
                                            std::string_view file_name,
                                            const std::filesystem::path& home);

// Reads <home>/quillmere.toml. A missing file is an error: the home is not
// an installation.
[[nodiscard]] SettingsResult load_settings(const std::filesystem::path& home);

// The commented settings file a new installation starts with: every
// setting with its help and its default (some shown commented out). The
// shipped data/quillmere.toml is this text.
std::string shipped_settings_file();

inline constexpr const char* kSettingsFileName = "quillmere.toml";

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_SETTINGS_H_
