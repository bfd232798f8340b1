// The host's own dialogue with a user who is in no module: logon, sign-up
// and the top menu. It takes the core's place for lines typed outside the
// modules (Host::set_menu).
//
// Steps of one channel, and who moves it (every move is made by on_line
// unless named):
//
//   greet() ─▶ kUserId ──id──▶ kPassword ──match──▶ kTopMenu ──G──▶ kLeaving
//                │  ▲              │                  │  ▲
//                │  └──mismatch────┘                  │  └── module returns 0
//               NEW                                  number: Host::enter_module
//                ▼                                    (the user is in the
//                module;
//            kNewUserId ─▶ kNewPassword ─▶ kNewPasswordAgain ─▶ kTopMenu
//
//   kUserId            the prompt "User-ID (or NEW): " is shown.
//   kPassword          the id typed is held; echo is off; "Password: ".
//   kNewUserId         signing up: a new id is asked for.
//   kNewPassword       the new id is held, echo off, the password asked for.
//   kNewPasswordAgain  the first password is held (wiped when the step ends).
//   kTopMenu           the channel is logged on (Host::log_on succeeded).
//   kLeaving           goodbye said; the connection is closing; lines are
//                      dropped.
//
// A connection that fails the password `attempts` times is closed; failures
// are also throttled across connections (logon_throttle.h). Logons, logoffs,
// sign-ups and refusals are logged with the user id and the address, never
// with a password. Output is sent at once (these calls run outside the
// host's module calls). Single-threaded.
//
// With a PasswordWorker (use_worker), the password check of a logon and the
// hash of a sign-up run on the worker's thread and the dialogue goes on when
// the result comes back to the loop; meanwhile the channel's lines are
// ignored and no prompt is shown. Each such job is numbered: a hang-up or a
// new greeting forgets the number, so a late result finds nothing to finish
// and is dropped. Without a worker the work is done on the spot.
#ifndef QUILLMERE_HOST_ACCOUNTS_LOGON_MENU_H_
#define QUILLMERE_HOST_ACCOUNTS_LOGON_MENU_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/accounts/logon_throttle.h"
#include "host/accounts/password_worker.h"
#include "host/core/account_store.h"
#include "host/core/host.h"

namespace quillmere::accounts {

// What the dialogue needs of the connection under a channel.
class ConnectionControl {
 public:
  virtual ~ConnectionControl() = default;
  // Stops (false) or resumes echoing what the user types.
  virtual void set_echo(int channel, bool on) = 0;
  // The client's address, for the throttle and the log.
  virtual std::string address_of(int channel) const = 0;
};

struct LogonOptions {
  // The name the greeting and the top menu show.
  std::string system_name = "Quillmere";
  int attempts = 3;
  std::chrono::seconds delay{5};
  // Keys every new account gets.
  std::vector<std::string> new_account_keys;
};

// The options of the host's settings.
LogonOptions logon_options(const core::Settings& settings);

class LogonMenu final : public core::HostMenu {
 public:
  // `accounts` and `connections` must outlive the menu.
  LogonMenu(core::AccountStore& accounts, ConnectionControl& connections,
            LogonOptions options);

  // A connection was opened at `channel`: greets it and asks for the id.
  void greet(core::Host& host, int channel);
  // The connection at `channel` is gone; call before Host::hang_up. Logs
  // the logoff of the user who was on and forgets the channel's dialogue.
  void hung_up(core::Host& host, int channel);

  void on_line(core::Host& host, int channel, std::string_view line) override;
  void show(core::Host& host, int channel) override;

  // Hands the password work to `worker` (not owned; it must outlive its
  // use), or back to the loop thread when null. Dialogues waiting for the
  // old worker are forgotten and start again at the User-ID prompt on
  // their next line.
  void use_worker(PasswordWorker* worker);

 private:
  enum class Step {
    kUserId,
    kPassword,
    kNewUserId,
    kNewPassword,
    kNewPasswordAgain,
    kTopMenu,
    kLeaving,
  };
  struct Dialogue {
    Step step = Step::kUserId;
    std::string user_id;
    std::string first_password;  // kNewPasswordAgain only
    int failures = 0;
    uint64_t pending_job = 0;  // the worker job awaited; 0 for none
  };

  Dialogue& dialogue(int channel);
  void reset(Dialogue& d);
  void say(core::Host& host, int channel, std::string_view text);
  void ask_user_id(core::Host& host, int channel);
  void ask_password(core::Host& host, int channel, std::string_view prompt);

  // logon_menu.cc: logging on and signing up.
  void take_user_id(core::Host& host, int channel, std::string_view id);
  void take_password(core::Host& host, int channel, std::string_view password);
  void finish_checked_logon(core::Host& host, int channel,
                            const std::string& checked_hash, bool matches);
  void finish_logon(core::Host& host, int channel, core::Account account,
                    bool matches);
  void fail_logon(core::Host& host, int channel, std::string_view reason);
  void take_new_user_id(core::Host& host, int channel, std::string_view id);
  void take_new_password(core::Host& host, int channel,
                         std::string_view password);
  void take_password_again(core::Host& host, int channel,
                           std::string_view password);
  void create_account(core::Host& host, int channel, std::string_view password);
  void finish_sign_up(core::Host& host, int channel,
                      std::optional<std::string> hash);
  // Marks the channel's dialogue as waiting; the number of the job.
  uint64_t await_job(int channel);
  // Whether the result of `job` is still awaited at `channel`; if so the
  // wait ends.
  bool take_result(int channel, uint64_t job);
  void complete_logon(core::Host& host, int channel, core::Account account);

  // top_menu.cc: the menu once logged on.
  void take_choice(core::Host& host, int channel, std::string_view line);
  void show_who(core::Host& host, int channel);
  void say_goodbye(core::Host& host, int channel);

  core::AccountStore& accounts_;
  ConnectionControl& connections_;
  const LogonOptions options_;
  LogonThrottle throttle_;
  std::vector<Dialogue> dialogues_;  // by channel number
  PasswordWorker* worker_ = nullptr;
  uint64_t last_job_ = 0;
};

// The texts the dialogue prompts end in.
inline constexpr std::string_view kUserIdPrompt = "User-ID (or NEW): ";
inline constexpr std::string_view kPasswordPrompt = "Password: ";
inline constexpr std::string_view kSelectPrompt = "Select: ";

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_LOGON_MENU_H_
