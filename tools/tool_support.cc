// What the sysop's tool subcommands share.
#include "tools/tool_support.h"

#include <fmt/format.h>

#include <charconv>
#include <iostream>

#include "host/control/control_client.h"
#include "host/core/module_loader.h"
#include "host/install/home_files.h"
#include "host/records/record_sql.h"
#include "tools/live_protocol.h"

namespace quillmere::tools {

// Returning the exit code lets a caller end with a single return statement. This overload writes
// to the process's own standard error, so a command that may run inside the server needs the
// overload with a context to get its reason into the answer.
int fail(std::string_view reason) {
  std::cerr << "quillmere: " << reason << "\n";
  return kExitFailed;
}

int fail(const ToolContext& context, std::string_view reason) {
  context.err << "quillmere: " << reason << "\n";
  return kExitFailed;
}

std::optional<std::string> input_line(const ToolContext& context) {
  if (context.live != nullptr) return context.input;
  return read_stdin_line();
}

std::optional<int> forward_to_server(const ToolContext& context,
                                     const std::filesystem::path& home,
                                     bool reads_input) {
  // Inside the server the command is already where it should run; forwarding it would call the
  // control socket that is being answered.
  if (context.live != nullptr) return std::nullopt;
  const std::filesystem::path socket = home / control::kControlSocketName;
  std::error_code missing;
  if (!std::filesystem::exists(socket, missing)) return std::nullopt;
  LiveRequest request{context.arguments, std::nullopt};
  // The line is read only once a socket has been found and the command wants input. If the call
  // then fails, input_line gives the command that runs here the same line.
  if (reads_input) request.input = read_stdin_line();
  std::string error;
  // The server answers between its users' lines; an upkeep over a large
  // store takes a while.
  std::optional<std::string> line = control::call_control_socket(
      socket, encode_request(request), std::chrono::minutes(10), error);
  if (!line) return std::nullopt;
  std::optional<LiveAnswer> answer = decode_answer(*line);
  // A reply that cannot be decoded is a failure and not a reason to run here, because the server
  // may already have carried out the command.
  if (!answer) return fail(context, "the running server gave no answer");
  context.out << answer->out;
  context.err << answer->err;
  return answer->exit_code;
}

std::optional<core::Settings> home_settings(const std::filesystem::path& home,
                                            std::string& error) {
  core::SettingsResult loaded = core::load_settings(home);
  if (!loaded.ok()) {
    error = loaded.error;
    return std::nullopt;
  }
  return loaded.settings;
}

std::string date_text(uint16_t packed_date) {
  if (packed_date == 0) return std::string();
  core::LocalTime t = core::unpack_dos(packed_date, 0);
  return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::optional<core::LocalTime> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    return std::nullopt;
  auto number = [&](std::size_t at, std::size_t length, int& out) {
    auto [end, ec] =
        std::from_chars(text.data() + at, text.data() + at + length, out);
    // The digits must fill the whole field: "0x" stops after the 0 and is refused, although
    // from_chars reports no error.
    return ec == std::errc() && end == text.data() + at + length;
  };
  core::LocalTime t;
  if (!number(0, 4, t.year) || !number(5, 2, t.month) || !number(8, 2, t.day))
    return std::nullopt;
  // A packed DOS date has seven bits for the year, hence 1980 to 1980 + 127. The lower bounds also
  // refuse the minus sign from_chars accepts, as in "2024--1-05".
  if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12 ||
      t.day < 1)
    return std::nullopt;
  // A day past the month's end comes back as another date.
  core::LocalTime back = core::to_local(core::from_local(t));
  // For example, 2023-02-30 is carried over to 2023-03-02, so the month differs and the text is
  // refused.
  if (back.year != t.year || back.month != t.month || back.day != t.day)
    return std::nullopt;
  return t;
}

std::optional<std::string> read_stdin_line() {
  // Read once: a command forwarded to a server that then does not answer
  // runs here with the same line.
  static std::optional<std::optional<std::string>> read;
  if (read) return *read;
  std::string line;
  if (!std::getline(std::cin, line)) {
    // The outer optional records that a read was tried, the inner one what it gave. emplace fills
    // the outer with an empty inner, so end of input is remembered too; assigning nullopt would
    // empty the outer and cause another read.
    read.emplace(std::nullopt);
  } else {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    read.emplace(line);
  }
  return *read;
}

