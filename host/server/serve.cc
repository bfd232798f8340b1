// `quillmere serve`.
#include "host/server/serve.h"

#include <spdlog/spdlog.h>

#include <boost/asio/steady_timer.hpp>
#include <cstdlib>
#include <iostream>

#include "host/accounts/account_file.h"
#include "host/accounts/host_dialogue.h"
#include "host/accounts/logon_guard.h"
#include "host/accounts/password_pool.h"
#include "host/accounts/security_log.h"
#include "host/accounts/sysop_account.h"
#include "host/core/host.h"
#include "host/core/module_loader.h"
#include "host/install/home_files.h"
#include "host/install/home_lock.h"
#include "host/install/ssh_keys.h"
#include "host/net/control_socket.h"
#include "host/server/board_live.h"
#include "host/server/board_server.h"
#include "host/server/serve_loop.h"
#include "host/ssh/ssh_server.h"
#include "host/web/web_request.h"
#include "host/web/web_server.h"

namespace quillmere::server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShutdownMessage =
    "\rThe board is shutting down now. Please call again later.\r";
// The longest the stop waits for the last output to reach the clients.
constexpr auto kDrainLimit = std::chrono::seconds(3);
// At 20 ms a check, the 3 s limit allows about 150 checks before the stop gives up on slow
// clients.
constexpr auto kDrainPoll = std::chrono::milliseconds(20);

// Returns the exit code so that run() and serve() can report and leave in one statement; the
// helpers that return bool call it for the message and drop the value.
int start_failed(std::string_view reason) {
  std::cerr << "quillmere: " << reason << "\n";
  return kExitStartFailed;
}

// The settings of the home with --listen applied; the reason on failure.
core::SettingsResult settings_for(const ServeOptions& options) {
  core::SettingsResult loaded = core::load_settings(options.home);
  if (!loaded.ok()) return loaded;
  // A reference into the result, so the overrides below land in what is returned.
  core::Settings& settings = loaded.settings;
  // An empty --listen keeps the address and port of the settings; otherwise the parser writes both
  // in place.
  if (!options.listen.empty() &&
      !core::parse_listen_address(options.listen, settings.listen_address,
                                  settings.listen_port, true)) {
    loaded.error =
        "--listen must be \"address:port\", for example "
        "\"127.0.0.1:2323\"";
    return loaded;
  }
  // Three cases: option absent keeps the settings, an empty value clears the address, which
  // add_ssh_front() takes as no SSH, and other text must parse as an address.
  if (options.ssh_listen && options.ssh_listen->empty()) {
    loaded.settings.ssh_listen_address.clear();
  } else if (options.ssh_listen &&
             !core::parse_listen_address(
                 *options.ssh_listen, loaded.settings.ssh_listen_address,
                 loaded.settings.ssh_listen_port, true)) {
    loaded.error =
        "--ssh-listen must be \"address:port\", for example "
        "\"127.0.0.1:2222\", or \"\" for no SSH";
    return loaded;
  }
  // The same three cases as for SSH; run() adds no web front when the address ends up empty.
  if (options.web_listen) {
    if (options.web_listen->empty()) {
      settings.web_listen_address.clear();
    } else if (!core::parse_listen_address(*options.web_listen,
                                           settings.web_listen_address,
                                           settings.web_listen_port, true)) {
      loaded.error =
          "--web-listen must be \"address:port\", for example "
          "\"127.0.0.1:8023\", or \"\" for no web terminal";
      return loaded;
    }
  }
  // Unequal emptiness means just one of the two is set: a certificate with no key gives false !=
  // true, an error. This is checked even when the web terminal is off.
  if (settings.web_tls_certificate.empty() != settings.web_tls_key.empty()) {
    loaded.error =
        "web_tls_certificate and web_tls_key go together: set both for "
        "HTTPS, or neither";
  }
  return loaded;
}

// The web terminal's front for the settings, its page's files in web/
// beside the program.
std::unique_ptr<web::WebServer> web_front(const core::Settings& settings,
                                          boost::asio::io_context& io,
                                          fronts::ConnectionHub& hub) {
  web::WebOptions options;
  options.address = settings.web_listen_address;
  options.port = settings.web_listen_port;
  options.system_name = settings.system_name;
  options.allowed_origins = settings.web_allowed_origins;
  options.trusted_proxy = web::normal_address(settings.web_trusted_proxy);
  options.tls_certificate = settings.web_tls_certificate;
  options.tls_key = settings.web_tls_key;
  // Found from the program's own place, so the directory the server is started from does not
  // matter.
  options.page_folder = core::executable_dir() / "web";
  return std::make_unique<web::WebServer>(io, std::move(options), hub);
}

