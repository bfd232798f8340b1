// Host operations and data about channels, users and accounts.
//
// A channel is one connection slot, numbered 0 to channel_count() - 1. The
// current channel is the one whose event the host is delivering; during a
// timer routine there is none (current_channel() is -1).
//
// References returned here point into the host's per-channel state: they
// stay valid while the channel exists, but a module keeps none of them
// between two calls from the host.
#ifndef QUILLMERE_MODULE_HOST_USERS_H_
#define QUILLMERE_MODULE_HOST_USERS_H_

#include <cstddef>
#include <cstdint>

namespace host {

// The host's record of the user on a channel.
//
// OFFSET  SIZE  FIELD
//      0     2  channel         channel number of the user
//      2     2  module_state    number of the module the user is in; 0 at the
//                               host's own menus
//      4     2  sub_state       the module's dialogue state for the user
//      6     2  reserved
//      8     4  flags           kUser* bits below
//     12     6  reserved
//     18     2  user_gate_word  per-account posting restriction, 0 = none
//     20     4  reserved
// Integers are in the machine's (little-endian) order.
struct HostUser {
  int16_t channel;
  int16_t module_state;
  int16_t sub_state;
  int16_t reserved_6;
  uint32_t flags;
  uint8_t reserved_12[6];
  uint16_t user_gate_word;
  uint8_t reserved_20[4];
};
static_assert(sizeof(HostUser) == 24);
static_assert(offsetof(HostUser, module_state) == 2);
static_assert(offsetof(HostUser, sub_state) == 4);
static_assert(offsetof(HostUser, flags) == 8);
static_assert(offsetof(HostUser, user_gate_word) == 18);

// Bits of HostUser::flags.
inline constexpr uint32_t kUserRedisplay = 0x0002;   // show the prompt again
inline constexpr uint32_t kUserLeaving = 0x0010;     // leaving the system
inline constexpr uint32_t kUserSysop = 0x0040;       // privileged user
inline constexpr uint32_t kUserMenuReturn = 0x0800;  // menu-return marker

// The host's view of an account, user id first.
//
// OFFSET  SIZE  FIELD
//      0    30  user_id   NUL-terminated, 3 to 29 characters; empty when the
//                         channel has nobody logged on
//     30     2  reserved
//     32     4  flags     0x40 = sysop
struct AccountView {
  char user_id[30];
  uint16_t reserved_30;
  uint32_t flags;
};
static_assert(sizeof(AccountView) == 36);
static_assert(offsetof(AccountView, flags) == 32);

// The account found by find_account, user id at byte 16.
//
// OFFSET  SIZE  FIELD
//      0     4  flags         0x40 = sysop
//      4     2  created_date  packed date the account was made
//      6     2  last_date     packed date of its last logon
//      8     8  reserved
//     16    30  user_id       NUL-terminated
//     46     2  reserved
struct FoundAccount {
  uint32_t flags;
  uint16_t created_date;
  uint16_t last_date;
  uint8_t reserved_8[8];
  char user_id[30];
  uint8_t reserved_46[2];
};
static_assert(sizeof(FoundAccount) == 48);
static_assert(offsetof(FoundAccount, user_id) == 16);

// The current channel number; -1 while a timer routine runs. Writable: a
// module may set it to -1 for work that belongs to no channel.
int16_t& current_channel();

// The current channel's user. While no channel is current this is a
// scratch record that nothing else reads.
HostUser& current_user();

// The account logged on at the current channel.
const AccountView& current_account();

// The account logged on at `channel`; its user_id is empty when nobody is
// logged on there or the number is not a channel.
const AccountView& account_of(int channel);

// Nonzero when a user whose id equals `user_id` (same_text) is logged on and
// inside module `module_number`. Then other_channel(), other_user() and
// other_user_id() describe that user until the next call.
int user_in_module(const char* user_id, int module_number);
int other_channel();
HostUser& other_user();
const char* other_user_id();

// The number of channel slots; channels are 0 to channel_count() - 1.
int channel_count();

// Looks an account up by a full user id or an unambiguous prefix, ignoring
// case. 0 when found (the account is then in found_account()); nonzero
// when not, after telling the current user what was missing or ambiguous in
// the prepared output.
int find_account(const char* text);
const FoundAccount& found_account();

// Nonzero when an account whose user id equals `user_id` ignoring case
// exists (a whole id: no prefix, no blanks trimmed). Tells the user
// nothing and changes no other host datum.
int account_exists(const char* user_id);

// The system-wide posting restriction a sysop can set; 0 = none.
uint16_t host_gate_word();

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_USERS_H_
