// The logon dialogue: the user id, the password, signing up, and the
// logon itself.
#include <fmt/format.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include "host/accounts/dialogue_text.h"
#include "host/accounts/face_text.h"
#include "host/accounts/host_dialogue.h"
#include "host/accounts/password.h"
#include "host/accounts/reserved_ids.h"
#include "host/core/clock.h"
#include "module/host/text.h"

namespace quillmere::accounts {
namespace {

// Folding first makes "new", "New" and "NEW" the same word, both at the User-ID prompt and when a
// sign-up picks an id.
bool is_new(std::string_view id) { return core::fold_case(id) == "NEW"; }

// Overwrites a password held in memory before the string lets it go.
uint16_t today(core::Host& host) {
  // The day is taken in local time before packing, so a date changes at the board's midnight and
  // not at UTC's.
  return core::pack_dos_date(core::to_local(host.clock().wall_now()));
}

int64_t seconds_now(core::Host& host) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             host.clock().wall_now().time_since_epoch())
      .count();
}

// "2026-03-14 at 10:05", local time.
std::string date_and_time(int64_t seconds) {
  // Seconds since the epoch go in and local calendar fields come out; the padded widths turn 9:05
  // into "09:05".
  core::LocalTime t = core::to_local(
      std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
  return fmt::format("{:04}-{:02}-{:02} at {:02}:{:02}", t.year, t.month, t.day,
                     t.hour, t.minute);
}

}  // namespace

// The attempt count also goes into throttle_rules: here it limits failures on one connection,
// there it is a rule of the throttle.
LogonOptions logon_options(const core::Settings& settings) {
  LogonOptions options;
  options.system_name = settings.system_name;
  options.sysop_name = settings.sysop_name;
  options.home = settings.home;
  options.attempts = settings.logon_attempts;
  options.new_account_keys = settings.new_account_keys;
  options.logon_timeout = std::chrono::seconds(settings.logon_timeout_seconds);
  return options;
}

// The delay is set in seconds but both ban times in minutes. Wrapping each number in its own unit
// here keeps later code from mixing them up.
ThrottleRules throttle_rules(const core::Settings& settings) {
  ThrottleRules rules;
  rules.attempts = settings.logon_attempts;
  rules.delay = std::chrono::seconds(settings.logon_delay_seconds);
  rules.ban_after_failures = settings.ban_after_failures;
  rules.ban_window = std::chrono::minutes(settings.ban_window_minutes);
  rules.ban_length = std::chrono::minutes(settings.ban_minutes);
  return rules;
}

HostDialogue::HostDialogue(core::AccountStore& accounts,
                           ConnectionControl& connections, LogonGuard& guard,
                           LogonOptions options)
    : accounts_(accounts),
      connections_(connections),
      guard_(guard),
      options_(std::move(options)) {}

// Grows the table when a channel is used for the first time, so an entry need not be made
// beforehand. The channel must not be negative; greet and hung_up turn such numbers away before
// calling this.
HostDialogue::Dialogue& HostDialogue::dialogue(int channel) {
  auto index = static_cast<std::size_t>(channel);
  if (index >= dialogues_.size()) dialogues_.resize(index + 1);
  return dialogues_[index];
}

// Order matters: the ticket must be cancelled and the held password wiped while the old values are
// still there, since the assignment replaces both.
void HostDialogue::reset(Dialogue& d) {
  drop_work(d);
  wipe(d.first_password);
  d = Dialogue{};
}

// A ticket of 0 means there is nothing to cancel. Clearing pending_job also makes take_result turn
// down an answer that is already on its way.
void HostDialogue::drop_work(Dialogue& d) {
  if (d.ticket != 0) guard_.cancel(d.ticket);
  d.ticket = 0;
  d.pending_job = 0;
}

// Text for a missing or closed channel is dropped silently, so callers need not check the channel
// before they speak.
void HostDialogue::say(core::Host& host, int channel, std::string_view text) {
  core::Channel* ch = host.channel(channel);
  if (ch == nullptr || !ch->open) return;
  ch->output.append(std::string(text));
  host.send_output(channel);
}

// The common way back after an empty line, a refusal or a failed sign-up. It leaves the failure
// count alone, so going round again does not earn more attempts.
void HostDialogue::ask_user_id(core::Host& host, int channel) {
  dialogue(channel).step = Step::kUserId;
  say(host, channel, "\r" + std::string(kUserIdPrompt));
}

