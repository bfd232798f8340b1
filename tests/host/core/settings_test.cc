// Reading quillmere.toml: defaults, values, and every kind of error with
// its file and line.
#include "host/core/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/core/account_store.h"
#include "host/core/setting_rows.h"

namespace quillmere::core {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks the settings in both directions: text is parsed into Settings, and Settings are written
// back to text through the rows of the settings table. Most tests go through this helper, whose
// fixed file name heads each error message and whose fixed home is the base for relative paths.
// The tests of load_settings use real directories instead. The table tests then tie the shipped
// file, its help text and the parser to the same rows, so a changed default, range or row has to
// agree in all of them.
SettingsResult Parse(std::string_view text) {
  return parse_settings(text, "quillmere.toml", "/srv/board");
}

TEST(SettingsTest, EmptyFileGivesTheDefaults) {
  SettingsResult r = Parse("");
  // Stops with the parser's own message, since the values of a failed parse would only add
  // misleading failures.
  ASSERT_TRUE(r.ok()) << r.error;
  const Settings& s = r.settings;
  EXPECT_EQ(s.listen_address, "127.0.0.1");
  EXPECT_EQ(s.listen_port, 2323);
  EXPECT_EQ(s.web_listen_address, "127.0.0.1");
  EXPECT_EQ(s.web_listen_port, 8023);
  EXPECT_EQ(s.system_name, "Quillmere");
  EXPECT_TRUE(s.web_allowed_origins.empty());
  EXPECT_TRUE(s.web_trusted_proxy.empty());
  EXPECT_TRUE(s.web_tls_certificate.empty());
  EXPECT_EQ(s.max_channels, 256);
  EXPECT_EQ(s.longest_text, 8000);
  EXPECT_FALSE(s.full_durability);
  EXPECT_EQ(s.page_cache_mib, 1024);
  EXPECT_EQ(s.min_free_mib, 64);
  EXPECT_EQ(s.daily_hour, 3);
  EXPECT_EQ(s.daily_minute, 0);
  EXPECT_EQ(s.host_gate_word, 0);
  EXPECT_EQ(s.ban_after_failures, 10);
  EXPECT_EQ(s.ban_window_minutes, 10);
  EXPECT_EQ(s.ban_minutes, 15);
  EXPECT_EQ(s.logon_timeout_seconds, 120);
  EXPECT_EQ(s.password_threads, 0);
  EXPECT_EQ(s.password_memory_mib, 512);
  EXPECT_TRUE(s.security_log.empty());
  EXPECT_TRUE(s.module_dir.empty());
  // Leaving modules out gives this one entry; an explicit empty list gives none.
  ASSERT_EQ(s.modules.size(), 1u);
  EXPECT_EQ(s.modules[0].file, "QUIMET.so");
  EXPECT_EQ(s.modules[0].code, "QMT");
  // The home comes from the caller's argument and not from the text.
  EXPECT_EQ(s.home, "/srv/board");
}

TEST(SettingsTest, ReadsEverySetting) {
  SettingsResult r = Parse(R"(
listen = "[::1]:4000"
max_channels = 12
connections_per_address = 2
longest_text = 2000
idle_timeout_minutes = 0
logon_attempts = 5
logon_delay_seconds = 30
ban_after_failures = 4
ban_window_minutes = 30
ban_minutes = 60
logon_timeout_seconds = 45
password_threads = 3
password_memory_mib = 128
security_log = "log/security.log"
new_account_keys = ["NORMAL", "talk_2"]
daily_upkeep = "23:45"
durability = "full"
page_cache_mib = 64
min_free_mib = 0
host_gate_word = 7
module_dir = "modules"

[[modules]]
file = "A.so"
code = "AAA"

[[modules]]
file = "/opt/B.so"
code = "B1"
)");
  ASSERT_TRUE(r.ok()) << r.error;
  const Settings& s = r.settings;
  // The brackets in "[::1]:4000" keep the colons of the address apart from the one before the
  // port, and they are not stored.
  EXPECT_EQ(s.listen_address, "::1");
  EXPECT_EQ(s.listen_port, 4000);
  EXPECT_EQ(s.max_channels, 12);
  EXPECT_EQ(s.connections_per_address, 2);
  EXPECT_EQ(s.longest_text, 2000);
  // Zero is a value of its own here and must not be replaced by the default.
  EXPECT_EQ(s.idle_timeout_minutes, 0);
  EXPECT_EQ(s.logon_attempts, 5);
  EXPECT_EQ(s.logon_delay_seconds, 30);
  EXPECT_EQ(s.ban_after_failures, 4);
  EXPECT_EQ(s.ban_window_minutes, 30);
  EXPECT_EQ(s.ban_minutes, 60);
  EXPECT_EQ(s.logon_timeout_seconds, 45);
  EXPECT_EQ(s.password_threads, 3);
  EXPECT_EQ(s.password_memory_mib, 128);
  // A relative path is joined to the home directory, as is module_dir below.
  EXPECT_EQ(s.security_log, "/srv/board/log/security.log");
  // Names keep the case they were written in; digits and underscores are accepted.
  EXPECT_EQ(s.new_account_keys, (std::vector<std::string>{"NORMAL", "talk_2"}));
  EXPECT_EQ(s.daily_hour, 23);
  EXPECT_EQ(s.daily_minute, 45);
  EXPECT_TRUE(s.full_durability);
  EXPECT_EQ(s.page_cache_mib, 64);
  EXPECT_EQ(s.min_free_mib, 0);
  EXPECT_EQ(s.host_gate_word, 7);
  EXPECT_EQ(s.module_dir, "/srv/board/modules");
  ASSERT_EQ(s.modules.size(), 2u);
  // An absolute path stays as written.
  EXPECT_EQ(s.modules[1].file, "/opt/B.so");
  EXPECT_EQ(s.modules[1].code, "B1");
}

TEST(SettingsTest, EmptyModuleListLoadsNone) {
  // Differs from an empty file, where the default module would be listed.
  SettingsResult r = Parse("modules = []\n");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.settings.modules.empty());
}

