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
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/accounts/account_file.h"
#include "host/control/live_board.h"
#include "host/core/clock.h"
#include "host/core/host.h"
#include "host/core/settings.h"
#include "host/install/home_lock.h"

namespace quillmere::tools {

inline constexpr int kExitFailed = 1;

// Prints "quillmere: <reason>" on standard error; kExitFailed.
int fail(std::string_view reason);

// Where a subcommand that may run live writes, and what it works on.
//
// In the tool's own process: its standard output and error, and its
// command line, which a command that changes the board forwards to the
// server running on the home (forward_to_server). Inside that server,
// answering the control socket: the answer's texts, the live board, and
// the line the tool read on its standard input. The context outlives the
// command it is given to.
struct ToolContext {
  std::ostream& out;
  std::ostream& err;
  std::vector<std::string> arguments;  // after the program's name
  control::LiveBoard* live = nullptr;  // set inside the server only
  std::optional<std::string> input;    // inside the server: standard input
};

// Prints "quillmere: <reason>" on the context's error stream; kExitFailed.
int fail(const ToolContext& context, std::string_view reason);

// The line of standard input: the tool's own, or inside the server the one
// the tool sent.
std::optional<std::string> input_line(const ToolContext& context);

// In the tool's own process, when a server runs on `home` and answers its
// control socket: sends it the command line (and, when `reads_input`, the
// line of standard input), prints what the server's run of the command
// printed and returns its exit code. Nothing when the command is to run
// here: inside the server, or when no server answers (a write then meets
// the home's lock as before).
std::optional<int> forward_to_server(const ToolContext& context,
                                     const std::filesystem::path& home,
                                     bool reads_input);

// The settings of `home`; the reason in `error` when they cannot be read.
std::optional<core::Settings> home_settings(const std::filesystem::path& home,
                                            std::string& error);

// A packed date as "YYYY-MM-DD"; "" for 0.
std::string date_text(uint16_t packed_date);

// "YYYY-MM-DD" into a date; nothing when malformed or not a real date.
std::optional<core::LocalTime> parse_date(std::string_view text);

// The first line of standard input without its line end (a password); the
// same line on every call.
std::optional<std::string> read_stdin_line();

// Where a reading tool finds the records of one record file: its table in
// the record database, or, in a home not yet started since the record
// database came, the file of the older layout. `table` is the table's
// quoted name; `meta` a query of the file's meta rows as name, value,
// which takes `meta_file` as its parameter ?1 when that is not empty.
struct RecordSource {
  records::Database db;
  std::string table;
  std::string meta;
  std::string meta_file;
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