// Echo goes off before the prompt is sent, so what is typed in answer to it is not shown. It stays
// off until take_password or take_password_again turns it on.
void HostDialogue::ask_password(core::Host& host, int channel,
                                std::string_view prompt) {
  connections_.set_echo(channel, false);
  say(host, channel, prompt);
}

// The reset comes first because channel numbers are reused: a user id, failure count or pending
// job of the previous caller must not reach the new one.
void HostDialogue::greet(core::Host& host, int channel) {
  if (channel < 0) return;
  reset(dialogue(channel));
  // The welcome text, when the sysop wrote one, says how to sign up.
  std::string welcome = face_text(kWelcomeFileName);
  if (welcome.empty())
    welcome = "Type NEW as your User-ID to make an account.\r";
  say(host, channel, banner() + welcome);
  ask_user_id(host, channel);
}

std::string HostDialogue::banner() const {
  std::string text = "\rWelcome to " + options_.system_name + ".\r";
  // Without a sysop name the second line is left out rather than shown with a gap.
  if (!options_.sysop_name.empty()) {
    text += "Your sysop is " + options_.sysop_name + ".\r";
  }
  return text;
}

std::string HostDialogue::face_text(const char* file_name) const {
  // With an empty home the joined path would be the bare file name, looked up in the working
  // directory. An empty result means no text, which greet and complete_logon both allow for.
  if (options_.home.empty()) return {};
  return read_face_text(options_.home / file_name);
}

// The logoff is logged while the channel still holds its account. The reset then cancels password
// work under way, so its answer is not acted on for the next caller.
void HostDialogue::hung_up(core::Host& host, int channel) {
  if (channel < 0) return;
  core::Channel* ch = host.channel(channel);
  if (ch != nullptr && ch->logged_on) {
    spdlog::info("logoff: {} on channel {} from {}", ch->account.user_id,
                 channel, connections_.address_of(channel));
  }
  reset(dialogue(channel));
}

// Puts the caller back at the right prompt for their state: the User-ID prompt if not logged on,
// otherwise the top menu. The empty choice stands for a caller who has typed nothing yet.
void HostDialogue::show(core::Host& host, int channel) {
  core::Channel* ch = host.channel(channel);
  if (ch == nullptr || !ch->open) return;
  if (!ch->logged_on) {
    ask_user_id(host, channel);
    return;
  }
  dialogue(channel).step = Step::kTopMenu;
  take_choice(host, channel, "");
}

bool HostDialogue::logged_on(core::Host& host, int channel) const {
  const core::Channel* ch = host.channel(channel);
  return ch != nullptr && ch->logged_on;
}

// Each line goes to the handler of the channel's current step, after that step has been squared
// with the host's view of who is logged on. User-IDs are trimmed but passwords are passed on as
// typed, so blanks around a password count.
void HostDialogue::on_line(core::Host& host, int channel,
                           std::string_view line) {
  Dialogue& d = dialogue(channel);
  // The password work of this channel is under way: the line is ignored.
  if (d.pending_job != 0) return;
  core::Channel* ch = host.channel(channel);
  // A channel reused without a greeting, or logged on by other means, is
  // treated by what the host knows of it.
  bool past_logon = d.step >= Step::kTopMenu && d.step != Step::kLeaving;
  if (ch != nullptr && ch->logged_on && d.step < Step::kTopMenu) {
    d.step = Step::kTopMenu;
  } else if (ch != nullptr && !ch->logged_on && past_logon) {
    reset(d);
  }
  switch (d.step) {
    case Step::kUserId:
      return take_user_id(host, channel, trimmed(line));
    case Step::kPassword:
      return take_password(host, channel, line);
    case Step::kNewUserId:
      return take_new_user_id(host, channel, trimmed(line));
    case Step::kNewPassword:
      return take_new_password(host, channel, line);
    case Step::kNewPasswordAgain:
      return take_password_again(host, channel, line);
    case Step::kTopMenu:
      return take_choice(host, channel, line);
    case Step::kLeaving:
      return;
    case Step::kSettings:
    case Step::kSettingsCharset:
    case Step::kSettingsRows:
    case Step::kOldPassword:
    case Step::kChangePassword:
    case Step::kChangePasswordAgain:
      return settings_line(host, channel, d.step, line);
    // The steps not named above belong to the sysop's dialogue, so a new step needs its own case
    // here unless sysop_line is to take it.
    default:
      return sysop_line(host, channel, d.step, line);
  }
}

// ---- Logging on --------------------------------------------------------

