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
//            kNewUserId ─▶ kNewPassword ─▶            module)
//                          kNewPasswordAgain ─▶ kTopMenu
//
//   kUserId            the prompt "User-ID (or NEW): " is shown.
//   kPassword          the id typed is held; echo is off; "Password: ".
//   kNewUserId         signing up: a new id is asked for.
//   kNewPassword       the new id is held, echo off, the password asked for.
//   kNewPasswordAgain  the first password is held (wiped when the step ends).
//   kTopMenu           the channel is logged on (Host::log_on succeeded).
//   kLeaving           goodbye said; the connection is closing; lines are
//                      dropped.
//   kSettings...       T at the top menu (settings_menu.cc): the caller's
//                      terminal settings and a new password; Q goes back
//                      to kTopMenu.
//
// The password is always asked for once an id is typed; the logon defence
// (LogonGuard) then answers the attempt: accepted, refused, or refused by
// its rules without a check (throttled, the account locked to the
// addresses it knows, the address banned), each in words of its own, so
// the caller is never sent back to the User-ID prompt before the password
// was typed. A connection that fails `attempts` times is closed (a kick in
// the security log); a banned address's connection at once. Logons,
// logoffs and sign-ups are logged with the user id and the address, never
// with a password. Output is sent at once (these calls run outside the
// host's module calls). Single-threaded.
//
// While the guard works on a channel's password (its check or a sign-up's
// hash), the channel's lines are ignored and no prompt is shown. A hang-up
// or a new greeting cancels the work, so a check for a caller who is gone
// is dropped before it runs, and a late result finds nothing to finish.
#ifndef QUILLMERE_HOST_ACCOUNTS_HOST_DIALOGUE_H_
#define QUILLMERE_HOST_ACCOUNTS_HOST_DIALOGUE_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/accounts/logon_guard.h"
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
  // The name of the front the connection came by ("telnet", "ssh"), for
  // the account's last logon and the last-callers list.
  virtual std::string front_of(int channel) const {
    (void)channel;
    return {};
  }
  // The sysop logs the user at `channel` off: their hang-up routines run
  // now, the connection closes with `message` as its last output, and the
  // security log gets a kick with `reason`. False when no connection is at
  // `channel` (or, by default, when the connections cannot be closed from
  // here).
  virtual bool log_off(int channel, std::string_view message,
                       std::string_view reason) {
    (void)channel, (void)message, (void)reason;
    return false;
  }
  // A line from the sysop to the user at `channel`: sent now, or held
  // while the user is in the editor and sent when the editor closes. By
  // default nothing is sent.
  virtual void send_note(int channel, std::string_view note) {
    (void)channel, (void)note;
  }
  // Applies the caller's terminal settings to the connection at `channel`
  // (its character set, its pager's rows, colour), at once. By default
  // nothing is applied.
  virtual void apply_terminal_settings(int channel,
                                       const core::TerminalSettings& settings) {
    (void)channel, (void)settings;
  }
  // Whether the terminal at `channel` shows ANSI colour, as far as the
  // front knows it: a new account's colour starts so. False by default.
  virtual bool understands_ansi(int channel) const {
    (void)channel;
    return false;
  }
};

struct LogonOptions {
  // The name the greeting and the top menu show, and the sysop's name the
  // greeting shows under it (when not empty).
  std::string system_name = "Quillmere";
  std::string sysop_name;
  // The installation folder, where welcome.txt and news.txt are (see
  // face_text.h); empty for none.
  std::filesystem::path home;
  // Failures after which a connection is closed.
  int attempts = 3;
  // Keys every new account gets.
  std::vector<std::string> new_account_keys;
  // The longest a connection may stay without logging on; zero for no
  // limit (kept by the front, which closes the connection).
  std::chrono::milliseconds logon_timeout{std::chrono::seconds(120)};
};

// The options of the host's settings.
LogonOptions logon_options(const core::Settings& settings);
// The logon defence's rules of the host's settings.
ThrottleRules throttle_rules(const core::Settings& settings);

