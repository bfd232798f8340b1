// The host's top menu: the modules by number, who is online, the last
// callers, the caller's terminal settings (settings_menu.cc), goodbye.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstring>

#include "host/accounts/dialogue_text.h"
#include "host/accounts/host_dialogue.h"
#include "host/core/clock.h"
#include "host/core/host_menu.h"

namespace quillmere::accounts {
namespace {

// A title may fill its array to the last byte with no closing NUL, so the length is bounded by the
// array's size instead of trusting a terminator.
std::string title_of(const host::ModuleRecord& record) {
  return std::string(record.title,
                     ::strnlen(record.title, sizeof record.title));
}

// Modules are numbered from 1 and each number up to module_count() must have a record, since the
// pointer is dereferenced without a test. The Sysop line shows only when `sysop` is set, matching
// the test take_choice makes before it accepts S.
std::string menu_text(core::Host& host, const std::string& system_name,
                      bool sysop) {
  std::string text = "\r" + system_name + " top menu\r\r";
  for (int m = 1; m <= host.module_count(); ++m) {
    text += fmt::format("  {:>2}  {}\r", m, title_of(*host.module(m)));
  }
  text +=
      "   W  Who is online\r   L  Last callers\r   T  Terminal and "
      "password\r";
  if (sysop) text += "   S  Sysop\r";
  text += "   G  Goodbye\r\r";
  text += kSelectPrompt;
  return text;
}

// Where the user at `ch` is, for the who-is-online list.
std::string whereabouts(core::Host& host, const core::Channel& ch) {
  // A module_state that yields no module record counts as being at the top menu.
  if (host::ModuleRecord* record = host.module(ch.user.module_state)) {
    return title_of(*record);
  }
  return "top menu";
}

// "2026-03-14 10:05", local time.
std::string when(int64_t seconds) {
  // The zero padding keeps a four-digit year's result at 16 characters, the width of the When
  // column in show_last_callers.
  core::LocalTime t = core::to_local(
      std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day,
                     t.hour, t.minute);
}

}  // namespace

// The tests run in order, so the menu letters win over anything chosen_module might match. An S
// from a caller who is no sysop falls through to the later tests and, if no module matches, gets
// the same refusal as any unknown word. An empty line draws the menu again.
void HostDialogue::take_choice(core::Host& host, int channel,
                               std::string_view line) {
  std::string_view word = first_word(line);
  if (word.empty()) {
    say(host, channel,
        menu_text(host, options_.system_name, is_sysop(host, channel)));
  } else if (is_letter(word, 'W')) {
    show_who(host, channel);
  } else if (is_letter(word, 'L')) {
    show_last_callers(host, channel);
  } else if (is_letter(word, 'S') && is_sysop(host, channel)) {
    show_sysop_menu(host, channel);
  } else if (is_letter(word, 'T')) {
    show_settings(host, channel);
  } else if (is_letter(word, 'G')) {
    say_goodbye(host, channel);
  } else if (auto module = core::chosen_module(host, line)) {
    // The module gets the whole line, not just the first word, so words typed after the choice go
    // along with it.
    host.enter_module(channel, *module, line);
  } else {
    say(host, channel,
        "\rThere is no such choice: type a number from the menu, W, L, T "
        "or G.\r\r" +
            std::string(kSelectPrompt));
  }
}

// The list ends with the prompt passed in, so it can be shown from a place that asks a different
// question.
void HostDialogue::show_who(core::Host& host, int channel,
                            std::string_view prompt) {
  std::string text =
      fmt::format("\r{:>7}  {:<29}  {}\r", "Channel", "User-ID", "Where");
  for (int n = 0; n < host.channel_count(); ++n) {
    const core::Channel* ch = host.channel(n);
    // An open channel whose user has not logged on yet is left out.
    if (!ch->open || !ch->logged_on) continue;
    text += fmt::format("{:>7}  {:<29}  {}\r", n, ch->account.user_id,
                        whereabouts(host, *ch));
  }
  text += "\r" + std::string(prompt);
  say(host, channel, text);
}

// A null channel or one not logged on gives false before the account flags are looked at.
bool HostDialogue::is_sysop(core::Host& host, int channel) {
  const core::Channel* ch = host.channel(channel);
  return ch != nullptr && ch->logged_on &&
         (ch->account.flags & core::kAccountSysop) != 0;
}

// Rows keep the order in which accounts_ returns the callers. The widths here pad short values but
// do not cut long ones, which push the rest of their row to the right.
void HostDialogue::show_last_callers(core::Host& host, int channel) {
  std::string text =
      fmt::format("\r{:<29}  {:<16}  {}\r", "User-ID", "When", "Front");
  for (const core::Caller& caller : accounts_.last_callers()) {
    text += fmt::format("{:<29}  {:<16}  {}\r", caller.user_id,
                        when(caller.time), caller.front);
  }
  text += "\r" + std::string(kSelectPrompt);
  say(host, channel, text);
}

void HostDialogue::say_goodbye(core::Host& host, int channel) {
  core::Channel* ch = host.channel(channel);
  if (ch == nullptr) return;
  // The step changes before the text is sent and the sink closed, so anything those calls set off
  // finds the dialogue already leaving.
  dialogue(channel).step = Step::kLeaving;
  say(host, channel,
      "\rGoodbye, " + std::string(ch->account.user_id) + ". Call again!\r");
  // The connection closes once the goodbye is written and then reports the
  // hang-up, which logs the logoff.
  if (ch->sink != nullptr) ch->sink->close();
}

}  // namespace quillmere::accounts