void HostDialogue::take_user_id(core::Host& host, int channel,
                                std::string_view id) {
  // An empty line repeats the prompt and costs no attempt.
  if (id.empty()) return ask_user_id(host, channel);
  if (is_new(id)) {
    dialogue(channel).step = Step::kNewUserId;
    say(host, channel,
        "\rChoose a User-ID (3 to 29 letters, digits and blanks): ");
    return;
  }
  // The password is asked for even when the attempt will be refused: the
  // caller types what the prompts ask for, never a password at the
  // User-ID prompt.
  Dialogue& d = dialogue(channel);
  // The id is kept as typed and not looked up here, so the prompts do not tell the caller whether
  // the account exists.
  d.user_id = std::string(id);
  d.step = Step::kPassword;
  ask_password(host, channel, kPasswordPrompt);
}

// Hands the password to the guard and returns; the logon goes on in decided when the answer comes.
// The guard may answer before check returns, so the job number has to be taken out first for the
// callback to match.
void HostDialogue::take_password(core::Host& host, int channel,
                                 std::string_view password) {
  connections_.set_echo(channel, true);
  uint64_t job = await_job(channel);
  LogonGuard::Ticket ticket =
      guard_.check(connections_.address_of(channel), dialogue(channel).user_id,
                   password, [this, &host, channel, job](LogonOutcome outcome) {
                     // Answers that no longer belong to this channel stop here, for example after
                     // the caller hung up while the check ran.
                     if (take_result(channel, job)) {
                       decided(host, channel, std::move(outcome));
                     }
                   });
  // Kept only while the answer is awaited (it may have come already).
  if (dialogue(channel).pending_job == job) dialogue(channel).ticket = ticket;
}

// The account may be read for kAccepted alone, where the guard fills it in. Throttled and locked
// answers count as failures of this connection just as a wrong password does, while a ban ends the
// call whatever the count.
void HostDialogue::decided(core::Host& host, int channel,
                           LogonOutcome outcome) {
  switch (outcome.verdict) {
    case LogonVerdict::kAccepted:
      return finish_logon(host, channel, std::move(*outcome.account));
    case LogonVerdict::kRefused:
      return fail_logon(host, channel,
                        "\rThat User-ID and password do not match.\r");
    case LogonVerdict::kThrottled:
      return fail_logon(host, channel,
                        "\rToo many failed logons. Please wait " +
                            std::to_string(outcome.wait.count()) +
                            " seconds and try again.\r");
    case LogonVerdict::kLocked:
      return fail_logon(
          host, channel,
          "\rThat account has had too many failed logons. For a while it "
          "takes logons only from addresses it was used from before. Please "
          "try again later.\r");
    case LogonVerdict::kBanned:
      return kick(host, channel,
                  "\rToo many failed logons from your address. Please call "
                  "again later.\r",
                  "the address is banned");
  }
}

void HostDialogue::finish_logon(core::Host& host, int channel,
                                core::Account account) {
  std::string address = connections_.address_of(channel);
  // The password was right, so the count starts afresh even if the logon is then refused because
  // the account is already on.
  dialogue(channel).failures = 0;
  // A negative channel means the user is not on. This is checked after the password, so a caller
  // without it does not learn who is logged on.
  if (host.channel_of(account.user_id) >= 0) {
    spdlog::warn("logon of {} from {} refused: already logged on",
                 account.user_id, address);
    say(host, channel,
        "\r" + account.user_id +
            " is already logged on. An account can be on only once at a "
            "time.\r");
    return ask_user_id(host, channel);
  }
  complete_logon(host, channel, std::move(account));
}

// Must be called before the guard is asked. The counter is shared by the channels, so a number is
// not handed out twice, and the old ticket is cleared so that drop_work cannot cancel finished
// work.
uint64_t HostDialogue::await_job(int channel) {
  Dialogue& d = dialogue(channel);
  d.pending_job = ++last_job_;
  d.ticket = 0;
  return last_job_;
}

// Claims an answer at most once. If job 7 was awaited and the caller hung up, pending_job is 0, or
// 8 once the next caller has asked; either way answer 7 gets false and is dropped.
bool HostDialogue::take_result(int channel, uint64_t job) {
  Dialogue& d = dialogue(channel);
  if (d.pending_job != job) return false;
  d.pending_job = 0;
  d.ticket = 0;
  return true;
}

