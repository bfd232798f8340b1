// The user ids nobody may sign up under: the names the board itself writes
// into messages and its table. "Sysop" is the default Director of every new
// sub-board, "Anonymous" the shown author of an anonymous posting, and
// "All users" the default addressee; an account under one of them would
// pass for the board's own name (a Director's rights, replies meant for
// everybody). The sysop's own account is made by the host, not by sign-up.
#ifndef QUILLMERE_HOST_ACCOUNTS_RESERVED_IDS_H_
#define QUILLMERE_HOST_ACCOUNTS_RESERVED_IDS_H_

#include <string_view>

namespace quillmere::accounts {

// Whether `user_id` is one of the reserved names, ignoring letter case and
// every blank (so "  ANONYMOUS ", "all users" and "AllUsers" all are).
bool is_reserved_user_id(std::string_view user_id);

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_RESERVED_IDS_H_