// Shown on the terminal only: the console and the log never see it.
void show_generated_password(const std::string& password) {
  // The closing std::endl flushes, so the password is out before the start goes on, even if a
  // later step fails.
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
  // getenv gives null when the variable is not set, and that null is passed on as it is.
  source.environment_password = std::getenv(accounts::kSysopPasswordVariable);
  source.configured_password = settings.sysop_password;
  source.today = core::packed_today(clock);
  source.keys = settings.new_account_keys;
  accounts::SysopAccountResult made =
      accounts::ensure_sysop_account(file, source);
  // The reason is told here, so the caller has nothing to add and just returns the exit code.
  if (!made.error.empty()) {
    start_failed(made.error);
    return false;
  }
  // An account that was there before is a success too, with nothing logged or shown.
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
  // The drain timer runs on the loop's context and its handler captures `this`, so the object must
  // live until the loop has ended.
  Shutdown(core::Host& host, ServeLoop& loop, BoardServer& board)
      : host_(host), loop_(loop), board_(board), drain_(loop.context()) {}

  // The order matters: close_everyone() runs the users' hang-up routines, which need the modules
  // still up, so host_.shutdown() comes after it. The deadline is set once, before the first
  // check, so repeated polls do not extend it.
  void begin() {
    host_.console().line("Quillmere is stopping");
    board_.close_everyone(kShutdownMessage);
    host_.shutdown();
    deadline_ = std::chrono::steady_clock::now() + kDrainLimit;
    wait_for_drain();
  }

 private:
  void wait_for_drain() {
    // Waiting by timer instead of sleeping leaves the loop free to send the remaining output
    // between checks. With no connections left the loop stops at once; with one that does not
    // close, it stops at the first check after the deadline.
    if (board_.connection_count() == 0 ||
        std::chrono::steady_clock::now() >= deadline_) {
      loop_.stop();
      return;
    }
    drain_.expires_after(kDrainPoll);
    drain_.async_wait([this](const boost::system::error_code& error) {
      // A cancelled wait, as when the timer is destroyed, arrives here with an error and must not
      // start another round.
      if (!error) wait_for_drain();
    });
  }

  core::Host& host_;
  ServeLoop& loop_;
  BoardServer& board_;
  boost::asio::steady_timer drain_;
  std::chrono::steady_clock::time_point deadline_;
};

// The SSH front on `board`, with the home's host key (made when missing);
// false, with the reason told, when the key cannot be had.
bool add_ssh_front(const core::Settings& settings, BoardServer& board,
                   boost::asio::io_context& io) {
  // No address means SSH is turned off, which is a success: no key is loaded or made.
  if (settings.ssh_listen_address.empty()) return true;
  install::HostKey key =
      install::load_or_make_host_key(settings.home / install::kHostKeyFileName);
  if (!key.error.empty()) {
    start_failed(key.error);
    return false;
  }
  if (key.made) {
    spdlog::info("SSH host key {} made: fingerprint {}",
                 install::kHostKeyFileName, key.fingerprint);
  } else {
    spdlog::info("SSH host key fingerprint {}", key.fingerprint);
  }
  ssh::SshOptions options;
  options.address = settings.ssh_listen_address;
  options.port = settings.ssh_listen_port;
  options.attempts = settings.logon_attempts;
  // The board owns the front from here on. It serves the front twice over: its hub takes the
  // connections, and the board itself, as ssh::SshLogon, checks the logons.
  board.add_front(std::make_unique<ssh::SshServer>(
      io, std::move(options), std::move(key.key), board.hub(), board));
  return true;
}