// The refusal is the guard's to log; `told` is what the caller reads.
void HostDialogue::fail_logon(core::Host& host, int channel,
                              std::string_view told) {
  Dialogue& d = dialogue(channel);
  say(host, channel, told);
  // Counted before comparing: with attempts at 3, two failures lead back to the User-ID prompt and
  // the third ends the call.
  if (++d.failures >= options_.attempts) {
    return kick(host, channel, "Too many failed logons. Goodbye.\r",
                "too many failed logons on one connection");
  }
  ask_user_id(host, channel);
}

// The step changes first, so lines that still arrive are ignored by on_line. The text is sent
// before the sink is closed, as it could not follow afterwards.
void HostDialogue::kick(core::Host& host, int channel, std::string_view told,
                        std::string_view reason) {
  dialogue(channel).step = Step::kLeaving;
  say(host, channel, told);
  guard_.log().kicked(connections_.address_of(channel), reason);
  if (core::Channel* ch = host.channel(channel); ch && ch->sink) {
    ch->sink->close();
  }
}

// Updates the caller's record and returns the lines about it for the greeting. A failed write is
// logged but does not stop the logon, since the user is already on by then.
std::string HostDialogue::count_call(core::Host& host, int channel,
                                     core::Account& account) {
  std::string lines;
  // Read before the new time overwrites it below. Zero means no earlier logon, so a first call
  // gets no such line.
  if (account.last_logon_time != 0) {
    lines +=
        "You were last on " + date_and_time(account.last_logon_time) + ".\r";
  }
  // Raised before it is shown: an account with 0 calls is told this is call number 1.
  account.calls += 1;
  account.last_logon_time = seconds_now(host);
  account.last_front = connections_.front_of(channel);
  account.last_date = today(host);
  lines += "This is your call number " + std::to_string(account.calls) + ".\r";
  if (!accounts_.update(account)) {
    spdlog::warn("accounts file: the logon of {} was not stored",
                 account.user_id);
  }
  if (!accounts_.add_caller(
          {account.user_id, account.last_logon_time, account.last_front})) {
    spdlog::warn(
        "accounts file: the logon of {} was not added to the last "
        "callers",
        account.user_id);
  }
  return lines;
}

// The shared last stretch for a returning user and a new account. The host is asked first, so a
// logon it refuses is neither counted nor added to the last callers.
void HostDialogue::complete_logon(core::Host& host, int channel,
                                  core::Account account) {
  if (!host.log_on(channel, account)) {
    spdlog::warn("logon of {} from {} refused: the host refused it",
                 account.user_id, connections_.address_of(channel));
    say(host, channel, "\rThe logon could not be completed.\r");
    return ask_user_id(host, channel);
  }
  spdlog::info("logon: {} on channel {} from {}", account.user_id, channel,
               connections_.address_of(channel));
  // Before the greeting, which is the first output the settings shape.
  apply_settings(host, channel, account.terminal);
  // One write: a client that waits for the welcome gets the menu with it.
  std::string greeting = "\rWelcome, " + account.user_id + "!\r";
  greeting += count_call(host, channel, account);
  std::string news = face_text(kNewsFileName);
  if (!news.empty()) greeting += "\r" + news;
  say(host, channel, greeting);
  dialogue(channel).step = Step::kTopMenu;
  // The logon routines may have hung the user up or entered a module.
  core::Channel* ch = host.channel(channel);
  if (ch != nullptr && ch->open && ch->user.module_state == 0) {
    take_choice(host, channel, "");
  }
}

// ---- Signing up --------------------------------------------------------

void HostDialogue::take_new_user_id(core::Host& host, int channel,
                                    std::string_view id) {
  if (id.empty()) return ask_user_id(host, channel);
  const char* refusal = nullptr;
  // "NEW" has the form of a valid id, so it is refused by name: an account called that could not
  // log on, because the User-ID prompt would start a sign-up instead.
  if (is_new(id) || !core::valid_user_id(id)) {
    refusal =
        "\rA User-ID has 3 to 29 characters: letters, digits and single "
        "blanks.\r";
  } else if (is_reserved_user_id(id)) {
    refusal =
        "\rThat User-ID is reserved for the board. Please choose another.\r";
  } else if (accounts_.find(id)) {
    refusal = "\rThat User-ID is taken. Please choose another.\r";
  }
  // The step stays kNewUserId, so the next line comes back here.
  if (refusal != nullptr) {
    say(host, channel,
        std::string(refusal) +
            "Choose a User-ID (or an empty line to go back): ");
    return;
  }
  Dialogue& d = dialogue(channel);
  d.user_id = std::string(id);
  d.step = Step::kNewPassword;
  ask_password(host, channel,
               "\rChoose a password (" + password_lengths() + " characters): ");
}