TEST(SettingsTest, MalformedSettingsNameTheFileLineAndReason) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  } cases[] = {
      {"not TOML", "max_channels = = 3\n", "quillmere.toml:1: "},
      {"unterminated text", "\n\nlisten = \"127.0.0.1\n", "quillmere.toml:3: "},
      {"unknown setting", "\nmax_chanels = 3\n",
       "quillmere.toml:2: unknown setting 'max_chanels'"},
      {"text for a number", "max_channels = \"many\"\n",
       "quillmere.toml:1: max_channels must be a whole number"},
      {"fraction for a number", "longest_text = 80.5\n",
       "quillmere.toml:1: longest_text must be a whole number"},
      {"too many channels", "\n\n\nmax_channels = 5000\n",
       "quillmere.toml:4: max_channels must be from 1 to 4096"},
      {"no channels", "max_channels = 0\n",
       "quillmere.toml:1: max_channels must be from 1 to 4096"},
      {"text too short", "longest_text = 10\n",
       "quillmere.toml:1: longest_text must be from 80 to 32000"},
      {"gate word", "host_gate_word = 70000\n",
       "quillmere.toml:1: host_gate_word must be from 0 to 65535"},
      {"listen without port", "listen = \"localhost\"\n",
       "quillmere.toml:1: listen must be \"address:port\""},
      {"listen port zero", "listen = \"localhost:0\"\n",
       "quillmere.toml:1: listen must be \"address:port\""},
      {"listen port too big", "listen = \"localhost:70000\"\n",
       "quillmere.toml:1: listen must be \"address:port\""},
      {"web listen without port", "web_listen = \"127.0.0.1\"\n",
       "quillmere.toml:1: web_listen must be \"address:port\""},
      {"origins not a list", "web_allowed_origins = \"https://a.org\"\n",
       "quillmere.toml:1: web_allowed_origins must be a list of origins"},
      {"origin with a path", "web_allowed_origins = [\"https://a.org/x\"]\n",
       "quillmere.toml:1: origin \"https://a.org/x\" must be"},
      {"origin without scheme", "web_allowed_origins = [\"a.org\"]\n",
       "quillmere.toml:1: origin \"a.org\" must be"},
      {"proxy not an address", "web_trusted_proxy = \"proxy.local\"\n",
       "quillmere.toml:1: web_trusted_proxy must be an IP address"},
      {"daily time", "daily_upkeep = \"24:00\"\n",
       "quillmere.toml:1: daily_upkeep must be a time"},
      {"daily time form", "daily_upkeep = \"3:00\"\n",
       "quillmere.toml:1: daily_upkeep must be a time"},
      {"page cache too small", "page_cache_mib = 4\n",
       "quillmere.toml:1: page_cache_mib must be from 8 to 65536"},
      {"free space bound", "min_free_mib = -1\n",
       "quillmere.toml:1: min_free_mib must be from 0 to 1048576"},
      {"durability", "durability = \"paranoid\"\n",
       "quillmere.toml:1: durability must be \"normal\" or \"full\""},
      {"keys not a list", "new_account_keys = \"A\"\n",
       "quillmere.toml:1: new_account_keys must be a list"},
      {"bad key name", "new_account_keys = [\"A\",\n  \"B C\"]\n",
       "quillmere.toml:2: key name \"B C\""},
      {"module without code", "[[modules]]\nfile = \"A.so\"\n",
       "quillmere.toml:1: each [[modules]] entry needs a file and a code"},
      {"module code", "[[modules]]\nfile = \"A.so\"\ncode = \"_INIT__X; rm\"\n",
       "quillmere.toml:3: code must be 1 to 8 letters"},
      {"unknown module setting", "[[modules]]\nfile = \"A.so\"\npath = \"x\"\n",
       "quillmere.toml:3: unknown module setting 'path'"},
      {"modules as a table", "[modules]\nfile = \"A.so\"\n",
       "quillmere.toml:1: modules must be written as [[modules]] entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsResult r = Parse(c.text);
    EXPECT_FALSE(r.ok());
    // Only the start is compared. For text that is not TOML the expected string ends after the
    // line number, which leaves the wording of the syntax error open.
    EXPECT_THAT(r.error, StartsWith(c.error));
  }
}

