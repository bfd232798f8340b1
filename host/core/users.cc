// Channels, users and accounts as a module sees them (module/host/users.h).
#include "module/host/users.h"

#include <cstring>
#include <string>

#include "host/core/host.h"
#include "module/host/output.h"
#include "module/host/text.h"

namespace host {

using quillmere::core::Channel;
using quillmere::core::Host;

namespace {

// Gives modules plain functions over the active Host: the current channel, its user and account, a
// second "other" channel, and account lookups. The functions keep their results in the Host, not
// in return values: user_in_module() sets the other channel that other_user() and other_user_id()
// then read, and find_account() fills the record that found_account() returns. Each such result
// lasts until the next successful call replaces it. Where a channel does not exist, a shared empty
// account or the Host's scratch user stands in, so references are still valid.
const AccountView& nobody() {
  static const AccountView empty{};
  return empty;
}

// The text a user typed as an id, without the blanks around it.
std::string trimmed(const char* text) {
  std::string id = text != nullptr ? text : "";
  std::size_t first = id.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  std::size_t last = id.find_last_not_of(' ');
  return id.substr(first, last - first + 1);
}

// The record is reset first so that nothing of an earlier account remains. The copy stops one byte
// short of the array, cutting a longer id and leaving the last byte as the reset set it.
void fill_found(const quillmere::core::Account& account) {
  FoundAccount& found = Host::active().found_account();
  found = FoundAccount{};
  found.flags = account.flags;
  found.created_date = account.created_date;
  found.last_date = account.last_date;
  std::size_t n = std::min(account.user_id.size(), sizeof found.user_id - 1);
  std::memcpy(found.user_id, account.user_id.data(), n);
}

void tell_current_user(const std::string& text) {
  Host::active().current().output.append(text);
}

// How many ids an ambiguous prefix lists before it only says "and more".
constexpr std::size_t kAmbiguousShown = 8;

// With nine matches, eight are listed and ", and more" follows.
void tell_ambiguous(const std::string& id,
                    const std::vector<quillmere::core::Account>& matches) {
  std::string text = "\r\"" + id + "\" could be more than one user id: ";
  for (std::size_t i = 0; i < matches.size() && i < kAmbiguousShown; ++i) {
    if (i > 0) text += ", ";
    text += matches[i].user_id;
  }
  if (matches.size() > kAmbiguousShown) text += ", and more";
  text += ".\r";
  tell_current_user(text);
}

}  // namespace

// Returns a reference, so assigning to it changes the Host's own channel number.
int16_t& current_channel() { return Host::active().current_channel_number(); }

HostUser& current_user() { return Host::active().current().user; }

const AccountView& current_account() {
  return Host::active().current().account;
}

const AccountView& account_of(int channel) {
  Channel* ch = Host::active().channel(channel);
  return ch != nullptr ? ch->account : nobody();
}

int user_in_module(const char* user_id, int module_number) {
  Host& host = Host::active();
  int channel = host.channel_of(user_id != nullptr ? user_id : "");
  // The negative channel must be ruled out first, as the next test dereferences the channel. On a
  // 0 result the other channel keeps its earlier value.
  if (channel < 0 || module_number == 0 ||
      host.channel(channel)->user.module_state != module_number) {
    return 0;
  }
  host.other_channel() = channel;
  return 1;
}

int other_channel() { return Host::active().other_channel(); }

HostUser& other_user() {
  Host& host = Host::active();
  Channel* ch = host.channel(host.other_channel());
  // Without a channel, a module's writes land in the scratch user and no real user is changed.
  return ch != nullptr ? ch->user : host.scratch_user();
}

const char* other_user_id() {
  return account_of(Host::active().other_channel()).user_id;
}

int channel_count() { return Host::active().channel_count(); }

// Returns 0 when an account was found and 1 when not, the reverse of user_in_module() and
// account_exists(). On failure the current user has already been told why, and the found record is
// untouched.
int find_account(const char* text) {
  Host& host = Host::active();
  std::string id = trimmed(text);
  if (id.empty()) {
    tell_current_user("\rNo user id was given.\r");
    return 1;
  }
  // An exact id wins over longer ids that begin with it, so "ann" is found even if "anna" exists.
  if (auto exact = host.accounts().find(id)) {
    fill_found(*exact);
    return 0;
  }
  // One more than is shown is asked for, so that tell_ambiguous() can tell eight matches from
  // more.
  auto matches = host.accounts().with_prefix(id, kAmbiguousShown + 1);
  if (matches.size() == 1) {
    fill_found(matches.front());
    return 0;
  }
  if (matches.empty()) {
    tell_current_user("\rThere is no user id beginning with \"" + id + "\".\r");
  } else {
    tell_ambiguous(id, matches);
  }
  return 1;
}

const FoundAccount& found_account() { return Host::active().found_account(); }

// Takes the id as it stands: no trimming, no prefix match and no message to the user.
int account_exists(const char* user_id) {
  if (user_id == nullptr || user_id[0] == '\0') return 0;
  return Host::active().accounts().find(user_id) ? 1 : 0;
}

uint16_t host_gate_word() { return Host::active().host_gate_word(); }

}  // namespace host