// The dialogue as a whole: logging on and signing up (logon_dialogue.cc),
// the top menu (top_menu.cc), the sysop's menu (sysop_menu.cc), the
// caller's settings (settings_menu.cc) and the logon of a front that
// authenticated the caller itself (front_logon.cc).
class HostDialogue final : public core::HostMenu {
 public:
  // `accounts`, `connections` and `guard` must outlive the menu.
  HostDialogue(core::AccountStore& accounts, ConnectionControl& connections,
               LogonGuard& guard, LogonOptions options);

  // A connection was opened at `channel`: greets it and asks for the id.
  void greet(core::Host& host, int channel);
  // A front that logs its callers on itself (SSH) opened `channel`:
  // greet_logged_on takes the caller as logged on as `user_id`, straight to
  // the top menu (an account already on, or gone, is told as at the
  // prompt, which follows); greet_sign_up starts the sign-up, as the
  // User-ID NEW does.
  void greet_logged_on(core::Host& host, int channel, std::string_view user_id);
  void greet_sign_up(core::Host& host, int channel);
  // The connection at `channel` is gone; call before Host::hang_up. Logs
  // the logoff of the user who was on and forgets the channel's dialogue.
  void hung_up(core::Host& host, int channel);

  void on_line(core::Host& host, int channel, std::string_view line) override;
  void show(core::Host& host, int channel) override;

  // Whether the user at `channel` has got past the logon (for the front's
  // time limit before logon).
  bool logged_on(core::Host& host, int channel) const;

 private:
  enum class Step {
    kUserId,
    kPassword,
    kNewUserId,
    kNewPassword,
    kNewPasswordAgain,
    kTopMenu,
    kLeaving,
    // sysop_menu.cc: the sysop's own menu (sysop accounts only).
    kSysopMenu,
    kSysopKick,       // the id of the user to log off is asked for
    kSysopBroadcast,  // the line to send everyone is asked for
    kSysopFind,       // the id of the account to edit is asked for
    kSysopAccount,    // an account is shown (Dialogue::editing)
    kSysopKeys,
    kSysopRestriction,
    kSysopDelete,  // the deletion awaits its confirmation
    // settings_menu.cc: the caller's terminal settings and password.
    kSettings,
    kSettingsCharset,     // the character set is asked for
    kSettingsRows,        // the screen rows are asked for
    kOldPassword,         // the present password is asked for (echo off)
    kChangePassword,      // the new one, checked by the sign-up rules
    kChangePasswordAgain  // the new one again (held in first_password)
  };
  struct Dialogue {
    Step step = Step::kUserId;
    std::string user_id;
    std::string first_password;  // kNewPasswordAgain only
    int failures = 0;
    uint64_t pending_job = 0;  // the guard's work awaited; 0 for none
    LogonGuard::Ticket ticket = 0;
    std::string editing;  // the account the sysop edits (kSysopAccount on)
  };

  Dialogue& dialogue(int channel);
  void reset(Dialogue& d);
  void say(core::Host& host, int channel, std::string_view text);
  void ask_user_id(core::Host& host, int channel);
  void ask_password(core::Host& host, int channel, std::string_view prompt);

  // logon_dialogue.cc: logging on and signing up.
  void take_user_id(core::Host& host, int channel, std::string_view id);
  void take_password(core::Host& host, int channel, std::string_view password);
  void decided(core::Host& host, int channel, LogonOutcome outcome);
  void finish_logon(core::Host& host, int channel, core::Account account);
  void fail_logon(core::Host& host, int channel, std::string_view told);
  void kick(core::Host& host, int channel, std::string_view told,
            std::string_view reason);
  void take_new_user_id(core::Host& host, int channel, std::string_view id);
  void take_new_password(core::Host& host, int channel,
                         std::string_view password);
  void take_password_again(core::Host& host, int channel,
                           std::string_view password);
  // A new password is typed twice, at sign-up and when it is changed. The
  // first: checked by the sign-up rules and held, `again` asking for it
  // once more. The second: whether it is the one held (wiped either way);
  // when not, the caller is told and `first` asks for it anew.
  void hold_new_password(core::Host& host, int channel,
                         std::string_view password, Step again);
  bool same_new_password(core::Host& host, int channel,
                         std::string_view password, Step first);
  void create_account(core::Host& host, int channel, std::string_view password);
  void finish_sign_up(core::Host& host, int channel,
                      std::optional<std::string> hash);
  void refuse_sign_up(core::Host& host, int channel);
  // Marks the channel's dialogue as waiting; the number of the job.
  uint64_t await_job(int channel);
  // Whether the result of `job` is still awaited at `channel`; if so the
  // wait ends.
  bool take_result(int channel, uint64_t job);
  // Forgets the channel's awaited work, cancelling it at the guard.
  void drop_work(Dialogue& d);
  void complete_logon(core::Host& host, int channel, core::Account account);
  // The banner: the system's name and the sysop's.
  std::string banner() const;
  // The text of a face file of the home folder; empty when there is none.
  std::string face_text(const char* file_name) const;
  // Counts the logon into `account` (calls, time, front) and the
  // last-callers list; the lines that greet the caller with it.
  std::string count_call(core::Host& host, int channel, core::Account& account);