TEST(SettingsTest, LoadReadsTheHomesFileAndRefusesAMissingOne) {
  std::filesystem::path home =
      std::filesystem::path(::testing::TempDir()) / "quillmere-settings-test";
  // Clears what an earlier run may have left, as a failed ASSERT below returns before the removal
  // at the end. A leftover file would break the missing-file check.
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  // The directory exists but is still empty, so the file itself is what is missing.
  SettingsResult missing = load_settings(home);
  EXPECT_FALSE(missing.ok());
  EXPECT_THAT(missing.error, HasSubstr("quillmere.toml: cannot be read"));

  // The temporary stream closes at the end of the statement, so the text is on disk before
  // load_settings reads it.
  std::ofstream(home / "quillmere.toml") << "max_channels = 3\n\nbad = 1\n";
  SettingsResult bad = load_settings(home);
  EXPECT_EQ(bad.error,
            (home / "quillmere.toml").string() + ":3: unknown setting 'bad'");

  // Opening for output truncates the file, so the bad line is gone.
  std::ofstream(home / "quillmere.toml") << "max_channels = 3\n";
  SettingsResult good = load_settings(home);
  ASSERT_TRUE(good.ok()) << good.error;
  EXPECT_EQ(good.settings.max_channels, 3);
  std::filesystem::remove_all(home);
}

TEST(SettingsTest, ShippedDefaultFileIsValidAndHoldsTheDefaults) {
  std::filesystem::path data =
      std::filesystem::path(QUILLMERE_SOURCE_DIR) / "data";
  // load_settings takes the directory and finds the file in it by its fixed name.
  SettingsResult shipped = load_settings(data);
  ASSERT_TRUE(shipped.ok()) << shipped.error;
  SettingsResult defaults = Parse("");
  EXPECT_EQ(shipped.settings.max_channels, defaults.settings.max_channels);
  EXPECT_EQ(shipped.settings.longest_text, defaults.settings.longest_text);
  EXPECT_EQ(shipped.settings.listen_port, defaults.settings.listen_port);
  EXPECT_EQ(shipped.settings.modules.size(), 1u);
  EXPECT_EQ(shipped.settings.modules[0].code, "QMT");
}

// ---- The settings table against the shipped file

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are, because the result is compared byte for byte. A
  // file that cannot be opened gives empty text, which then shows up as a difference.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every row's lines for `settings`, values only ([[table]] lists last).
std::string RowLines(const Settings& settings) {
  std::string text;
  // Two passes, because in TOML a plain setting written after a [[modules]] header would belong to
  // that entry and not to the top level. Each row is written in exactly one pass.
  for (bool table_lists : {false, true}) {
    for (const SettingRow& row : setting_rows()) {
      if (row.table_list == table_lists) text += row.write(row, settings);
    }
  }
  return text;
}

TEST(SettingsTableTest, ShippedFileIsTheTablesText) {
  std::filesystem::path shipped =
      std::filesystem::path(QUILLMERE_SOURCE_DIR) / "data" / kSettingsFileName;
  std::string expected = shipped_settings_file();
  if (ReadFile(shipped) != expected) {
    // The expected text goes to the build directory, so a test run never alters the source tree;
    // copying it over is left to the maintainer.
    std::filesystem::path written =
        std::filesystem::path(QUILLMERE_BINARY_DIR) / "quillmere.toml.table";
    std::ofstream(written, std::ios::binary) << expected;
    ADD_FAILURE() << shipped << " differs from the settings table; the "
                  << "table's text is in " << written
                  << ": copy it over the shipped file";
  }
}

