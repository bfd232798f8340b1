// Reading quillmere.toml into Settings: every setting is looked up by name,
// checked for its type and range, and reported with its line when wrong.
#include "host/core/settings.h"

#include <toml++/toml.h>

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace quillmere::core {
namespace {

// Collects the first error with the file name and line in front of it.
class SettingsReader {
 public:
  SettingsReader(std::string_view file_name, const std::filesystem::path& home)
      : file_name_(file_name), home_(home) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void fail(const toml::source_region& where, const std::string& reason) {
    if (failed()) return;
    error_ =
        file_name_ + ":" + std::to_string(where.begin.line) + ": " + reason;
  }

  // An integer in [low, high].
  bool read_int(const toml::node& node, std::string_view name, int64_t low,
                int64_t high, int64_t& out) {
    auto value = node.value_exact<int64_t>();
    if (!value) {
      fail(node.source(), std::string(name) + " must be a whole number");
      return false;
    }
    if (*value < low || *value > high) {
      fail(node.source(), std::string(name) + " must be from " +
                              std::to_string(low) + " to " +
                              std::to_string(high));
      return false;
    }
    out = *value;
    return true;
  }

  template <typename T>
  void set_int(const toml::node& node, std::string_view name, int64_t low,
               int64_t high, T& field) {
    int64_t value = 0;
    if (read_int(node, name, low, high, value)) field = static_cast<T>(value);
  }

  bool read_string(const toml::node& node, std::string_view name,
                   std::string& out) {
    auto value = node.value_exact<std::string>();
    if (!value) {
      fail(node.source(), std::string(name) + " must be a text in quotes");
      return false;
    }
    out = *value;
    return true;
  }

  std::filesystem::path resolve(const std::string& path) const {
    std::filesystem::path p(path);
    return p.is_absolute() ? p : home_ / p;
  }

 private:
  std::string file_name_;
  std::filesystem::path home_;
  std::string error_;
};

bool is_key_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool parse_number(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

void read_listen(SettingsReader& r, const toml::node& node, Settings& s) {
  std::string text;
  if (!r.read_string(node, "listen", text)) return;
  if (!parse_listen_address(text, s.listen_address, s.listen_port)) {
    r.fail(node.source(),
           "listen must be \"address:port\", for example \"127.0.0.1:2323\"");
  }
}

void read_daily(SettingsReader& r, const toml::node& node, Settings& s) {
  std::string text;
  if (!r.read_string(node, "daily_upkeep", text)) return;
  int hour = -1, minute = -1;
  bool ok = text.size() == 5 && text[2] == ':' &&
            parse_number(std::string_view(text).substr(0, 2), hour) &&
            parse_number(std::string_view(text).substr(3, 2), minute) &&
            hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
  if (!ok) {
    r.fail(node.source(),
           "daily_upkeep must be a time \"HH:MM\" (00:00 to 23:59)");
    return;
  }
  s.daily_hour = hour;
  s.daily_minute = minute;
}

void read_durability(SettingsReader& r, const toml::node& node, Settings& s) {
  std::string text;
  if (!r.read_string(node, "durability", text)) return;
  if (text == "normal" || text == "full") {
    s.full_durability = text == "full";
  } else {
    r.fail(node.source(), "durability must be \"normal\" or \"full\"");
  }
}

void read_keys(SettingsReader& r, const toml::node& node, Settings& s) {
  const toml::array* keys = node.as_array();
  if (!keys) {
    r.fail(node.source(), "new_account_keys must be a list of key names");
    return;
  }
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

bool is_plain_name(std::string_view text, std::size_t longest) {
  return !text.empty() && text.size() <= longest && is_key_name(text);
}

void read_module(SettingsReader& r, const toml::table& table, Settings& s) {
  ModuleSetting module;
  for (auto&& [key, node] : table) {
    if (key.str() == "file") {
      if (!r.read_string(node, "file", module.file)) return;
    } else if (key.str() == "code") {
      if (!r.read_string(node, "code", module.code)) return;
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
  if (module.file.empty() || module.code.empty()) {
    r.fail(table.source(), "each [[modules]] entry needs a file and a code");
    return;
  }
  s.modules.push_back(module);
}

void read_modules(SettingsReader& r, const toml::node& node, Settings& s) {
  const toml::array* modules = node.as_array();
  if (!modules) {
    r.fail(node.source(), "modules must be written as [[modules]] entries");
    return;
  }
  s.modules.clear();
  for (const toml::node& entry : *modules) {
    const toml::table* table = entry.as_table();
    if (!table) {
      r.fail(entry.source(), "each modules entry must be a table");
      return;
    }
    read_module(r, *table, s);
    if (r.failed()) return;
  }
}

using SettingHandler =
    std::function<void(SettingsReader&, const toml::node&, Settings&)>;

const std::map<std::string, SettingHandler, std::less<>>& handlers() {
  static const std::map<std::string, SettingHandler, std::less<>> table = {
      {"listen", read_listen},
      {"max_channels",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         r.set_int(n, "max_channels", 1, 4096, s.max_channels);
       }},
      {"connections_per_address",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         r.set_int(n, "connections_per_address", 1, 4096,
                   s.connections_per_address);
       }},
      {"longest_text",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         r.set_int(n, "longest_text", 80, 32000, s.longest_text);
       }},
      {"idle_timeout_minutes",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         r.set_int(n, "idle_timeout_minutes", 0, 10080, s.idle_timeout_minutes);
       }},
      {"idle_timeout_seconds",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         r.set_int(n, "idle_timeout_seconds", 0, 604800,
                   s.idle_timeout_seconds);
       }},
      {"sysop_password",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         (void)r.read_string(n, "sysop_password", s.sysop_password);
       }},
      {"logon_attempts",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         r.set_int(n, "logon_attempts", 1, 100, s.logon_attempts);
       }},
      {"logon_delay_seconds",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         r.set_int(n, "logon_delay_seconds", 0, 3600, s.logon_delay_seconds);
       }},
      {"new_account_keys", read_keys},
      {"daily_upkeep", read_daily},
      {"durability", read_durability},
      {"page_cache_mib",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         r.set_int(n, "page_cache_mib", 8, 65536, s.page_cache_mib);
       }},
      {"module_dir",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         std::string dir;
         if (r.read_string(n, "module_dir", dir) && !dir.empty())
           s.module_dir = r.resolve(dir);
       }},
      {"modules", read_modules},
      {"host_gate_word",
       [](SettingsReader& r, const toml::node& n, Settings& s) {
         r.set_int(n, "host_gate_word", 0, 65535, s.host_gate_word);
       }},
  };
  return table;
}

}  // namespace

