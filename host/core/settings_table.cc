// The settings of quillmere.toml, one row each: the table that reads the
// file and writes the shipped one (data/quillmere.toml, and the file
// `quillmere init` makes). A new setting is a field in Settings and a row
// here; the settings test keeps the shipped file equal to the table's.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

#include "host/core/setting_rows.h"

namespace quillmere::core {
namespace {

// Ties the names in quillmere.toml to fields of Settings. Rows with plain values come from shared
// helpers for numbers, texts and folders; a setting with its own syntax brings a read function and
// usually a write function defined here. A read function checks the node and either fills its
// fields or reports through the SettingsReader; it returns nothing, so its caller has to ask
// failed(). A write function must produce lines that its read function accepts, because the
// shipped file is made from them. The order of the rows is also the order of that file, apart from
// table lists, which go last.
bool is_key_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Plain ASCII ranges, so the answer does not depend on the locale, and the bytes of an
    // accented UTF-8 letter are refused.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The length is tested along with the characters: with a longest of 8, "ABCDEFGH" passes and a
// ninth letter fails. Empty text is never a name.
bool is_plain_name(std::string_view text, std::size_t longest) {
  return !text.empty() && text.size() <= longest && is_key_name(text);
}

// Success needs the whole text used up: "3x" stops at the x and fails, though `out` may already
// hold 3. A leading blank or plus sign fails as well, but a minus sign is taken, so callers must
// check the lower bound themselves.
bool parse_number(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Meant for 0 to 99: 7 gives "07". The braces make a string of two characters; with parentheses
// the same arguments would mean a count and a fill character.
std::string two_digits(int value) {
  return std::string{static_cast<char>('0' + value / 10 % 10),
                     static_cast<char>('0' + value % 10)};
}

// ---- listen: "address:port"

void read_listen(SettingsReader& r, const toml::node& node, const SettingRow&,
                 Settings& s) {
  std::string text;
  if (!r.read_string(node, "listen", text)) return;
  // The address and port are written straight into the settings, which is fine because
  // parse_listen_address touches them only on success. Empty text has no colon and is refused, so
  // unlike ssh_listen and web_listen this setting has no "off" form. Port 0 is refused too, as
  // allow_any_port keeps its default.
  if (!parse_listen_address(text, s.listen_address, s.listen_port)) {
    r.fail(node.source(),
           "listen must be \"address:port\", for example \"127.0.0.1:2323\"");
  }
}

std::string write_listen(const SettingRow& row, const Settings& s) {
  // Only an IPv6 address contains a colon, and the parser stripped its brackets. They are put back
  // so that the port stays visibly apart: "::1" with port 2323 is written as "[::1]:2323".
  bool ipv6 = s.listen_address.find(':') != std::string::npos;
  std::string address = ipv6 ? "[" + s.listen_address + "]" : s.listen_address;
  return std::string(row.name) + " = " +
         toml_text(address + ":" + std::to_string(s.listen_port)) + "\n";
}

// ---- ssh_listen: "address:port", or "" for no SSH

void read_ssh_listen(SettingsReader& r, const toml::node& node,
                     const SettingRow&, Settings& s) {
  std::string text;
  if (!r.read_string(node, "ssh_listen", text)) return;
  // Has to come before the parser, which would refuse empty text for want of a colon. The address
  // must be cleared explicitly, because the default is not empty and leaving it alone would keep
  // SSH on.
  if (text.empty()) {
    s.ssh_listen_address.clear();
    s.ssh_listen_port = 0;
    return;
  }
  if (!parse_listen_address(text, s.ssh_listen_address, s.ssh_listen_port)) {
    r.fail(node.source(),
           "ssh_listen must be \"address:port\", for example "
           "\"127.0.0.1:2222\", or \"\" to turn SSH off");
  }
}

std::string write_ssh_listen(const SettingRow& row, const Settings& s) {
  // Without this case the line would read ":0", which read_ssh_listen refuses since nothing stands
  // before the colon.
  if (s.ssh_listen_address.empty()) {
    return std::string(row.name) + " = \"\"\n";
  }
  bool ipv6 = s.ssh_listen_address.find(':') != std::string::npos;
  std::string address =
      ipv6 ? "[" + s.ssh_listen_address + "]" : s.ssh_listen_address;
  return std::string(row.name) + " = " +
         toml_text(address + ":" + std::to_string(s.ssh_listen_port)) + "\n";
}

// ---- web_listen: "address:port", or "" for no web terminal

void read_web_listen(SettingsReader& r, const toml::node& node,
                     const SettingRow&, Settings& s) {
  std::string text;
  if (!r.read_string(node, "web_listen", text)) return;
  // Here the port keeps its earlier value, while read_ssh_listen sets its port to 0. The empty
  // address alone marks the web terminal as off, so code that asks whether it is on must test the
  // address and not the port.
  if (text.empty()) {
    s.web_listen_address.clear();
    return;
  }
  if (!parse_listen_address(text, s.web_listen_address, s.web_listen_port)) {
    r.fail(node.source(),
           "web_listen must be \"address:port\", for example "
           "\"127.0.0.1:8023\", or \"\" for no web terminal");
  }
}

std::string write_web_listen(const SettingRow& row, const Settings& s) {
  if (s.web_listen_address.empty()) {
    return std::string(row.name) + " = \"\"\n";
  }
  bool ipv6 = s.web_listen_address.find(':') != std::string::npos;
  std::string address =
      ipv6 ? "[" + s.web_listen_address + "]" : s.web_listen_address;
  return std::string(row.name) + " = " +
         toml_text(address + ":" + std::to_string(s.web_listen_port)) + "\n";
}

// ---- web_allowed_origins: a list of "scheme://host[:port]"

// An origin as a browser sends it: a scheme, "://", a host, perhaps a
// port; no path, no space or control character.
bool is_origin(std::string_view text) {
  std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
  std::string_view rest = text.substr(scheme_end + 3);
  if (rest.empty() || rest.find('/') != std::string_view::npos) return false;
  for (char c : text) {
    // Works whether char is signed or not: a byte from 0x80 up is either negative, and caught by
    // the first test, or large, and caught by the second. A host name with non-ASCII letters must
    // therefore be given in its ASCII form.
    if (c <= ' ' || c >= 0x7f) return false;
  }
  return true;
}

bool is_ip_address(const std::string& text) {
  // Sized for the larger IPv6 form, 16 bytes, so it holds either result. The bytes are not used
  // afterwards; only the return value counts, and it is 1 just for a well-formed numeric address.
  // Host names are not looked up, so "localhost" fails.
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), address) == 1 ||
         inet_pton(AF_INET6, text.c_str(), address) == 1;
}

void read_origins(SettingsReader& r, const toml::node& node, const SettingRow&,
                  Settings& s) {
  // as_array gives null for any other kind of value, so a single origin written without the list
  // brackets is an error and not a list of one.
  const toml::array* origins = node.as_array();
  if (!origins) {
    r.fail(node.source(),
           "web_allowed_origins must be a list of origins such as "
           "\"https://bbs.example.org\"");
    return;
  }
  s.web_allowed_origins.clear();
  for (const toml::node& origin : *origins) {
    std::string text;
    // The element's own node is passed, so in a list spread over several lines the message names
    // the line of the wrong entry and not the line where the list begins.
    if (!r.read_string(origin, "an origin", text)) return;
    if (!is_origin(text)) {
      r.fail(origin.source(),
             "origin \"" + text +
                 "\" must be \"scheme://host\" or \"scheme://host:port\"");
      return;
    }
    s.web_allowed_origins.push_back(text);
  }
}

std::string write_origins(const SettingRow& row, const Settings& s) {
  std::string line = std::string(row.name) + " = [";
  for (std::size_t i = 0; i < s.web_allowed_origins.size(); ++i) {
    if (i > 0) line += ", ";
    line += toml_text(s.web_allowed_origins[i]);
  }
  return line + "]\n";
}

// ---- web_trusted_proxy: an IP address, or ""

void read_proxy(SettingsReader& r, const toml::node& node, const SettingRow&,
                Settings& s) {
  std::string text;
  if (!r.read_string(node, "web_trusted_proxy", text)) return;
  // Empty text is let through and stored, which means no proxy. Anything else must be numeric. The
  // text is kept as it was written, so two spellings of one IPv6 address remain different strings.
  if (!text.empty() && !is_ip_address(text)) {
    r.fail(node.source(),
           "web_trusted_proxy must be an IP address such as \"127.0.0.1\"");
    return;
  }
  s.web_trusted_proxy = text;
}

// ---- daily_upkeep: "HH:MM"

void read_daily(SettingsReader& r, const toml::node& node, const SettingRow&,
                Settings& s) {
  std::string text;
  if (!r.read_string(node, "daily_upkeep", text)) return;
  int hour = -1, minute = -1;
  // The length and the colon are tested first, so both substr calls stay within the text. "03:00"
  // gives 3 and 0; "3:00" has only four characters and is refused. The tests for >= 0 are needed
  // because "-5" also fills two characters and parses as a number.
  bool ok = text.size() == 5 && text[2] == ':' &&
            parse_number(std::string_view(text).substr(0, 2), hour) &&
            parse_number(std::string_view(text).substr(3, 2), minute) &&
            hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
  if (!ok) {
    r.fail(node.source(),
           "daily_upkeep must be a time \"HH:MM\" (00:00 to 23:59)");
    return;
  }
  // Both fields are set together, after every check, so a wrong time never leaves a new hour
  // beside an old minute.
  s.daily_hour = hour;
  s.daily_minute = minute;
}

std::string write_daily(const SettingRow& row, const Settings& s) {
  return std::string(row.name) + " = " +
         toml_text(two_digits(s.daily_hour) + ":" +
                   two_digits(s.daily_minute)) +
         "\n";
}

// ---- durability: "normal" or "full"

void read_durability(SettingsReader& r, const toml::node& node,
                     const SettingRow&, Settings& s) {
  std::string text;
  if (!r.read_string(node, "durability", text)) return;
  // The comparison is exact, so "Full" is an error. The else branch matters: without it a misspelt
  // value would quietly leave the default, normal, in force.
  if (text == "normal" || text == "full") {
    s.full_durability = text == "full";
  } else {
    r.fail(node.source(), "durability must be \"normal\" or \"full\"");
  }
}

std::string write_durability(const SettingRow& row, const Settings& s) {
  return std::string(row.name) + " = " +
         toml_text(s.full_durability ? "full" : "normal") + "\n";
}

// ---- new_account_keys: a list of key names

void read_keys(SettingsReader& r, const toml::node& node, const SettingRow&,
               Settings& s) {
  const toml::array* keys = node.as_array();
  if (!keys) {
    r.fail(node.source(), "new_account_keys must be a list of key names");
    return;
  }
  // The list in the file replaces what was there before. An empty list is valid and gives new
  // accounts no keys; a name listed twice is kept twice.
  s.new_account_keys.clear();
  for (const toml::node& key : *keys) {
    std::string name;
    if (!r.read_string(key, "a key name", name)) return;
    if (!is_key_name(name)) {
      r.fail(key.source(), "key name \"" + name +
                               "\" may hold only letters, digits, _ and -");
      return;
    }
    s.new_account_keys.push_back(name);
  }
}

std::string write_keys(const SettingRow& row, const Settings& s) {
  std::string list;
  for (const std::string& key : s.new_account_keys) {
    // The list is empty only before the first key, since toml_text returns at least its two
    // quotes. Testing it is therefore enough to place the commas, even if a key were empty.
    list += (list.empty() ? "" : ", ") + toml_text(key);
  }
  return std::string(row.name) + " = [" + list + "]\n";
}

// ---- modules: [[modules]] entries of a file and a code

void read_module(SettingsReader& r, const toml::table& table, Settings& s) {
  // The entry is gathered in a local and appended only at the end, so a module lacking its file or
  // its code never reaches the settings. The two keys may come in either order.
  ModuleSetting module;
  for (auto&& [key, node] : table) {
    if (key.str() == "file") {
      if (!r.read_string(node, "file", module.file)) return;
    } else if (key.str() == "code") {
      if (!r.read_string(node, "code", module.code)) return;
      // An empty code is caught here with a message about its form, whereas an empty file passes
      // read_string and is caught by the check after the loop.
      if (!is_plain_name(module.code, 8)) {
        r.fail(node.source(),
               "code must be 1 to 8 letters, digits, _ or - (it names the "
               "module's _INIT__ entry)");
        return;
      }
    } else {
      r.fail(key.source(),
             "unknown module setting '" + std::string(key.str()) + "'");
      return;
    }
  }
  // A key that is missing and a file given as "" look the same here: both leave the string empty.
  // The message takes the line of the entry itself, as a missing key has no line.
  if (module.file.empty() || module.code.empty()) {
    r.fail(table.source(), "each [[modules]] entry needs a file and a code");
    return;
  }
  s.modules.push_back(module);
}

void read_modules(SettingsReader& r, const toml::node& node, const SettingRow&,
                  Settings& s) {
  // TOML turns repeated [[modules]] headers into an array of tables, so the entries arrive as one
  // node. A single-bracket [modules] header makes a plain table and is refused; "modules = []" is
  // an array and loads no module.
  const toml::array* modules = node.as_array();
  if (!modules) {
    r.fail(node.source(), "modules must be written as [[modules]] entries");
    return;
  }
  // The default list already names QUIMET.so. Without the clear that module would be loaded
  // besides those in the file, or twice when the file names it too.
  s.modules.clear();
  for (const toml::node& entry : *modules) {
    const toml::table* table = entry.as_table();
    if (!table) {
      r.fail(entry.source(), "each modules entry must be a table");
      return;
    }
    read_module(r, *table, s);
    // read_module returns nothing, so its failure shows only in the reader. Stopping here keeps
    // later entries from being appended after an error.
    if (r.failed()) return;
  }
}

std::string write_modules(const SettingRow& row, const Settings& s) {
  // An empty list has to be written out: with no modules line at all, reading the file back would
  // bring in the default module.
  if (s.modules.empty()) return std::string(row.name) + " = []\n";
  std::string lines;
  for (const ModuleSetting& module : s.modules) {
    // Each module repeats the header, which starts a new element of the array; one header followed
    // by two file keys would be a TOML error for a duplicate key.
    lines += "[[" + std::string(row.name) +
             "]]\nfile = " + toml_text(module.file) +
             "\ncode = " + toml_text(module.code) + "\n";
  }
  return lines;
}

constexpr SettingRow kModulesRow = [] {
  // The lambda is called on the spot, so a field that the helper call does not set can be changed
  // while the row stays a compile-time constant.
  SettingRow row =
      own_syntax("modules", "[[modules]] entries", read_modules, write_modules,
                 "The modules to load, in menu order: the shared object and "
                 "its short code (the module's entry is _INIT__<code>).");
  // Moves the row to the second pass of shipped_settings_file. In the first pass, any plain
  // setting written after it would be read back as part of the last module and stopped by
  // read_module as an unknown module setting.
  row.table_list = true;
  return row;
}();

// A file, relative to the home folder unless absolute.
constexpr SettingRow kSecurityLogRow = [] {
  // Built with the helper for folders, as a file is also given by a path; only the type is changed
  // afterwards. The default is no file, so the shipped line is commented out and shows the example
  // instead of an empty value.
  SettingRow row = folder<&Settings::security_log>(
      "security_log",
      "A file for the security log's lines (refused logons, bans, kicks), "
      "for tools such as fail2ban; they are in the main log either way.",
      Shipped::kCommented, "\"security.log\"");
  row.type = "file";
  return row;
}();

// ---- The table

constexpr SettingRow kRows[] = {
    text<&Settings::system_name>(
        "system_name",
        "The board's name, shown in the logon banner, the top menu and as "
        "the title and heading of the web terminal's page; "
        "sysop_name, when set, is shown under it. The banner is followed by "
        "welcome.txt of this folder and a logon by news.txt, each when "
        "present (CP437 text, ANSI colour sequences allowed)."),
    [] {
      // The empty help places this line right under system_name, whose help speaks for both. A row
      // put between the two would part it from its explanation.
      SettingRow row =
          text<&Settings::sysop_name>("sysop_name", "", Shipped::kCommented);
      // shipped_row shows the example in place of the default, which is empty here and would tell
      // the reader nothing.
      row.example = "\"Jane Doe\"";
      return row;
    }(),
    own_syntax(
        "listen", "\"address:port\"", read_listen, write_listen,
        "Where the telnet server listens: \"address:port\". Use "
        "\"0.0.0.0:23\" to serve every interface on the usual telnet port."),
    own_syntax("ssh_listen", "\"address:port\" or \"\"", read_ssh_listen,
               write_ssh_listen,
               "Where the SSH server listens: \"address:port\"; \"\" turns SSH "
               "off. Callers log on with their User-ID as the SSH user name "
               "(ssh -p 2222 Sysop@host; ssh -p 2222 new@host signs up). The "
               "host key is ssh_host_ed25519_key in this folder, made when "
               "missing."),
    own_syntax("web_listen", "\"address:port\" or \"\"", read_web_listen,
               write_web_listen,
               "Where the web terminal listens (HTTP and WebSocket on one "
               "port): \"address:port\", or \"\" for no web terminal. "
               "Callers open http://address:port/ in a browser."),
    own_syntax("web_allowed_origins", "list of origins", read_origins,
               write_origins,
               "A browser page from another origin (\"https://host:port\") "
               "may open the web terminal only when it is named here; the "
               "page's own origin always may. Behind a reverse proxy name "
               "the origin callers see."),
    [] {
      // Reading needs a function of its own for the address check, while writing is the same as
      // for any text and uses the shared template.
      SettingRow row = own_syntax(
          "web_trusted_proxy", "IP address", read_proxy,
          write_text<&Settings::web_trusted_proxy>,
          "The address of a reverse proxy in front of the web terminal. "
          "Only a request from there may name the caller's address in "
          "X-Forwarded-For; that address is then the one limited and "
          "logged. From anywhere else the header is ignored.");
      row.shipped = Shipped::kCommented;
      row.example = "\"127.0.0.1\"";
      return row;
    }(),
    [] {
      // This help covers the key file as well, so the row for web_tls_key has to stay directly
      // below.
      SettingRow row = folder<&Settings::web_tls_certificate>(
          "web_tls_certificate",
          "PEM files of a certificate (with its chain) and its private key: "
          "with both the web terminal serves HTTPS and WSS on its port, "
          "without them plain HTTP (put a reverse proxy in front for TLS).",
          Shipped::kCommented, "\"tls/fullchain.pem\"");
      row.type = "file";
      return row;
    }(),
    [] {
      SettingRow row = folder<&Settings::web_tls_key>(
          "web_tls_key", "", Shipped::kCommented, "\"tls/privkey.pem\"");
      row.type = "file";
      return row;
    }(),
    whole_number<&Settings::max_channels>(
        "max_channels", 1, 4096,
        "Channel slots: how many users can be on at once ({range}), and how "
        "many of them may come from one address."),
    whole_number<&Settings::connections_per_address>("connections_per_address",
                                                     1, 4096, ""),
    whole_number<&Settings::longest_text>(
        "longest_text", 80, 32000,
        "The longest message text a user can write, in characters "
        "({range})."),
    whole_number<&Settings::idle_timeout_minutes>(
        "idle_timeout_minutes", 0, 10080,
        "Minutes without a key typed (telnet commands do not count) before a "
        "user is disconnected; 0 never does. "
        "idle_timeout_seconds, when set above 0, takes its place (finer "
        "steps)."),
    whole_number<&Settings::idle_timeout_seconds>(
        "idle_timeout_seconds", 0, 604800, "", Shipped::kCommented),
    whole_number<&Settings::logon_attempts>(
        "logon_attempts", 1, 100,
        "Logon throttling: after this many failed logons for one account from "
        "one address, or from one address, each further attempt from that "
        "address waits logon_delay_seconds, and a connection is closed after "
        "that many failures of its own. Across all addresses an account takes "
        "at most 10 times as many failures per ban window; then only "
        "addresses it was used from before get through. Failures are logged "
        "without the password."),
    whole_number<&Settings::logon_delay_seconds>("logon_delay_seconds", 0, 3600,
                                                 ""),
    whole_number<&Settings::ban_after_failures>(
        "ban_after_failures", 1, 10000,
        "An address with ban_after_failures failed logons within "
        "ban_window_minutes is refused for ban_minutes."),
    whole_number<&Settings::ban_window_minutes>("ban_window_minutes", 1, 10080,
                                                ""),
    whole_number<&Settings::ban_minutes>("ban_minutes", 0, 10080, ""),
    whole_number<&Settings::logon_timeout_seconds>(
        "logon_timeout_seconds", 0, 86400,
        "Seconds a connection may take to log on before it is closed; 0 "
        "never closes it."),
    whole_number<&Settings::password_threads>(
        "password_threads", 0, 1024,
        "Password checks run on password_threads threads (0: the cores less "
        "one); the checks running at once take at most password_memory_mib "
        "MiB together, each judged by its stored hash's limits (64 MiB for "
        "the hashes made here)."),
    whole_number<&Settings::password_memory_mib>("password_memory_mib", 16,
                                                 1048576, ""),
    kSecurityLogRow,
    text<&Settings::sysop_password>(
        "sysop_password",
        "The password of the \"Sysop\" account made at the first start of "
        "a new installation ({password_lengths} printable characters). "
        "Prefer the environment variable QUILLMERE_SYSOP_PASSWORD, which "
        "leaves nothing in this file; with neither, a password is generated "
        "and shown once on the console. The setting is read only while the "
        "account does not exist: remove it once the sysop has logged on. It "
        "is never logged.",
        Shipped::kCommented),
    own_syntax(
        "new_account_keys", "list of key names", read_keys, write_keys,
        "Keys every new account is given (names of letters, digits, _ "
        "and -). A module's message file names the keys its features need."),
    own_syntax("daily_upkeep", "time \"HH:MM\"", read_daily, write_daily,
               "Local time of the daily upkeep (\"HH:MM\"): the boards purge "
               "retired sub-boards and, on the first of the month, recount the "
               "messages."),
    own_syntax("durability", "\"normal\" or \"full\"", read_durability,
               write_durability,
               "\"normal\": a commit survives the server being killed; "
               "\"full\": every commit is also on the disk before the reply "
               "goes out (slower; survives a power cut)."),
    whole_number<&Settings::page_cache_mib>(
        "page_cache_mib", 8, 65536,
        "The most memory, in MiB, the record files (the messages of all "
        "sub-boards, the users' records, the sub-board table) may keep of "
        "their pages. Memory is taken only as pages are read. Files that fit "
        "are read from memory; with a smaller bound, a search of a large "
        "sub-board pushes the pages everyone reads out."),
    whole_number<&Settings::min_free_mib>(
        "min_free_mib", 0, 1048576,
        "Below this much free space, in MiB, on the filesystem of this "
        "folder the boards store nothing more: a posting is answered \"could "
        "not be stored\" (never \"stored\" and then lost), while callers can "
        "still log on and read. Writes are taken again once space is freed. "
        "0 turns the check off."),
    whole_number<&Settings::host_gate_word>(
        "host_gate_word", 0, 65535,
        "The system-wide posting restriction (0 = none). Values above 1 "
        "stop everybody but sysops from naming an addressee: they may still "
        "post to the addressee shown (an empty answer keeps it). Each account "
        "has its own restriction too (0 by default): above 7 the account may "
        "not name an addressee, above 12 the host answers for it."),
    folder<&Settings::module_dir>("module_dir",
                                  "Where the module files are; by default the "
                                  "folder of the quillmere program.",
                                  Shipped::kCommented,
                                  "\"/usr/lib/quillmere\""),
    kModulesRow,
};

}  // namespace

const std::string_view kSettingsFileIntroduction =
    "# quillmere.toml: the settings of one Quillmere installation.\n"
    "#\n"
    "# Every setting may be left out: it then takes the default shown here.\n"
    "# A setting that is wrong (a misspelt name, a wrong type, a value out of\n"
    "# range) stops start-up with this file's name, the line and the reason.\n"
    "# Paths are relative to this folder unless they are absolute.\n"
    "# Restart the server after a change.\n";

// The span refers to a constant array that lives as long as the program, so pointers to rows, such
// as those from find_row, stay valid. Names must be unique, as find_row stops at the first match.
// A row's bounds must also fit its field: host_gate_word ends at 65535, the most a uint16_t can
// hold.
std::span<const SettingRow> setting_rows() { return kRows; }

}  // namespace quillmere::core