std::string where(const std::string& address, uint16_t port) {
  bool ipv6 = address.find(':') != std::string::npos;
  return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// The control socket of the live tool, on the serve loop; null (logged)
// when there is no service or the socket cannot be made: the board then
// serves its callers without it.
std::unique_ptr<net::ControlListener> start_control_socket(
    const ServeOptions& options, const core::Settings& settings,
    ServeLoop& loop, control::LiveBoard& live) {
  if (!options.control.answer) return nullptr;
  net::ControlOptions control;
  control.path = settings.home / control::kControlSocketName;
  control.refused_answer = options.control.refused_answer;
  control.too_large_answer = options.control.too_large_answer;
  // The handler holds its own copy of the function but `live` by reference, so the live board must
  // outlive the listener; run() declares them in that order.
  auto answer = options.control.answer;
  auto listener = std::make_unique<net::ControlListener>(
      loop.context(), std::move(control),
      [answer, &live](std::string_view request) {
        return answer(live, request);
      },
      [](std::string_view notice) {
        spdlog::warn("{}", core::printable(notice));
      });
  // The error code tests true on failure. The listener is dropped on the way out, and the null
  // result does not stop the start.
  if (boost::system::error_code failed = listener->start()) {
    spdlog::error(
        "no control socket {}: {}; the live tool cannot reach "
        "this server",
        (settings.home / control::kControlSocketName).string(),
        failed.message());
    return nullptr;
  }
  return listener;
}

// Locals are destroyed in reverse, so their order here is a rule: the board goes before the guard,
// the loop with its io_context, and the host, which it refers to. Once the host exists, each early
// return shuts it down first.
int run(const ServeOptions& options, const core::Settings& settings,
        core::HostContext& context, accounts::AccountFile& accounts) {
  core::SystemClock clock;
  core::Console console;
  core::AllocationPool memory;
  // Done before the host is made, so a failure here has no host to shut down.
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
  // An empty setting means no security log file is opened; the log object is still made, since the
  // guard needs one.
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
  // Set before the board is made, so the guard has its runner before a front can bring a logon.
  guard.use_runner(&passwords);
  BoardServer board(host, loop.context(), accounts, guard,
                    accounts::logon_options(settings),
                    server_options(settings));
  // Lets the loop do its round after each handled input; the loop outlives the board, so the
  // reference holds.
  board.set_after_line([&loop] { loop.after_line(); });
  // Both added fronts must be in place before board.start(), which starts them together with
  // telnet.
  if (!add_ssh_front(settings, board, loop.context())) {
    host.shutdown();
    return kExitStartFailed;
  }
  const bool web = !settings.web_listen_address.empty();
  if (web) board.add_front(web_front(settings, loop.context(), board.hub()));
  std::string failed_front;
  // One failing front fails the whole start. Its name in `failed_front` picks the address to
  // report: "web" is handled first, "ssh" next, and what remains is reported with the telnet
  // address.
  if (boost::system::error_code failed = board.start(&failed_front)) {
    host.shutdown();
    if (failed_front == "web") {
      return start_failed(
          "the web terminal cannot start on " +
          where(settings.web_listen_address, settings.web_listen_port) + ": " +
          failed.message() +
          (settings.web_tls_certificate.empty()
               ? ""
               : " (check web_tls_certificate and web_tls_key)"));
    }
    std::string address =
        failed_front == "ssh"
            ? where(settings.ssh_listen_address, settings.ssh_listen_port)
            : where(settings.listen_address, settings.listen_port);
    return start_failed("cannot listen on " + address + " (" + failed_front +
                        "): " + failed.message());
  }
  // port_of() gives 0 when there is no such front, so without SSH the line is skipped. The port
  // shown is the one the front reports, not the one in the settings.
  if (uint16_t ssh_port = board.port_of("ssh")) {
    console.line("SSH listening on " +
                 where(settings.ssh_listen_address, ssh_port));
  }
  std::unique_ptr<control::LiveBoard> live =
      make_live_board(host, accounts, settings, board);
  // Started after the fronts are listening. A null result is fine: the variable just keeps the
  // listener alive while the loop runs.
  std::unique_ptr<net::ControlListener> control =
      start_control_socket(options, settings, loop, *live);
  console.line("Listening on " + settings.listen_address + ":" +
               std::to_string(board.port()) + " (stop with Ctrl-C or SIGTERM)");
  if (web) {
    const bool tls = !settings.web_tls_certificate.empty();
    console.line(
        "Web terminal on " + std::string(tls ? "https://" : "http://") +
        where(settings.web_listen_address, board.port_of("web")) + "/");
  }
  Shutdown shutdown(host, loop, board);
  // Must be set before run(), so that a stop finds its wind-down. `shutdown` is captured by
  // reference and stays in scope until run() has returned.
  loop.set_stop_handler([&shutdown] { shutdown.begin(); });
  loop.run();
  // After a stop through the handler the host is already shut down and this is skipped, so the
  // modules are not shut down twice. On this path the loop has ended, so there is no drain wait.
  if (!host.shut_down()) {  // stopped without the signal's wind-down
    board.close_everyone(kShutdownMessage);
    host.shutdown();
  }
  console.line("Quillmere stopped");
  return 0;
}

}  // namespace

// Settings come first because they name the home. The lock is taken before prepare_files() and the
// accounts file touch that home, and as it is declared before them it is released after both are
// gone, when run() has long returned.
int serve(const ServeOptions& options) {
  core::SettingsResult loaded = settings_for(options);
  if (!loaded.ok()) return start_failed(loaded.error);
  // Refers into `loaded`, which therefore has to stay in scope for the whole run.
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
  // The accounts file stays owned here and is lent to run(), so it outlives the host, guard and
  // board that use it.
  return run(options, settings, context, *accounts.value());
}

}  // namespace quillmere::server