bool parse_listen_address(std::string_view text, std::string& address,
                          uint16_t& port, bool allow_any_port) {
  auto colon = text.rfind(':');
  int number = 0;
  int lowest = allow_any_port ? 0 : 1;
  if (colon == std::string_view::npos || colon == 0 ||
      !parse_number(text.substr(colon + 1), number) || number < lowest ||
      number > 65535) {
    return false;
  }
  std::string_view host_part = text.substr(0, colon);
  if (host_part.size() >= 2 && host_part.front() == '[' &&
      host_part.back() == ']') {
    host_part = host_part.substr(1, host_part.size() - 2);
  }
  address = std::string(host_part);
  port = static_cast<uint16_t>(number);
  return true;
}

SettingsResult parse_settings(std::string_view text, std::string_view file_name,
                              const std::filesystem::path& home) {
  SettingsResult result;
  result.settings.home = home;
  SettingsReader reader(file_name, home);
  toml::table root;
  try {
    root = toml::parse(text, file_name);
  } catch (const toml::parse_error& e) {
    reader.fail(e.source(), std::string(e.description()));
    result.error = reader.error();
    return result;
  }
  for (auto&& [key, node] : root) {
    auto handler = handlers().find(key.str());
    if (handler == handlers().end()) {
      reader.fail(key.source(),
                  "unknown setting '" + std::string(key.str()) + "'");
      break;
    }
    handler->second(reader, node, result.settings);
    if (reader.failed()) break;
  }
  result.error = reader.error();
  return result;
}

SettingsResult load_settings(const std::filesystem::path& home) {
  std::filesystem::path path = home / kSettingsFileName;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SettingsResult result;
    result.error = path.string() + ": cannot be read (is " + home.string() +
                   " an installation? `quillmere init` makes one)";
    return result;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parse_settings(text.str(), path.string(), home);
}

}  // namespace quillmere::core