  // top_menu.cc: the menu once logged on.
  void take_choice(core::Host& host, int channel, std::string_view line);
  // The who-is-online list, then `prompt`.
  void show_who(core::Host& host, int channel,
                std::string_view prompt = "Select: ");
  void show_last_callers(core::Host& host, int channel);
  static bool is_sysop(core::Host& host, int channel);

  // sysop_menu.cc: the sysop's menu and account editor.
  void sysop_line(core::Host& host, int channel, Step step,
                  std::string_view line);
  void show_sysop_menu(core::Host& host, int channel);
  void take_sysop_choice(core::Host& host, int channel, std::string_view line);
  void sysop_ask(core::Host& host, int channel, Step step,
                 std::string_view prompt);
  void kick_user(core::Host& host, int channel, std::string_view id);
  void broadcast(core::Host& host, int channel, std::string_view text);
  void find_account(core::Host& host, int channel, std::string_view id);
  void show_account(core::Host& host, int channel);
  void take_edit_choice(core::Host& host, int channel, std::string_view line);
  void toggle_sysop(core::Host& host, int channel, core::Account account);
  void set_keys(core::Host& host, int channel, std::string_view line);
  void set_restriction(core::Host& host, int channel, std::string_view line);
  void reset_password(core::Host& host, int channel);
  void finish_reset(core::Host& host, int channel, std::string user_id,
                    std::string password, std::optional<std::string> hash);
  void delete_account(core::Host& host, int channel, std::string_view line);
  // The edited account, or nothing (told, and back at the sysop menu) when
  // it has gone meanwhile.
  std::optional<core::Account> edited(core::Host& host, int channel);
  void store_edit(core::Host& host, int channel, const core::Account& account,
                  std::string_view change);
  void say_goodbye(core::Host& host, int channel);

  // settings_menu.cc: the caller's terminal settings and password.
  void settings_line(core::Host& host, int channel, Step step,
                     std::string_view line);
  void show_settings(core::Host& host, int channel);
  void take_settings_choice(core::Host& host, int channel,
                            std::string_view line);
  void take_charset(core::Host& host, int channel, std::string_view line);
  void take_rows(core::Host& host, int channel, std::string_view line);
  // Changes the logged-on account's settings with `change`, stores them and
  // applies them to the session; then the settings menu.
  void change_settings(
      core::Host& host, int channel,
      const std::function<void(core::TerminalSettings&)>& change);
  // The account's settings into the session: the editor, and through the
  // connection the character set, rows and colour.
  void apply_settings(core::Host& host, int channel,
                      const core::TerminalSettings& settings);
  void take_old_password(core::Host& host, int channel,
                         std::string_view password);
  void old_password_checked(core::Host& host, int channel,
                            LogonOutcome outcome);
  void take_changed_password(core::Host& host, int channel,
                             std::string_view password);
  void take_changed_password_again(core::Host& host, int channel,
                                   std::string_view password);
  void store_password(core::Host& host, int channel,
                      std::optional<std::string> hash);

  core::AccountStore& accounts_;
  ConnectionControl& connections_;
  LogonGuard& guard_;
  const LogonOptions options_;
  std::vector<Dialogue> dialogues_;  // by channel number
  uint64_t last_job_ = 0;
};

// The texts the dialogue prompts end in.
inline constexpr std::string_view kUserIdPrompt = "User-ID (or NEW): ";
inline constexpr std::string_view kPasswordPrompt = "Password: ";
inline constexpr std::string_view kSelectPrompt = "Select: ";

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_HOST_DIALOGUE_H_
