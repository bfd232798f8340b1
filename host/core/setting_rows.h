// The rows of the settings table: how one setting of quillmere.toml is
// read into Settings and how its default is written into the shipped file.
//
// A row names the setting, its type (which also fixes the messages for a
// wrong value), the range of a whole number, the field of Settings it
// fills, and the help written above it in the shipped file. The rows
// themselves are in settings_table.cc: adding a setting is adding a row
// there (and a field to Settings).
//
// Only the settings code includes this header.
#ifndef QUILLMERE_HOST_CORE_SETTING_ROWS_H_
#define QUILLMERE_HOST_CORE_SETTING_ROWS_H_

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "host/core/settings.h"

namespace quillmere::core {

// Collects the first error of a read, with the file name and line in front
// of it, and resolves paths against the home folder.
class SettingsReader {
 public:
  SettingsReader(std::string_view file_name, const std::filesystem::path& home)
      : file_name_(file_name), home_(home) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Keeps "<file>:<line>: <reason>" unless an error is already kept.
  void fail(const toml::source_region& where, const std::string& reason);

  // An integer in [low, high]; false (and the error kept) otherwise.
  bool read_int(const toml::node& node, std::string_view name, int64_t low,
                int64_t high, int64_t& out);

  // A text in quotes; false (and the error kept) otherwise.
  bool read_string(const toml::node& node, std::string_view name,
                   std::string& out);

  // `path` itself when absolute, else under the home folder.
  std::filesystem::path resolve(const std::string& path) const;

 private:
  std::string file_name_;
  std::filesystem::path home_;
  std::string error_;
};

struct SettingRow;

// Reads the value `node` of the setting `row` into `settings`, reporting a
// wrong value through `reader`.
using ReadSetting = void (*)(SettingsReader& reader, const toml::node& node,
                             const SettingRow& row, Settings& settings);
// The TOML lines that set `row` to its value in `settings` (each line ends
// in a newline).
using WriteSetting = std::string (*)(const SettingRow& row,
                                     const Settings& settings);

// How the shipped file shows a setting.
enum class Shipped {
  kValue,      // "name = default"
  kCommented,  // "# name = default" (or "# name = example")
};

// One setting. `help` is one paragraph, written above the setting after a
// blank line as "# " comment lines of at most 76 columns; an empty help
// writes the setting right under the one before (a group sharing one
// comment). In the help, "{range}" stands for "<low> to <high>" and
// "{password_lengths}" for the lengths a password may have. `table_list` rows
// ([[name]] entries) are written after all others, as TOML requires.
struct SettingRow {
  std::string_view name;
  std::string_view type;  // in words, for readers of the table
  ReadSetting read = nullptr;
  WriteSetting write = nullptr;
  int64_t low = 0, high = 0;  // the range of a whole number
  std::string_view help;
  Shipped shipped = Shipped::kValue;
  std::string_view example;  // a commented example in place of the default
  bool table_list = false;
};

// ---- Row makers, one per type

template <auto Field>
void read_whole_number(SettingsReader& reader, const toml::node& node,
                       const SettingRow& row, Settings& settings) {
  int64_t value = 0;
  if (reader.read_int(node, row.name, row.low, row.high, value)) {
    using T = std::remove_reference_t<decltype(settings.*Field)>;
    settings.*Field = static_cast<T>(value);
  }
}

template <auto Field>
std::string write_whole_number(const SettingRow& row,
                               const Settings& settings) {
  return std::string(row.name) + " = " + std::to_string(settings.*Field) + "\n";
}

// A whole number from `low` to `high` in the field `Field`.
template <auto Field>
constexpr SettingRow whole_number(std::string_view name, int64_t low,
                                  int64_t high, std::string_view help,
                                  Shipped shipped = Shipped::kValue) {
  SettingRow row;
  row.name = name;
  row.type = "whole number";
  row.read = read_whole_number<Field>;
  row.write = write_whole_number<Field>;
  row.low = low;
  row.high = high;
  row.help = help;
  row.shipped = shipped;
  return row;
}

// `text` as a TOML basic string, with its quotes.
std::string toml_text(std::string_view text);

template <auto Field>
void read_text(SettingsReader& reader, const toml::node& node,
               const SettingRow& row, Settings& settings) {
  (void)reader.read_string(node, row.name, settings.*Field);
}

template <auto Field>
std::string write_text(const SettingRow& row, const Settings& settings) {
  return std::string(row.name) + " = " + toml_text(settings.*Field) + "\n";
}

// Any text in quotes, in the std::string field `Field`.
template <auto Field>
constexpr SettingRow text(std::string_view name, std::string_view help,
                          Shipped shipped = Shipped::kValue) {
  SettingRow row;
  row.name = name;
  row.type = "text";
  row.read = read_text<Field>;
  row.write = write_text<Field>;
  row.help = help;
  row.shipped = shipped;
  return row;
}

template <auto Field>
void read_folder(SettingsReader& reader, const toml::node& node,
                 const SettingRow& row, Settings& settings) {
  std::string dir;
  if (reader.read_string(node, row.name, dir) && !dir.empty()) {
    settings.*Field = reader.resolve(dir);
  }
}

template <auto Field>
std::string write_folder(const SettingRow& row, const Settings& settings) {
  return std::string(row.name) + " = " + toml_text((settings.*Field).string()) +
         "\n";
}

// A folder, relative to the home folder unless absolute, in the path field
// `Field`; an empty text leaves the field as it is.
template <auto Field>
constexpr SettingRow folder(std::string_view name, std::string_view help,
                            Shipped shipped, std::string_view example) {
  SettingRow row;
  row.name = name;
  row.type = "folder";
  row.read = read_folder<Field>;
  row.write = write_folder<Field>;
  row.help = help;
  row.shipped = shipped;
  row.example = example;
  return row;
}

// A setting read and written by functions of its own (a value with a
// syntax, or one that fills several fields).
constexpr SettingRow own_syntax(std::string_view name, std::string_view type,
                                ReadSetting read, WriteSetting write,
                                std::string_view help) {
  SettingRow row;
  row.name = name;
  row.type = type;
  row.read = read;
  row.write = write;
  row.help = help;
  return row;
}

// The table, in the order of the shipped file.
std::span<const SettingRow> setting_rows();

// The opening comment of the shipped file.
extern const std::string_view kSettingsFileIntroduction;

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_SETTING_ROWS_H_