void HostDialogue::take_new_password(core::Host& host, int channel,
                                     std::string_view password) {
  hold_new_password(host, channel, password, Step::kNewPasswordAgain);
}

void HostDialogue::take_password_again(core::Host& host, int channel,
                                       std::string_view password) {
  if (!same_new_password(host, channel, password, Step::kNewPassword)) return;
  connections_.set_echo(channel, true);
  create_account(host, channel, password);
}

// Keeps the first entry until it can be compared with the second. A password of the wrong length
// leaves both the step and the echo as they are, so the next line is taken as a new try. `again`
// names the step that will receive the repeat.
void HostDialogue::hold_new_password(core::Host& host, int channel,
                                     std::string_view password, Step again) {
  if (!valid_password(password)) {
    say(host, channel,
        "\rA password has " + password_lengths() +
            " characters.\rChoose a password: ");
    return;
  }
  Dialogue& d = dialogue(channel);
  d.first_password = std::string(password);
  d.step = again;
  say(host, channel, "\rType the password again: ");
}

// The held copy is wiped whether or not the two match, and the comparison has to come before that.
// After a mismatch both entries are asked for again, starting at `first`, with echo still off.
bool HostDialogue::same_new_password(core::Host& host, int channel,
                                     std::string_view password, Step first) {
  Dialogue& d = dialogue(channel);
  bool same = password == d.first_password;
  wipe(d.first_password);
  if (!same) {
    d.step = first;
    say(host, channel,
        "\rThe two passwords differ.\rChoose a password (" +
            password_lengths() + " characters): ");
  }
  return same;
}

// Hashing goes through the guard as a logon check does, with the same job and ticket handling. The
// chosen id waits in the dialogue, and on_line ignores input until the hash arrives, so it cannot
// be changed meanwhile.
void HostDialogue::create_account(core::Host& host, int channel,
                                  std::string_view password) {
  uint64_t job = await_job(channel);
  LogonGuard::Ticket ticket =
      guard_.hash(connections_.address_of(channel), password,
                  [this, &host, channel, job](std::optional<std::string> hash) {
                    if (take_result(channel, job)) {
                      finish_sign_up(host, channel, std::move(hash));
                    }
                  });
  if (dialogue(channel).pending_job == job) dialogue(channel).ticket = ticket;
}

void HostDialogue::finish_sign_up(core::Host& host, int channel,
                                  std::optional<std::string> hash) {
  Dialogue& d = dialogue(channel);
  // No hash means no account: nothing has been stored yet, so the caller can simply go back to the
  // User-ID prompt.
  if (!hash) {
    spdlog::error("sign-up of {} failed: the password could not be hashed",
                  d.user_id);
    say(host, channel,
        "\rYour account could not be made. Please call again.\r");
    return ask_user_id(host, channel);
  }
  core::Account account;
  account.user_id = d.user_id;
  account.password_hash = std::move(*hash);
  account.keys = options_.new_account_keys;
  account.created_date = today(host);
  // Copied rather than read from the clock again, so the two dates agree even if midnight passes
  // in between.
  account.last_date = account.created_date;
  account.terminal.colour = connections_.understands_ansi(channel);
  // The account must be stored before complete_logon, which updates that record with the first
  // call.
  if (!accounts_.add(account)) return refuse_sign_up(host, channel);
  spdlog::info("sign-up: new account {} from {}", account.user_id,
               connections_.address_of(channel));
  complete_logon(host, channel, std::move(account));
}

// The accounts file did not take the new account: either someone took the
// id meanwhile, or the file could not be written (a full disk, say; the
// accounts file has logged why). Only the first is the caller's to mend.
void HostDialogue::refuse_sign_up(core::Host& host, int channel) {
  Dialogue& d = dialogue(channel);
  // Finding the id now means someone else has it, so another choice can help and the caller goes
  // back to choosing. Otherwise a new id would not help, and they return to the User-ID prompt.
  if (accounts_.find(d.user_id)) {
    d.step = Step::kNewUserId;
    say(host, channel,
        "\rThat User-ID is taken. Please choose another.\rChoose a User-ID: ");
    return;
  }
  spdlog::error("sign-up of {} from {} failed: the account could not be stored",
                d.user_id, connections_.address_of(channel));
  say(host, channel,
      "\rYour account could not be stored just now, so it was not made. "
      "Please try again later.\r");
  ask_user_id(host, channel);
}

}  // namespace quillmere::accounts
