// The sysop's menu at the top menu (sysop accounts only): who is on,
// logging a user off, a line to everyone, and the account editor. Every
// change is logged with the sysop's id; a generated password is shown to
// the sysop once and never logged.
#include <fmt/format.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <charconv>

#include "host/accounts/account_file.h"
#include "host/accounts/dialogue_text.h"
#include "host/accounts/host_dialogue.h"
#include "host/accounts/password.h"
#include "host/core/clock.h"
#include "host/core/console.h"

namespace quillmere::accounts {
namespace {

// Runs the sysop's menu and the account editor as steps of the dialogue: sysop_line() checks the
// caller's rights, then passes the line to the handler of the current step. Prompts are put by
// sysop_ask(), which sets the step that will receive the answer. The editor remembers just the
// user id in the dialogue's `editing` field and reads the account afresh through edited() for each
// action. Most changes are saved by store_edit(), which shows the account again; a password reset
// waits for a hashing job first.
constexpr std::string_view kSysopPrompt = "Sysop: ";
constexpr std::string_view kEditPrompt = "Edit: ";

constexpr std::string_view kSysopMenuText =
    "\rSysop menu\r\r"
    "   W  Who is on\r"
    "   K  Log a user off\r"
    "   B  Send everyone a line\r"
    "   A  Edit an account\r"
    "   Q  Back to the top menu\r\r";

constexpr std::string_view kEditMenuText =
    "   Y  Make sysop, or take sysop away\r"
    "   K  Set the keys\r"
    "   P  Set the posting restriction\r"
    "   R  Reset the password\r"
    "   D  Delete the account\r"
    "   Q  Back to the sysop menu\r\r";

std::string date_text(uint16_t packed) {
  // Zero stands for no date and is not unpacked.
  if (packed == 0) return "-";
  core::LocalTime t = core::unpack_dos(packed, 0);
  return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::string logon_text(const core::Account& account) {
  // Zero means no logon is recorded. Other values are seconds since the system clock's epoch,
  // shown in local time.
  if (account.last_logon_time == 0) return "-";
  core::LocalTime t = core::to_local(std::chrono::system_clock::time_point(
      std::chrono::seconds(account.last_logon_time)));
  return fmt::format(
      "{:04}-{:02}-{:02} {:02}:{:02}{}", t.year, t.month, t.day, t.hour,
      t.minute, account.last_front.empty() ? "" : " by " + account.last_front);
}

// Key names of a line, separated by blanks or commas; false when one holds
// other than letters, digits, _ and -.
bool parse_keys(std::string_view line, std::vector<std::string>& keys) {
  keys.clear();
  std::string key;
  // Ends the key collected so far. Empty ones are skipped, so "mail, files" gives two keys: the
  // comma stores "mail", the blank after it finds nothing, and the call after the loop stores
  // "files". The clear() is needed because a moved-from string has no defined content.
  auto flush = [&] {
    if (!key.empty()) keys.push_back(std::move(key));
    key.clear();
  };
  for (char c : line) {
    if (c == ' ' || c == ',') {
      flush();
      continue;
    }
    bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                (c >= '0' && c <= '9') || c == '_' || c == '-';
    // Keys found before the bad character stay in `keys`, so a caller must not use the list after
    // false.
    if (!fits) return false;
    key += c;
  }
  flush();
  return true;
}

}  // namespace

// The rights are checked for every line, not just on entering the menu, and the handlers below
// rely on that. Each of them gets its line trimmed, so an answer of blanks counts as empty.
void HostDialogue::sysop_line(core::Host& host, int channel, Step step,
                              std::string_view line) {
  // An account that lost its sysop flag meanwhile is back at the top menu.
  if (!is_sysop(host, channel)) {
    dialogue(channel).step = Step::kTopMenu;
    return take_choice(host, channel, "");
  }
  switch (step) {
    case Step::kSysopMenu:
      return take_sysop_choice(host, channel, trimmed(line));
    case Step::kSysopKick:
      return kick_user(host, channel, trimmed(line));
    case Step::kSysopBroadcast:
      return broadcast(host, channel, trimmed(line));
    case Step::kSysopFind:
      return find_account(host, channel, trimmed(line));
    case Step::kSysopAccount:
      return take_edit_choice(host, channel, trimmed(line));
    case Step::kSysopKeys:
      return set_keys(host, channel, trimmed(line));
    case Step::kSysopRestriction:
      return set_restriction(host, channel, trimmed(line));
    case Step::kSysopDelete:
      return delete_account(host, channel, trimmed(line));
    default:
      return;
  }
}

void HostDialogue::show_sysop_menu(core::Host& host, int channel) {
  dialogue(channel).step = Step::kSysopMenu;
  say(host, channel, std::string(kSysopMenuText) + std::string(kSysopPrompt));
}

// The step decides which handler gets the next line, so it has to match the question in `prompt`.
void HostDialogue::sysop_ask(core::Host& host, int channel, Step step,
                             std::string_view prompt) {
  dialogue(channel).step = step;
  say(host, channel, prompt);
}

void HostDialogue::take_sysop_choice(core::Host& host, int channel,
                                     std::string_view word) {
  if (word.empty()) return show_sysop_menu(host, channel);
  if (is_letter(word, 'W')) {
    // The step stays at the sysop menu, which is why the list is given this menu's prompt to end
    // with.
    return show_who(host, channel, kSysopPrompt);
  }
  if (is_letter(word, 'K')) {
    return sysop_ask(host, channel, Step::kSysopKick,
                     "\rUser-ID to log off (empty: back): ");
  }
  if (is_letter(word, 'B')) {
    return sysop_ask(host, channel, Step::kSysopBroadcast,
                     "\rThe line to send everyone (empty: back): ");
  }
  if (is_letter(word, 'A')) {
    return sysop_ask(host, channel, Step::kSysopFind,
                     "\rUser-ID of the account (empty: back): ");
  }
  if (is_letter(word, 'Q')) {
    // The step is changed first, so take_choice() runs with the dialogue already at the top menu.
    dialogue(channel).step = Step::kTopMenu;
    return take_choice(host, channel, "");
  }
  say(host, channel,
      "\rThere is no such choice: type W, K, B, A or Q.\r" +
          std::string(kSysopPrompt));
}

void HostDialogue::kick_user(core::Host& host, int channel,
                             std::string_view id) {
  if (id.empty()) return show_sysop_menu(host, channel);
  std::string sysop = user_of(host, channel);
  int target = host.channel_of(id);
  // A negative channel number means that nobody with this id is on.
  if (target < 0) {
    say(host, channel, "\r" + core::log_safe(id) + " is not on.\r");
    return show_sysop_menu(host, channel);
  }
  if (target == channel) {
    say(host, channel,
        "\rYou cannot log yourself off here: G at the top menu does.\r");
    return show_sysop_menu(host, channel);
  }
  // Read before the log-off, because afterwards the channel may no longer belong to this user. It
  // also gives the messages the id as the session has it rather than as it was typed.
  std::string user = user_of(host, target);
  if (!connections_.log_off(target,
                            "\rYou have been logged off by the sysop.\r",
                            "logged off by the sysop " + sysop)) {
    say(host, channel, "\r" + user + " could not be logged off.\r");
    return show_sysop_menu(host, channel);
  }
  spdlog::info("sysop {}: logged {} off", sysop, user);
  say(host, channel, "\r" + user + " was logged off.\r");
  show_sysop_menu(host, channel);
}

void HostDialogue::broadcast(core::Host& host, int channel,
                             std::string_view text) {
  if (text.empty()) return show_sysop_menu(host, channel);
  std::string sysop = user_of(host, channel);
  std::string note = "\r*** " + sysop + ": " + std::string(text) + "\r";
  int sent = 0;
  for (int n = 0; n < host.channel_count(); ++n) {
    const core::Channel* ch = host.channel(n);
    // Passes over the sender, unused channels, and callers who are connected but have not logged
    // on yet. The count reported to the sysop therefore covers only those a note was sent to.
    if (n == channel || ch == nullptr || !ch->open || !ch->logged_on) continue;
    connections_.send_note(n, note);
    ++sent;
  }
  spdlog::info("sysop {}: sent a line to {} users", sysop, sent);
  say(host, channel, fmt::format("\rSent to {} users.\r", sent));
  show_sysop_menu(host, channel);
}

// ---- The account editor -----------------------------------------------

void HostDialogue::find_account(core::Host& host, int channel,
                                std::string_view id) {
  if (id.empty()) return show_sysop_menu(host, channel);
  std::optional<core::Account> account = accounts_.find(id);
  if (!account) {
    say(host, channel, "\rThere is no account " + core::log_safe(id) + ".\r");
    return show_sysop_menu(host, channel);
  }
  // Holds the id as the account spells it, not as typed. It must be set before show_account(),
  // which finds the account through it.
  dialogue(channel).editing = account->user_id;
  show_account(host, channel);
}

// When the account has gone, the message and the sysop menu have already been sent by the time
// this returns. A caller then has to return at once, or it would write over the step that was just
// set.
std::optional<core::Account> HostDialogue::edited(core::Host& host,
                                                  int channel) {
  std::optional<core::Account> account =
      accounts_.find(dialogue(channel).editing);
  if (!account) {
    say(host, channel,
        "\rThe account " + dialogue(channel).editing + " is gone.\r");
    show_sysop_menu(host, channel);
  }
  return account;
}

void HostDialogue::show_account(core::Host& host, int channel) {
  std::optional<core::Account> account = edited(host, channel);
  if (!account) return;
  // Set only after the account was found; earlier, it would be replaced by the menu step that
  // edited() sets for a missing one.
  dialogue(channel).step = Step::kSysopAccount;
  std::string text = fmt::format(
      "\rUser-ID              {}\r"
      "Sysop                {}\r"
      "Keys                 {}\r"
      "Posting restriction  {}\r"
      "Made                 {}\r"
      "Calls                {}, the last {}\r"
      "Terminal             {}\r",
      account->user_id, (account->flags & core::kAccountSysop) ? "yes" : "no",
      account->keys.empty() ? "-" : join_keys(account->keys),
      account->gate_word, date_text(account->created_date), account->calls,
      logon_text(*account), core::describe(account->terminal));
  if (host.channel_of(account->user_id) >= 0) {
    text += "On now: changes take effect at the next logon.\r";
  }
  say(host, channel,
      text + "\r" + std::string(kEditMenuText) + std::string(kEditPrompt));
}

void HostDialogue::take_edit_choice(core::Host& host, int channel,
                                    std::string_view word) {
  // Looked up before the choice is even read, so if the account was deleted meanwhile, any answer,
  // Q included, leads back to the sysop menu.
  std::optional<core::Account> account = edited(host, channel);
  if (!account) return;
  if (word.empty()) return show_account(host, channel);
  if (is_letter(word, 'Y')) return toggle_sysop(host, channel, *account);
  if (is_letter(word, 'K')) {
    return sysop_ask(host, channel, Step::kSysopKeys,
                     "\rKeys, separated by blanks (a lone - for none; empty: "
                     "back): ");
  }
  if (is_letter(word, 'P')) {
    return sysop_ask(host, channel, Step::kSysopRestriction,
                     "\rPosting restriction, 0 to 65535 (empty: back): ");
  }
  if (is_letter(word, 'R')) return reset_password(host, channel);
  if (is_letter(word, 'D')) {
    // Both ids are folded, so a difference in letter case does not hide that this is the sysop's
    // own account. The check stands here, ahead of the question, and delete_account() does not
    // repeat it.
    if (core::fold_case(account->user_id) ==
        core::fold_case(user_of(host, channel))) {
      say(host, channel, "\rYou cannot delete your own account here.\r");
      return show_account(host, channel);
    }
    return sysop_ask(host, channel, Step::kSysopDelete,
                     "\rDelete " + account->user_id +
                         " and what the boards keep of it? Type YES: ");
  }
  if (is_letter(word, 'Q')) return show_sysop_menu(host, channel);
  say(host, channel,
      "\rThere is no such choice: type Y, K, P, R, D or Q.\r" +
          std::string(kEditPrompt));
}

// `change` is worded to fit both log lines, as in "made sysop of" followed by the id. The account
// is shown from the store afterwards, so after a failed update the sysop sees the old values
// again.
void HostDialogue::store_edit(core::Host& host, int channel,
                              const core::Account& account,
                              std::string_view change) {
  std::string sysop = user_of(host, channel);
  if (!accounts_.update(account)) {
    spdlog::error("sysop {}: {} of {} could not be stored", sysop, change,
                  account.user_id);
    say(host, channel, "\rThe change could not be stored; nothing changed.\r");
  } else {
    spdlog::info("sysop {}: {} of {}", sysop, change, account.user_id);
  }
  show_account(host, channel);
}

void HostDialogue::toggle_sysop(core::Host& host, int channel,
                                core::Account account) {
  bool was_sysop = (account.flags & core::kAccountSysop) != 0;
  // Only taking the flag away from oneself is refused, which keeps a sysop from locking himself
  // out of this menu by mistake.
  if (was_sysop && core::fold_case(account.user_id) ==
                       core::fold_case(user_of(host, channel))) {
    say(host, channel, "\rYou cannot take away your own sysop rights here.\r");
    return show_account(host, channel);
  }
  // Flips this one bit and leaves the other flags as they are.
  account.flags ^= core::kAccountSysop;
  store_edit(host, channel, account,
             was_sysop ? "took sysop away" : "made sysop");
}

void HostDialogue::set_keys(core::Host& host, int channel,
                            std::string_view line) {
  if (line.empty()) return show_account(host, channel);
  std::vector<std::string> keys;
  // The lone "-" has to be caught before parsing: parse_keys() accepts that character and would
  // make a key named "-". With the parsing skipped, `keys` stays empty and the account ends up
  // with none.
  if (line != "-" && !parse_keys(line, keys)) {
    return say(host, channel,
               "\rA key name holds only letters, digits, _ and -.\rKeys: ");
  }
  // Fetched only after the line has proved usable, so a mistyped line costs no lookup and the step
  // stays for another try.
  std::optional<core::Account> account = edited(host, channel);
  if (!account) return;
  account->keys = keys;
  store_edit(host, channel, *account,
             "set the keys to " + (keys.empty() ? "none" : join_keys(keys)));
}

void HostDialogue::set_restriction(core::Host& host, int channel,
                                   std::string_view line) {
  if (line.empty()) return show_account(host, channel);
  unsigned value = 0;
  auto [end, error] =
      std::from_chars(line.data(), line.data() + line.size(), value);
  // The whole line must be the number. "12x" stops early at the x, "-1" is no unsigned number, and
  // 70000 parses but is above the limit. The limit is the largest uint16_t, so the cast below
  // loses nothing.
  if (error != std::errc() || end != line.data() + line.size() ||
      value > 65535) {
    return say(host, channel,
               "\rA posting restriction is a number from 0 to 65535.\r"
               "Posting restriction: ");
  }
  std::optional<core::Account> account = edited(host, channel);
  if (!account) return;
  account->gate_word = static_cast<uint16_t>(value);
  store_edit(host, channel, *account,
             "set the posting restriction to " + std::to_string(value));
}

void HostDialogue::reset_password(core::Host& host, int channel) {
  // Copied, because the callback may run after the sysop has moved on to another account and
  // `editing` has changed.
  std::string user_id = dialogue(channel).editing;
  std::string password = generate_password();
  uint64_t job = await_job(channel);
  LogonGuard::Ticket ticket =
      guard_.hash(connections_.address_of(channel), password,
                  [this, &host, channel, job, user_id,
                   password](std::optional<std::string> hash) mutable {
                    if (take_result(channel, job)) {
                      finish_reset(host, channel, std::move(user_id),
                                   std::move(password), std::move(hash));
                    }
                  });
  // If the callback already ran inside hash(), this job is no longer pending and its ticket is not
  // kept.
  if (dialogue(channel).pending_job == job) dialogue(channel).ticket = ticket;
}

void HostDialogue::finish_reset(core::Host& host, int channel,
                                std::string user_id, std::string password,
                                std::optional<std::string> hash) {
  // Looked up by the id captured at the start, after the hashing, so edits made in between are
  // kept and a deleted account is noticed.
  std::optional<core::Account> account = accounts_.find(user_id);
  std::string sysop = user_of(host, channel);
  if (!hash || !account) {
    spdlog::error("sysop {}: the password of {} could not be reset", sysop,
                  user_id);
    say(host, channel, "\rThe password could not be reset; nothing changed.\r");
    // With the account gone there is no page to return to, so the sysop menu is shown instead.
    return account ? show_account(host, channel)
                   : show_sysop_menu(host, channel);
  }
  account->password_hash = std::move(*hash);
  // The password is shown only after this has succeeded; otherwise the sysop would pass on one
  // that does not work.
  if (!accounts_.update(*account)) {
    spdlog::error("sysop {}: the new password of {} could not be stored", sysop,
                  user_id);
    say(host, channel, "\rThe password could not be reset; nothing changed.\r");
    return show_account(host, channel);
  }
  spdlog::info("sysop {}: reset the password of {}", sysop, user_id);
  say(host, channel,
      "\rThe new password of " + account->user_id + " is " + password +
          "\rIt is shown only this once: pass it on now.\r");
  // A plain clear of a string that is about to go out of scope may be dropped by the optimiser;
  // sodium_memzero is made not to be.
  sodium_memzero(password.data(), password.size());
  show_account(host, channel);
}

void HostDialogue::delete_account(core::Host& host, int channel,
                                  std::string_view line) {
  std::optional<core::Account> account = edited(host, channel);
  if (!account) return;
  // Only the exact word in capitals deletes; "yes" or an empty line counts as no.
  if (line != "YES") {
    say(host, channel, "\rNot deleted.\r");
    return show_account(host, channel);
  }
  std::string sysop = user_of(host, channel);
  int target = host.channel_of(account->user_id);
  // The user is logged off before the account goes, so that no session is left running without
  // one. If the log-off fails, the deletion still goes ahead.
  if (target >= 0 &&
      connections_.log_off(target,
                           "\rYour account has been deleted by the sysop.\r",
                           "account deleted by the sysop " + sysop)) {
    spdlog::info("sysop {}: logged {} off: the account is being deleted", sysop,
                 account->user_id);
  }
  // On failure the method returns before host.delete_account(), so an account that still exists
  // keeps its data on the boards.
  if (!accounts_.remove(account->user_id)) {
    spdlog::error("sysop {}: the account {} could not be deleted", sysop,
                  account->user_id);
    say(host, channel, "\rThe account could not be deleted.\r");
    return show_sysop_menu(host, channel);
  }
  // Comes last, once the account itself is gone. `account` is a local copy, so its id can still be
  // used here and in the messages.
  host.delete_account(account->user_id);
  spdlog::info("sysop {}: deleted the account {}", sysop, account->user_id);
  say(host, channel, "\r" + account->user_id + " was deleted.\r");
  show_sysop_menu(host, channel);
}

}  // namespace quillmere::accounts