namespace {

bool holds_table(records::Database& db, const std::string& name) {
  auto rows = db.prepare(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1 "
      "COLLATE NOCASE");
  // A failed query counts as no table, which sends open_record_source on to the older file.
  if (!rows.ok() || !rows->bind_text(1, name).ok()) return false;
  return rows->step().has_row() && rows->column_int64(0) > 0;
}

}  // namespace

std::optional<RecordSource> open_record_source(
    const std::filesystem::path& home, const std::string& name,
    std::string& error) {
  namespace fs = std::filesystem;
  std::error_code missing;
  const fs::path database = home / records::kRecordDatabaseName;
  if (fs::is_regular_file(database, missing)) {
    auto db =
        records::Database::open(database, records::Database::Mode::kReadOnly);
    if (!db.ok()) {
      error = db.status().message();
      return std::nullopt;
    }
    db->set_busy_timeout(std::chrono::seconds(5));
    // The table in the database comes before an older file of the same name. Only a missing table
    // leads on to that file; a database that cannot be opened has already ended the search with
    // its error.
    if (holds_table(db.value(), name)) {
      std::string meta = std::string("SELECT name, value FROM ") +
                         records::kMetaTable + " WHERE file = ?1";
      return RecordSource{std::move(db.value()), records::quoted_name(name),
                          std::move(meta), name};
    }
  }
  const fs::path old = home / name;
  if (!fs::is_regular_file(old, missing)) {
    error = (home / name).string() + ": no such record file";
    return std::nullopt;
  }
  auto db = records::Database::open(old, records::Database::Mode::kReadOnly);
  if (!db.ok()) {
    error = db.status().message();
    return std::nullopt;
  }
  db->set_busy_timeout(std::chrono::seconds(5));
  return RecordSource{std::move(db.value()), "records",
                      "SELECT name, value FROM meta", ""};
}

std::unique_ptr<OfflineHost> OfflineHost::start(
    const std::filesystem::path& home, const std::optional<core::LocalTime>& at,
    std::string& error) {
  std::unique_ptr<OfflineHost> offline(new OfflineHost());
  std::optional<core::Settings> settings = home_settings(home, error);
  if (!settings) return nullptr;
  offline->settings_ = *settings;
  // The lock comes before prepare_files and the opening of the accounts, so a home in use is left
  // before either of them runs. An early return destroys the partly built object, which gives the
  // lock up again.
  offline->lock_ = install::HomeLock::acquire(home, error);
  if (offline->lock_ == nullptr) return nullptr;
  install::prepare_files(offline->context_, offline->settings_);
  auto file = accounts::AccountFile::open(home / accounts::kAccountsFileName);
  if (!file.ok()) {
    error = file.status().message();
    return nullptr;
  }
  offline->accounts_ = std::move(file.value());
  if (at) {
    auto manual = std::make_unique<core::ManualClock>(*at);
    // clock_ owns the clock; this pointer only keeps its concrete type within reach for advance(),
    // and stays null on the system clock.
    offline->manual_clock_ = manual.get();
    offline->clock_ = std::move(manual);
  } else {
    offline->clock_ = std::make_unique<core::SystemClock>();
  }
  offline->console_.set_echo(false);  // the banner is not the tool's output
  // The parts handed over are members declared before host_, so they are destroyed after it. Keep
  // that order when adding a member.
  offline->host_ = std::make_unique<core::Host>(
      offline->settings_,
      core::HostParts{*offline->clock_, offline->console_, offline->memory_,
                      *offline->accounts_, offline->context_});
  error = core::load_modules(*offline->host_, offline->settings_,
                             install::module_folder(offline->settings_));
  if (!error.empty()) return nullptr;
  return offline;
}

OfflineHost::~OfflineHost() { stop(); }

void OfflineHost::advance(std::chrono::seconds by) {
  if (manual_clock_ == nullptr || host_ == nullptr) return;
  core::Clock::SteadyTime target = manual_clock_->steady_now() + by;
  while (auto due = host_->next_timer_due()) {
    // A timer due exactly at the target still runs. The clock stops at each due time on the way,
    // so a routine sees its own time and not the target; one that sets itself again within the
    // span is found by the next turn of the loop.
    if (*due > target) break;
    // A timer already overdue runs at the present time, as the clock must not be moved back.
    if (*due > manual_clock_->steady_now())
      manual_clock_->advance(*due - manual_clock_->steady_now());
    host_->run_due_timers();
  }
  manual_clock_->advance(target - manual_clock_->steady_now());
}

void OfflineHost::stop() {
  // The destructor comes through here also when start() gave up before making the host.
  if (host_ != nullptr) host_->shutdown();
}

}  // namespace quillmere::tools
