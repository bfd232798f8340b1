// Logons a front makes itself (SSH authenticates before the session, its
// passwords answered by the same LogonGuard): the greeting of a channel
// whose caller is already logged on or signing up.
#include "host/accounts/host_dialogue.h"

namespace quillmere::accounts {

void HostDialogue::greet_logged_on(core::Host& host, int channel,
                                   std::string_view user_id) {
  if (channel < 0) return;
  reset(dialogue(channel));
  say(host, channel, banner());
  std::optional<core::Account> account = accounts_.find(user_id);
  if (!account) {
    say(host, channel, "\rThe logon could not be completed.\r");
    return ask_user_id(host, channel);
  }
  finish_logon(host, channel, std::move(*account));
}

void HostDialogue::greet_sign_up(core::Host& host, int channel) {
  if (channel < 0) return;
  reset(dialogue(channel));
  say(host, channel, banner());
  take_user_id(host, channel, "NEW");
}

}  // namespace quillmere::accounts
