// The logon dialogue: the user id, the password, signing up, and the
// logon itself.
#include "host/accounts/logon_menu.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include "host/accounts/password.h"
#include "host/accounts/reserved_ids.h"
#include "host/core/clock.h"
#include "module/host/text.h"

namespace quillmere::accounts {
namespace {

// Strips blanks only, so a tab stays. The result is a view into the caller's text and must not
// outlive it. For "  Bob ", first is 2 and last is 4, which gives the 3 characters "Bob"; a line
// of blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Used twice: to start a sign-up at the User-ID prompt, and to refuse the word as a new id, since
// an account of that name could never get past that prompt.
bool is_new(std::string_view id) { return core::fold_case(id) == "NEW"; }

// Overwrites a password held in memory before the string lets it go.
void wipe(std::string& secret) {
  // sodium_memzero is not optimised away as a plain memset on a dying buffer may be. It must come
  // before clear(), after which size() is 0 and nothing would be overwritten.
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

// The local calendar day from the wall clock. The throttle is given steady_now() instead, so
// setting the system time does not change its waits.
uint16_t today(core::Host& host) {
  return core::pack_dos_date(core::to_local(host.clock().wall_now()));
}

}  // namespace

// system_name is not taken from the settings, so it keeps the default given in LogonOptions.
LogonOptions logon_options(const core::Settings& settings) {
  LogonOptions options;
  options.attempts = settings.logon_attempts;
  options.delay = std::chrono::seconds(settings.logon_delay_seconds);
  options.new_account_keys = settings.new_account_keys;
  return options;
}

// The throttle is built from options_, not from the parameter, which has been moved from by then.
// This relies on options_ being declared before throttle_ in the class.
LogonMenu::LogonMenu(core::AccountStore& accounts,
                     ConnectionControl& connections, LogonOptions options)
    : accounts_(accounts),
      connections_(connections),
      options_(std::move(options)),
      throttle_(options_.attempts, options_.delay) {}

// Grows the table on demand: channel 4 with 2 entries resizes it to 5, the new ones at kUserId.
// Growing may move the entries, so a reference held across a call for a higher channel can dangle.
// The channel must not be negative.
LogonMenu::Dialogue& LogonMenu::dialogue(int channel) {
  auto index = static_cast<std::size_t>(channel);
  if (index >= dialogues_.size()) dialogues_.resize(index + 1);
  return dialogues_[index];
}

// The password is wiped first because the assignment alone could leave its bytes in memory. The
// assignment also sets pending_job to 0, which makes a result still on its way count as stale.
void LogonMenu::reset(Dialogue& d) {
  wipe(d.first_password);
  d = Dialogue{};
}

// Text for a channel that is missing or closed is dropped, so callers need not test for a hang-up
// before they speak.
void LogonMenu::say(core::Host& host, int channel, std::string_view text) {
  core::Channel* ch = host.channel(channel);
  if (ch == nullptr || !ch->open) return;
  ch->output.append(std::string(text));
  host.send_output(channel);
}

// Moves only the step. The failure count stays, so a caller cannot win fresh attempts by returning
// to this prompt.
void LogonMenu::ask_user_id(core::Host& host, int channel) {
  dialogue(channel).step = Step::kUserId;
  say(host, channel, "\r" + std::string(kUserIdPrompt));
}

// Echo goes off before the prompt is sent, so that a quick typist's first characters are not
// shown. take_password and take_password_again turn it back on.
void LogonMenu::ask_password(core::Host& host, int channel,
                             std::string_view prompt) {
  connections_.set_echo(channel, false);
  say(host, channel, prompt);
}

void LogonMenu::greet(core::Host& host, int channel) {
  if (channel < 0) return;
  // Clears whatever an earlier connection left on this channel number, its failure count included.
  reset(dialogue(channel));
  say(host, channel,
      "\rWelcome to " + options_.system_name +
          ".\rType NEW as your User-ID to make an account.\r");
  ask_user_id(host, channel);
}

void LogonMenu::hung_up(core::Host& host, int channel) {
  if (channel < 0) return;
  core::Channel* ch = host.channel(channel);
  // The logoff line needs the account still on the channel, which is why this has to run before
  // the host hangs the channel up.
  if (ch != nullptr && ch->logged_on) {
    spdlog::info("logoff: {} on channel {} from {}", ch->account.user_id,
                 channel, connections_.address_of(channel));
  }
  reset(dialogue(channel));
}

void LogonMenu::show(core::Host& host, int channel) {
  core::Channel* ch = host.channel(channel);
  if (ch == nullptr || !ch->open) return;
  if (!ch->logged_on) {
    ask_user_id(host, channel);
    return;
  }
  dialogue(channel).step = Step::kTopMenu;
  take_choice(host, channel, "");
}

void LogonMenu::use_worker(PasswordWorker* worker) {
  worker_ = worker;
  for (Dialogue& d : dialogues_) {
    // A waiting dialogue would otherwise ignore its lines for good if the old worker never
    // answered. Dialogues that wait for nothing keep their step.
    if (d.pending_job != 0) reset(d);
  }
}

void LogonMenu::on_line(core::Host& host, int channel, std::string_view line) {
  Dialogue& d = dialogue(channel);
  // The password work of this channel is under way: the line is ignored.
  if (d.pending_job != 0) return;
  core::Channel* ch = host.channel(channel);
  // A channel reused without a greeting, or logged on by other means, is
  // treated by what the host knows of it.
  if (ch != nullptr && ch->logged_on && d.step != Step::kLeaving) {
    // For instance, a fresh dialogue starts at kUserId; if the host already has the channel logged
    // on, the line must be taken as a menu choice, not as an id. kLeaving is exempt so that lines
    // after the goodbye stay dropped.
    d.step = Step::kTopMenu;
  } else if (ch != nullptr && !ch->logged_on && d.step == Step::kTopMenu) {
    reset(d);
  }
  // Ids are trimmed, but passwords are passed on exactly as typed, because blanks at either end
  // are part of them.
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
  }
}

// ---- Logging on --------------------------------------------------------

void LogonMenu::take_user_id(core::Host& host, int channel,
                             std::string_view id) {
  if (id.empty()) return ask_user_id(host, channel);
  if (is_new(id)) {
    dialogue(channel).step = Step::kNewUserId;
    say(host, channel,
        "\rChoose a User-ID (3 to 29 letters, digits and blanks): ");
    return;
  }
  std::string address = connections_.address_of(channel);
  // Asked before the password prompt, so a throttled caller is told to wait without typing a
  // password. Such a refusal adds nothing to the failure count of the connection.
  auto wait =
      throttle_.wait_before_attempt(address, id, host.clock().steady_now());
  if (wait.count() > 0) {
    spdlog::warn("refused logon: {} from {}: throttled after failures",
                 core::log_safe(id), address);
    say(host, channel,
        "\rToo many failed logons. Please wait " +
            std::to_string(wait.count()) + " seconds and try again.\r");
    return ask_user_id(host, channel);
  }
  Dialogue& d = dialogue(channel);
  d.user_id = std::string(id);
  d.step = Step::kPassword;
  ask_password(host, channel, kPasswordPrompt);
}

void LogonMenu::take_password(core::Host& host, int channel,
                              std::string_view password) {
  // Comes before any branch, so echo is back on whether the id is unknown, the password is wrong
  // or the check goes to the worker.
  connections_.set_echo(channel, true);
  std::optional<core::Account> account =
      accounts_.find(dialogue(channel).user_id);
  // An unknown id takes the same path as a wrong password, so it too uses up one of the
  // connection's attempts.
  if (!account) {
    return fail_logon(host, channel, "wrong password or unknown User-ID");
  }
  if (worker_ == nullptr) {
    bool matches = password_matches(account->password_hash, password);
    return finish_logon(host, channel, std::move(*account), matches);
  }
  uint64_t job = await_job(channel);
  // A copy of the hash, because the local account is gone when the result arrives. The callback
  // captures it by value and compares it with the hash stored by then. It holds `this` and the
  // host by reference, so both must still exist when it runs.
  std::string checked_hash = account->password_hash;
  worker_->check(checked_hash, password,
                 [this, &host, channel, job, checked_hash](bool matches) {
                   if (take_result(channel, job)) {
                     finish_checked_logon(host, channel, checked_hash, matches);
                   }
                 });
}

void LogonMenu::finish_checked_logon(core::Host& host, int channel,
                                     const std::string& checked_hash,
                                     bool matches) {
  // The account as it is now: one removed, or whose password changed, while
  // the check ran is not logged on with the old password.
  std::optional<core::Account> now = accounts_.find(dialogue(channel).user_id);
  if (!now) {
    return fail_logon(host, channel, "wrong password or unknown User-ID");
  }
  // If the check ran against hash A and the store now holds B, the logon fails even though
  // `matches` is true. The fresh record is the one passed on, since complete_logon writes it back
  // and an older copy would undo changes made meanwhile.
  bool still_matches = matches && now->password_hash == checked_hash;
  finish_logon(host, channel, std::move(*now), still_matches);
}

void LogonMenu::finish_logon(core::Host& host, int channel,
                             core::Account account, bool matches) {
  if (!matches) {
    return fail_logon(host, channel, "wrong password or unknown User-ID");
  }
  std::string address = connections_.address_of(channel);
  // Recorded before the test for a second logon: the password was right, so being on elsewhere is
  // no failure. The caller goes back to the User-ID prompt with a full set of attempts.
  throttle_.record_success(address, account.user_id);
  dialogue(channel).failures = 0;
  if (host.channel_of(account.user_id) >= 0) {
    spdlog::warn("refused logon: {} from {}: already logged on",
                 account.user_id, address);
    say(host, channel,
        "\r" + account.user_id +
            " is already logged on. An account can be on only once at a "
            "time.\r");
    return ask_user_id(host, channel);
  }
  complete_logon(host, channel, std::move(account));
}

uint64_t LogonMenu::await_job(int channel) {
  // Incremented before use, so the first job is 1 and 0 stays free to mean none. The counter is
  // shared by the channels: if job 5 was forgotten and the channel now awaits 9, the result of 5
  // does not match.
  dialogue(channel).pending_job = ++last_job_;
  return last_job_;
}

bool LogonMenu::take_result(int channel, uint64_t job) {
  Dialogue& d = dialogue(channel);
  if (d.pending_job != job) return false;
  // The wait ends before the caller finishes the job, so the dialogue accepts lines again at
  // whatever step the result leads to.
  d.pending_job = 0;
  return true;
}

void LogonMenu::fail_logon(core::Host& host, int channel,
                           std::string_view reason) {
  Dialogue& d = dialogue(channel);
  std::string address = connections_.address_of(channel);
  // Failures are counted twice: in the throttle by address and id, which outlasts the connection,
  // and in d.failures for this connection alone.
  throttle_.record_failure(address, d.user_id, host.clock().steady_now());
  spdlog::warn("refused logon: {} from {}: {}", core::log_safe(d.user_id),
               address, reason);
  say(host, channel, "\rThat User-ID and password do not match.\r");
  // With 3 attempts, failures 1 and 2 lead back to the User-ID prompt and the third closes the
  // connection. The count covers different ids too. The step is set before closing, so lines that
  // still arrive are dropped.
  if (++d.failures >= options_.attempts) {
    d.step = Step::kLeaving;
    say(host, channel, "Too many failed logons. Goodbye.\r");
    if (core::Channel* ch = host.channel(channel); ch && ch->sink) {
      ch->sink->close();
    }
    return;
  }
  ask_user_id(host, channel);
}

void LogonMenu::complete_logon(core::Host& host, int channel,
                               core::Account account) {
  account.last_date = today(host);
  // A date that cannot be stored is only logged; it does not keep the user out.
  if (!accounts_.update(account)) {
    spdlog::warn("accounts file: the logon date of {} was not stored",
                 account.user_id);
  }
  say(host, channel, "\rWelcome, " + account.user_id + "!\r");
  if (!host.log_on(channel, account)) {
    spdlog::warn("refused logon: {} from {}: the host refused it",
                 account.user_id, connections_.address_of(channel));
    say(host, channel, "\rThe logon could not be completed.\r");
    return ask_user_id(host, channel);
  }
  spdlog::info("logon: {} on channel {} from {}", account.user_id, channel,
               connections_.address_of(channel));
  dialogue(channel).step = Step::kTopMenu;
  // The logon routines may have hung the user up or entered a module.
  core::Channel* ch = host.channel(channel);
  // The channel is looked up again after log_on for this reason. A user already inside a module
  // gets no menu now.
  if (ch != nullptr && ch->open && ch->user.module_state == 0) {
    take_choice(host, channel, "");
  }
}

// ---- Signing up --------------------------------------------------------

void LogonMenu::take_new_user_id(core::Host& host, int channel,
                                 std::string_view id) {
  if (id.empty()) return ask_user_id(host, channel);
  const char* refusal = nullptr;
  // The checks run from form to reserved names to the lookup, so the store is searched only for
  // well-formed ids. The step does not change on a refusal, and the next line is taken as another
  // try.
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
  if (refusal != nullptr) {
    say(host, channel,
        std::string(refusal) +
            "Choose a User-ID (or an empty line to go back): ");
    return;
  }
  Dialogue& d = dialogue(channel);
  // Holding the id here does not reserve it; add() in finish_sign_up settles who gets it.
  d.user_id = std::string(id);
  d.step = Step::kNewPassword;
  ask_password(host, channel,
               "\rChoose a password (" + password_lengths() + " characters): ");
}

void LogonMenu::take_new_password(core::Host& host, int channel,
                                  std::string_view password) {
  // The step stays kNewPassword and echo stays off, so the next line is taken as another first
  // password.
  if (!valid_password(password)) {
    say(host, channel,
        "\rA password has " + password_lengths() +
            " characters.\rChoose a password: ");
    return;
  }
  Dialogue& d = dialogue(channel);
  d.first_password = std::string(password);
  d.step = Step::kNewPasswordAgain;
  say(host, channel, "\rType the password again: ");
}

void LogonMenu::take_password_again(core::Host& host, int channel,
                                    std::string_view password) {
  Dialogue& d = dialogue(channel);
  // Compared before the wipe, which empties the stored copy. From here on only the caller's
  // `password` is used.
  bool same = password == d.first_password;
  wipe(d.first_password);
  if (!same) {
    // Echo is left off because a password is asked for again; it is resumed only once the two
    // agree.
    d.step = Step::kNewPassword;
    say(host, channel,
        "\rThe two passwords differ.\rChoose a password (" +
            password_lengths() + " characters): ");
    return;
  }
  connections_.set_echo(channel, true);
  create_account(host, channel, password);
}

void LogonMenu::create_account(core::Host& host, int channel,
                               std::string_view password) {
  if (worker_ == nullptr) {
    return finish_sign_up(host, channel, hash_password(password));
  }
  // While the job is awaited on_line drops the channel's lines, so d.user_id is still the chosen
  // id when finish_sign_up reads it.
  uint64_t job = await_job(channel);
  worker_->hash(password,
                [this, &host, channel, job](std::optional<std::string> hash) {
                  if (take_result(channel, job)) {
                    finish_sign_up(host, channel, std::move(hash));
                  }
                });
}

void LogonMenu::finish_sign_up(core::Host& host, int channel,
                               std::optional<std::string> hash) {
  Dialogue& d = dialogue(channel);
  // An empty result means that hashing failed. No account is added, and the caller is back at the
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
  account.last_date = account.created_date;
  // Two callers may both have found the same id free; the first add wins and the second is sent
  // back to choose another. The password typed is not kept, so it is asked for again.
  if (!accounts_.add(account)) {
    d.step = Step::kNewUserId;
    say(host, channel,
        "\rThat User-ID is taken. Please choose another.\rChoose a User-ID: ");
    return;
  }
  spdlog::info("sign-up: new account {} from {}", account.user_id,
               connections_.address_of(channel));
  // A new user is logged on directly, without typing the password a third time. The throttle is
  // not told of a success here.
  complete_logon(host, channel, std::move(account));
}

}  // namespace quillmere::accounts
