// The sysop account of a new installation: user id "Sysop" (the default
// Director of every new sub-board) with the sysop flag, made at the first
// start, when the accounts file holds no account yet.
//
// Its password is, in this order: the environment variable
// QUILLMERE_SYSOP_PASSWORD, the setting sysop_password, or a generated one
// that the caller shows once on the console. It is never logged.
#ifndef QUILLMERE_HOST_ACCOUNTS_SYSOP_ACCOUNT_H_
#define QUILLMERE_HOST_ACCOUNTS_SYSOP_ACCOUNT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/account_store.h"

namespace quillmere::accounts {

inline constexpr const char* kSysopUserId = "Sysop";
inline constexpr const char* kSysopPasswordVariable =
    "QUILLMERE_SYSOP_PASSWORD";

struct SysopAccountResult {
  bool created = false;
  // The generated password, to show once; empty when none was generated.
  std::string generated_password;
  // Why the account could not be made; empty on success.
  std::string error;
};

struct SysopAccountSource {
  // The environment variable's value, or null when it is not set.
  const char* environment_password = nullptr;
  std::string_view configured_password;  // the setting; may be empty
  uint16_t today = 0;                    // packed date
  std::vector<std::string> keys;         // the keys of new accounts
};

// Makes the sysop account when `store` holds no account; does nothing (and
// succeeds) otherwise. A given password that breaks the password rules is
// an error that names its source, never its text.
[[nodiscard]] SysopAccountResult ensure_sysop_account(
    core::AccountStore& store, const SysopAccountSource& source);

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_SYSOP_ACCOUNT_H_
