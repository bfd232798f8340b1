// The caller's own settings at the top menu (T): the character set, the
// screen's rows, colour, the editor, and a new password. Each change is
// stored with the account and applied to the session at once; a password
// is never shown, logged or kept once its step is over.
#include <fmt/format.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include "host/accounts/dialogue_text.h"
#include "host/accounts/host_dialogue.h"
#include "host/accounts/password.h"

namespace quillmere::accounts {
namespace {

// Runs the settings dialogue as a set of steps: show_settings() sets the menu step, and
// settings_line() hands each later line to the handler of the current step. A handler given
// unusable input asks again and leaves the step alone; otherwise it moves on or returns to
// show_settings(). Terminal changes all pass through change_settings(), which stores them before
// the session sees them. A new password takes three entries, and its checking and hashing are jobs
// of guard_ whose callbacks carry the dialogue on.
constexpr std::string_view kSettingsPrompt = "Settings: ";

std::string settings_text(const core::TerminalSettings& settings) {
  return fmt::format(
      "\rTerminal and password\r\r"
      "   C  Character set  {}\r"
      "   R  Screen rows    {}\r"
      "   A  ANSI colour    {}\r"
      "   E  Editor         {}\r"
      "   P  Change the password\r"
      "   Q  Back to the top menu\r\r{}",
      core::charset_text(settings.charset), core::rows_text(settings.rows),
      core::colour_text(settings.colour), core::editor_text(settings.editor),
      kSettingsPrompt);
}

}  // namespace

// Password lines are passed on untrimmed, because a blank at either end would count as part of the
// password. The rows and character set answers are trimmed here, the menu choice in its own
// handler. A step that is not listed ignores the line.
void HostDialogue::settings_line(core::Host& host, int channel, Step step,
                                 std::string_view line) {
  switch (step) {
    case Step::kSettings:
      return take_settings_choice(host, channel, line);
    case Step::kSettingsCharset:
      return take_charset(host, channel, trimmed(line));
    case Step::kSettingsRows:
      return take_rows(host, channel, trimmed(line));
    case Step::kOldPassword:
      return take_old_password(host, channel, line);
    case Step::kChangePassword:
      return take_changed_password(host, channel, line);
    case Step::kChangePasswordAgain:
      return take_changed_password_again(host, channel, line);
    default:
      return;
  }
}

void HostDialogue::show_settings(core::Host& host, int channel) {
  std::optional<core::Account> account = accounts_.find(user_of(host, channel));
  dialogue(channel).step = Step::kSettings;
  // When the account cannot be found the menu still appears, showing default settings.
  say(host, channel,
      settings_text(account ? account->terminal : core::TerminalSettings{}));
}

void HostDialogue::take_settings_choice(core::Host& host, int channel,
                                        std::string_view line) {
  std::string_view word = trimmed(line);
  Dialogue& d = dialogue(channel);
  // An empty line leaves the menu just as Q does. The step is changed before take_choice() is
  // called, so the dialogue already stands at the top menu when that method runs.
  if (word.empty() || is_letter(word, 'Q')) {
    d.step = Step::kTopMenu;
    return take_choice(host, channel, "");
  }
  if (is_letter(word, 'C')) {
    d.step = Step::kSettingsCharset;
    return say(host, channel,
               "\rCharacter set: A automatic, U UTF-8 or C CP437 (an empty "
               "line keeps it): ");
  }
  if (is_letter(word, 'R')) {
    d.step = Step::kSettingsRows;
    return say(host, channel,
               fmt::format("\rScreen rows: A automatic (the terminal's), 0 "
                           "for no pauses, or {} to {} (an empty line keeps "
                           "them): ",
                           core::kRowsLeast, core::kRowsMost));
  }
  // Colour has two states, so the choice flips it at once without a further question, and the step
  // stays at the menu. The editor choice below works the same way.
  if (is_letter(word, 'A')) {
    return change_settings(
        host, channel, [](core::TerminalSettings& s) { s.colour = !s.colour; });
  }
  if (is_letter(word, 'E')) {
    return change_settings(host, channel, [](core::TerminalSettings& s) {
      s.editor = s.editor == core::EditorSetting::kLine
                     ? core::EditorSetting::kFullScreen
                     : core::EditorSetting::kLine;
    });
  }
  if (is_letter(word, 'P')) {
    d.step = Step::kOldPassword;
    return ask_password(host, channel,
                        "\rYour present password (an empty line to go "
                        "back): ");
  }
  say(host, channel,
      "\rThere is no such choice: type C, R, A, E, P or Q.\r" +
          std::string(kSettingsPrompt));
}

void HostDialogue::take_charset(core::Host& host, int channel,
                                std::string_view line) {
  // show_settings() also sets the step back to the menu; without that the next line would again be
  // taken as a character set.
  if (line.empty()) return show_settings(host, channel);
  std::optional<core::CharsetSetting> chosen = core::parse_charset(line);
  // The single letters are looked at after parse_charset() and replace its answer, so a lone C
  // means CP437 whatever the parser makes of it.
  if (is_letter(line, 'A')) chosen = core::CharsetSetting::kAutomatic;
  if (is_letter(line, 'U')) chosen = core::CharsetSetting::kUtf8;
  if (is_letter(line, 'C')) chosen = core::CharsetSetting::kCp437;
  // The step is left as it is, so the next line is another try at the same question.
  if (!chosen) {
    return say(host, channel,
               "\rType A, U or C.\rCharacter set (an empty line keeps it): ");
  }
  change_settings(
      host, channel,
      [charset = *chosen](core::TerminalSettings& s) { s.charset = charset; });
}

void HostDialogue::take_rows(core::Host& host, int channel,
                             std::string_view line) {
  if (line.empty()) return show_settings(host, channel);
  // A is turned into the automatic value here; everything else, 0 included, is left to
  // parse_rows(), and no value from it means the question is put again.
  std::optional<int> rows =
      is_letter(line, 'A') ? core::kRowsAutomatic : core::parse_rows(line);
  if (!rows) {
    return say(host, channel,
               fmt::format("\rScreen rows are A, 0 or {} to {}.\rScreen rows "
                           "(an empty line keeps them): ",
                           core::kRowsLeast, core::kRowsMost));
  }
  change_settings(host, channel, [value = *rows](core::TerminalSettings& s) {
    s.rows = value;
  });
}

// The account is read again, so a change the sysop made meanwhile is kept.
void HostDialogue::change_settings(
    core::Host& host, int channel,
    const std::function<void(core::TerminalSettings&)>& change) {
  const std::string user_id = user_of(host, channel);
  std::optional<core::Account> account = accounts_.find(user_id);
  if (!account) {
    say(host, channel, "\rYour account could not be read; nothing changed.\r");
    return show_settings(host, channel);
  }
  // Only the copy in memory changes here. It counts once update() has succeeded.
  change(account->terminal);
  // On failure the method returns before apply_settings(), so the running session never takes on
  // settings that the account does not hold.
  if (!accounts_.update(*account)) {
    spdlog::error("accounts file: the settings of {} could not be stored",
                  user_id);
    say(host, channel, "\rThe change could not be stored; nothing changed.\r");
    return show_settings(host, channel);
  }
  spdlog::info("{} changed the terminal settings: {}", user_id,
               core::describe(account->terminal));
  apply_settings(host, channel, account->terminal);
  // Reads the account once more, so the menu shows what was stored rather than what was asked for.
  show_settings(host, channel);
}

void HostDialogue::apply_settings(core::Host& host, int channel,
                                  const core::TerminalSettings& settings) {
  // Without a channel only the editor flag is skipped; the connection is still given the settings.
  if (core::Channel* ch = host.channel(channel)) {
    ch->full_screen_editor = core::uses_full_screen_editor(settings);
  }
  connections_.apply_terminal_settings(channel, settings);
}

// ---- A new password ----------------------------------------------------

// The present password is checked as a logon's is, through the guard: a
// wrong one counts against the account and the address as a failed logon
// does, so a session left open is no way to guess it.
void HostDialogue::take_old_password(core::Host& host, int channel,
                                     std::string_view password) {
  // Echo comes back on before anything else, so neither the empty line nor any verdict leaves the
  // caller typing unseen.
  connections_.set_echo(channel, true);
  if (password.empty()) {
    say(host, channel, "\rYour password is unchanged.\r");
    return show_settings(host, channel);
  }
  uint64_t job = await_job(channel);
  LogonGuard::Ticket ticket =
      guard_.check(connections_.address_of(channel), user_of(host, channel),
                   password, [this, &host, channel, job](LogonOutcome outcome) {
                     // The job number ties the answer to this request: when take_result() does not
                     // accept it, the verdict is dropped and the dialogue stays where it is.
                     if (take_result(channel, job)) {
                       old_password_checked(host, channel, std::move(outcome));
                     }
                   });
  // The callback may already have run inside check() and moved the dialogue on. The ticket is
  // therefore kept only while this job is still the pending one, so that it is not stored over
  // that of a later job.
  if (dialogue(channel).pending_job == job) dialogue(channel).ticket = ticket;
}

void HostDialogue::old_password_checked(core::Host& host, int channel,
                                        LogonOutcome outcome) {
  switch (outcome.verdict) {
    case LogonVerdict::kAccepted:
      // The step is set before the prompt, so the next line arrives at take_changed_password().
      dialogue(channel).step = Step::kChangePassword;
      return ask_password(
          host, channel,
          "\rChoose a password (" + password_lengths() + " characters): ");
    case LogonVerdict::kThrottled:
      say(host, channel,
          "\rToo many failed logons. Please wait " +
              std::to_string(outcome.wait.count()) +
              " seconds and try again.\r");
      return show_settings(host, channel);
    case LogonVerdict::kBanned:
      // The one verdict that does not lead back to the settings menu: the caller is put off the
      // board.
      return kick(host, channel,
                  "\rToo many failed logons from your address. Please call "
                  "again later.\r",
                  "the address is banned");
    // A locked account gets the same answer as a wrong password, so the text does not tell the
    // caller which of the two it was.
    case LogonVerdict::kRefused:
    case LogonVerdict::kLocked:
      break;
  }
  say(host, channel,
      "\rThat is not your password. Your password is unchanged.\r");
  show_settings(host, channel);
}

void HostDialogue::take_changed_password(core::Host& host, int channel,
                                         std::string_view password) {
  hold_new_password(host, channel, password, Step::kChangePasswordAgain);
}

void HostDialogue::take_changed_password_again(core::Host& host, int channel,
                                               std::string_view password) {
  // On false nothing is hashed and this method adds no text of its own. The step passed along is
  // that of the first entry, not of the repeat.
  if (!same_new_password(host, channel, password, Step::kChangePassword)) {
    return;
  }
  connections_.set_echo(channel, true);
  uint64_t job = await_job(channel);
  LogonGuard::Ticket ticket =
      guard_.hash(connections_.address_of(channel), password,
                  [this, &host, channel, job](std::optional<std::string> hash) {
                    if (take_result(channel, job)) {
                      store_password(host, channel, std::move(hash));
                    }
                  });
  if (dialogue(channel).pending_job == job) dialogue(channel).ticket = ticket;
}

void HostDialogue::store_password(core::Host& host, int channel,
                                  std::optional<std::string> hash) {
  const std::string user_id = user_of(host, channel);
  // Looked up only now, after the hashing, so that changes made to the account in the meantime are
  // kept and just the hash is replaced.
  std::optional<core::Account> account = accounts_.find(user_id);
  bool stored = false;
  if (hash && account) {
    account->password_hash = std::move(*hash);
    stored = accounts_.update(*account);
  }
  // Three failures meet here: no hash, no account, or an update that was not stored. In each of
  // them the account keeps its old hash.
  if (!stored) {
    spdlog::error("the new password of {} could not be stored", user_id);
    say(host, channel,
        "\rYour new password could not be stored; the old one still "
        "holds.\r");
    return show_settings(host, channel);
  }
  spdlog::info("{} changed the password", user_id);
  say(host, channel, "\rYour password is changed.\r");
  show_settings(host, channel);
}

}  // namespace quillmere::accounts