TEST(SettingsTableTest, CommentedOutSettingsOfTheShippedFileAreValid) {
  // Works on the generated text and not on the file on disk, whose equality the test above checks.
  std::string text = shipped_settings_file();
  int uncommented = 0;
  for (const SettingRow& row : setting_rows()) {
    if (row.shipped != Shipped::kCommented) continue;
    std::string line = "# " + std::string(row.name) + " = ";
    // The leading newline ties the match to the start of a line, so the same words inside a line
    // of help are not taken. Each search starts from the beginning, so the erasures before it do
    // not shift anything it relies on.
    auto at = text.find("\n" + line);
    ASSERT_NE(at, std::string::npos) << row.name;
    // Position at is the newline, so this removes the "# " after it: "# module_dir = " becomes
    // "module_dir = ". The newline has to stay, or the setting would join the line above.
    text.erase(at + 1, 2);
    ++uncommented;
  }
  // Without a commented row the loop would do nothing and the test would prove nothing.
  EXPECT_GT(uncommented, 0);
  SettingsResult r = Parse(text);
  EXPECT_TRUE(r.ok()) << r.error;
  // The default is empty, so this value can only come from a line that was uncommented above.
  EXPECT_EQ(r.settings.module_dir, "/usr/lib/quillmere");
}

TEST(SettingsTableTest, WrittenValuesReadBackTheSame) {
  Settings values;
  // The writer has to put the brackets back around this address, or its colons would run into the
  // port.
  values.listen_address = "::1";
  values.listen_port = 4000;
  values.max_channels = 12;
  values.idle_timeout_seconds = 90;
  // The quotes, the backslash and the tab all need escaping in TOML text, so this fails if the
  // writer leaves one raw or the parser does not undo it.
  values.sysop_password = "a \"quoted\" \\ pass\tword";
  values.new_account_keys = {"NORMAL", "talk_2"};
  values.daily_hour = 7;
  values.daily_minute = 5;
  values.full_durability = true;
  values.module_dir = "/opt/quillmere modules";
  values.modules = {{"A.so", "AAA"}, {"/opt/B.so", "B1"}};
  // The highest value the range allows.
  values.host_gate_word = 65535;
  values.web_listen_address = "::1";
  values.web_listen_port = 8443;
  values.system_name = "The \"Inn\" & Board";
  values.web_allowed_origins = {"https://bbs.example.org",
                                "http://localhost:8080"};
  values.web_trusted_proxy = "10.0.0.1";
  values.web_tls_certificate = "/etc/q/cert.pem";
  values.web_tls_key = "/etc/q/key.pem";
  std::string written = RowLines(values);
  SettingsResult r = Parse(written);
  ASSERT_TRUE(r.ok()) << r.error << "\n" << written;
  // Comparing the written text covers all rows at once, but it would miss a value that the writer
  // drops or alters the same way both times. The direct comparisons below cover that for the
  // fields most easily damaged.
  EXPECT_EQ(RowLines(r.settings), written);
  EXPECT_EQ(r.settings.sysop_password, values.sysop_password);
  EXPECT_EQ(r.settings.listen_address, "::1");
  EXPECT_EQ(r.settings.web_listen_port, 8443);
  EXPECT_EQ(r.settings.system_name, values.system_name);
  EXPECT_EQ(r.settings.web_allowed_origins, values.web_allowed_origins);

  // An empty web_listen turns the web terminal off, and stays off.
  values.web_listen_address.clear();
  r = Parse(RowLines(values));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.settings.web_listen_address.empty());
  EXPECT_EQ(RowLines(r.settings), RowLines(values));

  // The writer has to state the empty list, since text without any modules would bring the default
  // module back.
  values.modules.clear();
  r = Parse(RowLines(values));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.settings.modules.empty());
}

TEST(SettingsTableTest, RangesQuotedInTheHelpAreTheRowsRanges) {
  std::string text = shipped_settings_file();
  // The same bounds appear in the error messages expected above, so a changed range has to be
  // updated there as well as here.
  EXPECT_THAT(text, HasSubstr("(1 to 4096)"));
  EXPECT_THAT(text, HasSubstr("(80 to 32000)"));
  // The length range is taken from password_lengths(), so this check follows a change of the
  // limits by itself.
  EXPECT_THAT(text, HasSubstr("(" + password_lengths() + " printable"));
  // No opening brace may remain anywhere in the shipped text, so neither the help nor a default
  // value can use one literally.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("{")));
}

}  // namespace
}  // namespace quillmere::core
