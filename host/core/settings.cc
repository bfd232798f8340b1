// Reading quillmere.toml into Settings and writing the shipped file, both
// from the rows of the settings table: every setting is looked up by name,
// checked for its type and range, and reported with its line when wrong.
#include "host/core/settings.h"

#include <toml++/toml.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "host/core/account_store.h"
#include "host/core/setting_rows.h"

namespace quillmere::core {

// load_settings reads the whole file and hands its text to parse_settings, which parses it into a
// TOML table and passes each top-level node to the read function of the row with that name. These
// functions report through one SettingsReader, whose fail keeps the first message and ignores
// later ones. Settings start from their defaults and are overwritten one by one, so after an error
// the result may hold a mixture and must not be used. In the other direction,
// shipped_settings_file sends default settings through the write functions of the same rows.
void SettingsReader::fail(const toml::source_region& where,
                          const std::string& reason) {
  if (failed()) return;
  error_ = file_name_ + ":" + std::to_string(where.begin.line) + ": " + reason;
}

// Nothing is converted: 5.0 is refused rather than read as 5. Both bounds are allowed values, and
// `out` changes only on success.
bool SettingsReader::read_int(const toml::node& node, std::string_view name,
                              int64_t low, int64_t high, int64_t& out) {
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

bool SettingsReader::read_string(const toml::node& node, std::string_view name,
                                 std::string& out) {
  auto value = node.value_exact<std::string>();
  if (!value) {
    fail(node.source(), std::string(name) + " must be a text in quotes");
    return false;
  }
  out = *value;
  return true;
}

std::filesystem::path SettingsReader::resolve(const std::string& path) const {
  std::filesystem::path p(path);
  return p.is_absolute() ? p : home_ / p;
}

// A control byte is written as an escape of four hex digits, the last two from its halves: a
// newline, 0x0A, ends in 000A. Bytes from 0x80 up are copied, which keeps UTF-8 text whole.
std::string toml_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

const SettingRow* find_row(std::string_view name) {
  for (const SettingRow& row : setting_rows()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

void replace_all(std::string& text, std::string_view what,
                 std::string_view with) {
  // The search resumes behind the inserted text; otherwise a replacement that contains `what`
  // would be replaced again without end.
  for (auto at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// The help of `row` with its placeholders filled in.
std::string help_text(const SettingRow& row) {
  std::string help(row.help);
  replace_all(help, "{range}",
              std::to_string(row.low) + " to " + std::to_string(row.high));
  replace_all(help, "{password_lengths}", password_lengths());
  return help;
}

// `paragraph` as "# " lines of at most kWidth columns, broken at blanks.
std::string comment_lines(std::string_view paragraph) {
  constexpr std::size_t kWidth = 76;
  std::string lines, line;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    std::size_t end = paragraph.find(' ', at);
    if (end == std::string_view::npos) end = paragraph.size();
    std::string_view word = paragraph.substr(at, end - at);
    // The 2 is for "# " and the 1 for the blank before the word: after 70 characters a word of 3
    // still fits (76), one of 4 starts a new line. Words are never split.
    if (!line.empty() && 2 + line.size() + 1 + word.size() > kWidth) {
      lines += "# " + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    at = end + 1;
  }
  if (!line.empty()) lines += "# " + line + "\n";
  return lines;
}

// The lines of one row in the shipped file.
std::string shipped_row(const SettingRow& row, const Settings& defaults) {
  std::string text;
  // A row without help gets no blank line either, so it stands directly under the row before it
  // and shares that row's help.
  if (!row.help.empty()) text += "\n" + comment_lines(help_text(row));
  if (row.shipped == Shipped::kValue) return text + row.write(row, defaults);
  std::string setting =
      row.example.empty()
          ? row.write(row, defaults)
          : std::string(row.name) + " = " + std::string(row.example) + "\n";
  std::istringstream lines(setting);
  for (std::string line; std::getline(lines, line);) {
    text += "# " + line + "\n";
  }
  return text;
}

bool parse_number(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool parse_listen_address(std::string_view text, std::string& address,
                          uint16_t& port, bool allow_any_port) {
  // The last colon divides the text, since an IPv6 address has colons of its own: "[::1]:2323"
  // gives "[::1]" and 2323, and the brackets are dropped below.
  auto colon = text.rfind(':');
  int number = 0;
  int lowest = allow_any_port ? 0 : 1;
  // The range is checked while the number is still an int; cast first, 70000 would pass as port
  // 4464.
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
  // The table is sorted by key, so with two wrong settings the one reported is the first by name,
  // not the first in the file.
  for (auto&& [key, node] : root) {
    const SettingRow* row = find_row(key.str());
    if (row == nullptr) {
      reader.fail(key.source(),
                  "unknown setting '" + std::string(key.str()) + "'");
      break;
    }
    row->read(reader, node, *row, result.settings);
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

std::string shipped_settings_file() {
  const Settings defaults{};
  std::string text(kSettingsFileIntroduction);
  // Plain settings go first: in TOML a key that follows a [[...]] header belongs to that table, no
  // longer to the top level.
  for (bool table_lists : {false, true}) {
    for (const SettingRow& row : setting_rows()) {
      if (row.table_list == table_lists) text += shipped_row(row, defaults);
    }
  }
  return text;
}

}  // namespace quillmere::core
