// `quillmere serve`.
#include "host/server/serve.h"

#include <spdlog/spdlog.h>

#include <boost/asio/steady_timer.hpp>
#include <cstdlib>
#include <iostream>

#include "host/accounts/account_file.h"
#include "host/accounts/logon_guard.h"
#include "host/accounts/logon_menu.h"
#include "host/accounts/password_pool.h"
#include "host/accounts/security_log.h"
#include "host/accounts/sysop_account.h"
#include "host/core/host.h"
#include "host/core/module_loader.h"
#include "host/install/home_files.h"
#include "host/install/home_lock.h"
#include "host/server/board_server.h"
#include "host/server/serve_loop.h"

namespace quillmere::server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShutdownMessage =
    "\rThe board is shutting down now. Please call again later.\r";
// The longest the stop waits for the last output to reach the clients.
constexpr auto kDrainLimit = std::chrono::seconds(3);
constexpr auto kDrainPoll = std::chrono::milliseconds(20);

int start_failed(std::string_view reason) {
  std::cerr << "quillmere: " << reason << "\n";
  return kExitStartFailed;
}

// The settings of the home with --listen applied; the reason on failure.
core::SettingsResult settings_for(const ServeOptions& options) {
  core::SettingsResult loaded = core::load_settings(options.home);
  if (!loaded.ok() || options.listen.empty()) return loaded;
  if (!core::parse_listen_address(options.listen,
                                  loaded.settings.listen_address,
                                  loaded.settings.listen_port, true)) {
    loaded.error =
        "--listen must be \"address:port\", for example "
        "\"127.0.0.1:2323\"";
  }
  return loaded;
}

// Shown on the terminal only: the console and the log never see it.
void show_generated_password(const std::string& password) {
  std::cout << "\n"
            << "  The sysop account was made: User-ID "
            << accounts::kSysopUserId << ", password " << password << "\n"
            << "  This password is shown only now. Log on and keep it safe.\n"
            << std::endl;
}

// The first start of a new installation makes the sysop account.
bool make_sysop_account(accounts::AccountFile& file,
                        const core::Settings& settings,
                        const core::Clock& clock) {
  accounts::SysopAccountSource source;
  source.environment_password = std::getenv(accounts::kSysopPasswordVariable);
  source.configured_password = settings.sysop_password;
  source.today = core::packed_today(clock);
  source.keys = settings.new_account_keys;
  accounts::SysopAccountResult made =
      accounts::ensure_sysop_account(file, source);
  if (!made.error.empty()) {
    start_failed(made.error);
    return false;
  }
  if (!made.created) return true;
  spdlog::info("sysop account {} made", accounts::kSysopUserId);
  if (!made.generated_password.empty()) {
    show_generated_password(made.generated_password);
  }
  return true;
}

// The stop after a signal: everybody off, the modules shut down, then the
// loop ends when the last output is out or the drain time is up.
class Shutdown {
 public:
  Shutdown(core::Host& host, ServeLoop& loop, BoardServer& board)
      : host_(host), loop_(loop), board_(board), drain_(loop.context()) {}

  void begin() {
    host_.console().line("Quillmere is stopping");
    board_.close_everyone(kShutdownMessage);
    host_.shutdown();
    deadline_ = std::chrono::steady_clock::now() + kDrainLimit;
    wait_for_drain();
  }

 private:
  void wait_for_drain() {
    if (board_.connection_count() == 0 ||
        std::chrono::steady_clock::now() >= deadline_) {
      loop_.stop();
      return;
    }
    drain_.expires_after(kDrainPoll);
    drain_.async_wait([this](const boost::system::error_code& error) {
      if (!error) wait_for_drain();
    });
  }

  core::Host& host_;
  ServeLoop& loop_;
  BoardServer& board_;
  boost::asio::steady_timer drain_;
  std::chrono::steady_clock::time_point deadline_;
};

int run(const core::Settings& settings, core::HostContext& context,
        accounts::AccountFile& accounts) {
  core::SystemClock clock;
  core::Console console;
  core::AllocationPool memory;
  if (!make_sysop_account(accounts, settings, clock)) return kExitStartFailed;
  core::Host host(settings,
                  core::HostParts{clock, console, memory, accounts, context});
  ServeLoop loop(host);
  std::string error =
      core::load_modules(host, settings, install::module_folder(settings));
  if (!error.empty()) {
    host.shutdown();
    return start_failed(error);
  }
  accounts::SecurityLog security(clock);
  if (!settings.security_log.empty()) {
    std::string failed = security.open_file(settings.security_log);
    if (!failed.empty()) {
      host.shutdown();
      return start_failed(failed);
    }
  }
  accounts::LogonGuard guard(accounts, clock,
                             accounts::throttle_rules(settings), security);
  accounts::PasswordPool passwords(
      loop.context(), accounts::pool_options(settings.password_threads,
                                             settings.password_memory_mib));
  guard.use_runner(&passwords);
  BoardServer board(host, loop.context(), accounts, guard,
                    accounts::logon_options(settings),
                    server_options(settings));
  board.set_after_line([&loop] { loop.after_line(); });
  if (boost::system::error_code failed = board.start()) {
    host.shutdown();
    return start_failed("cannot listen on " + settings.listen_address + ":" +
                        std::to_string(settings.listen_port) + ": " +
                        failed.message());
  }
  console.line("Listening on " + settings.listen_address + ":" +
               std::to_string(board.port()) + " (stop with Ctrl-C or SIGTERM)");
  Shutdown shutdown(host, loop, board);
  loop.set_stop_handler([&shutdown] { shutdown.begin(); });
  loop.run();
  if (!host.shut_down()) {  // stopped without the signal's wind-down
    board.close_everyone(kShutdownMessage);
    host.shutdown();
  }
  console.line("Quillmere stopped");
  return 0;
}

}  // namespace

int serve(const ServeOptions& options) {
  core::SettingsResult loaded = settings_for(options);
  if (!loaded.ok()) return start_failed(loaded.error);
  const core::Settings& settings = loaded.settings;
  std::string lock_error;
  std::unique_ptr<install::HomeLock> lock =
      install::HomeLock::acquire(settings.home, lock_error);
  if (lock == nullptr) return start_failed(lock_error);
  core::HostContext context;
  install::prepare_files(context, settings);
  auto accounts =
      accounts::AccountFile::open(settings.home / accounts::kAccountsFileName);
  if (!accounts.ok()) return start_failed(accounts.status().message());
  return run(settings, context, *accounts.value());
}

}  // namespace quillmere::server
