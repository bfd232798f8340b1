// What the sysop's tool subcommands share: the one-line failure, reading an
// installation's settings, and an offline host that runs the modules of a
// home without any network for the tools that need their routines (init,
// user delete, upkeep).
//
// A tool that writes takes the home's lock (host/install/home_lock.h) for
// as long as it runs, so it never works beside a running server: it
// refuses with the lock's message instead. Reading tools take no lock.
#ifndef QUILLMERE_TOOLS_TOOL_SUPPORT_H_
#define QUILLMERE_TOOLS_TOOL_SUPPORT_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/accounts/account_file.h"
#include "host/core/clock.h"
#include "host/core/host.h"
#include "host/core/settings.h"
#include "host/install/home_lock.h"

namespace quillmere::tools {

inline constexpr int kExitFailed = 1;

// Prints "quillmere: <reason>" on standard error; kExitFailed.
int fail(std::string_view reason);

// The settings of `home`; the reason in `error` when they cannot be read.
std::optional<core::Settings> home_settings(const std::filesystem::path& home,
                                            std::string& error);

// A packed date as "YYYY-MM-DD"; "" for 0.
std::string date_text(uint16_t packed_date);

// "YYYY-MM-DD" into a date; nothing when malformed or not a real date.
std::optional<core::LocalTime> parse_date(std::string_view text);

// The first line of standard input without its line end (a password).
std::optional<std::string> read_stdin_line();

// Where a reading tool finds the records of one record file: its table in
// the record database, or, in a home not yet started since the record
// database came, the file of the older layout. `table` and `meta` are SQL
// (the table's quoted name; a query of the file's meta rows as name,
// value).
struct RecordSource {
  records::Database db;
  std::string table;
  std::string meta;
};
// The source of record file `name` of `home`, read-only; nothing, with
// the reason in `error`, when the home holds no such file.
std::optional<RecordSource> open_record_source(
    const std::filesystem::path& home, const std::string& name,
    std::string& error);

// The host of a home with its modules loaded, no network. The home is
// locked for the host's lifetime. stop() runs the modules' shutdown
// routines and closes every file; the destructor stops when not stopped.
class OfflineHost {
 public:
  // Starts at the system clock's time, or at `at` (local time) on a clock
  // that moves only when advance() is called. Null, with the reason in
  // `error`, when the home is locked or its settings, accounts or modules
  // fail.
  static std::unique_ptr<OfflineHost> start(
      const std::filesystem::path& home,
      const std::optional<core::LocalTime>& at, std::string& error);
  ~OfflineHost();
  OfflineHost(const OfflineHost&) = delete;
  OfflineHost& operator=(const OfflineHost&) = delete;

  core::Host& host() { return *host_; }
  accounts::AccountFile& accounts() { return *accounts_; }
  const core::Settings& settings() const { return settings_; }
  // Moves a manual clock forward and runs the timers that fall due.
  void advance(std::chrono::seconds by);
  void stop();

 private:
  OfflineHost() = default;

  core::Settings settings_;
  std::unique_ptr<install::HomeLock> lock_;
  std::unique_ptr<accounts::AccountFile> accounts_;
  std::unique_ptr<core::Clock> clock_;
  core::ManualClock* manual_clock_ = nullptr;
  core::Console console_;
  core::AllocationPool memory_;
  core::HostContext context_;  // outlives the host
  std::unique_ptr<core::Host> host_;
};

}  // namespace quillmere::tools

#endif  // QUILLMERE_TOOLS_TOOL_SUPPORT_H_
