// The sysop account of a new installation.
#include "host/accounts/sysop_account.h"

#include "host/accounts/password.h"

namespace quillmere::accounts {

// Creates the first account of an empty store and leaves a store with accounts alone. The password
// source is chosen first, then the password is hashed, and only then is the account filled in and
// added. An environment variable that is set but empty counts as not set, while one that breaks
// the rules ends in an error and does not fall back to the setting.
SysopAccountResult ensure_sysop_account(core::AccountStore& store,
                                        const SysopAccountSource& source) {
  SysopAccountResult result;
  if (!store.with_prefix("", 1).empty()) return result;
  std::string password;
  if (source.environment_password != nullptr &&
      *source.environment_password != '\0') {
    password = source.environment_password;
    if (!valid_password(password)) {
      result.error = std::string(kSysopPasswordVariable) + " must hold " +
                     password_lengths() + " printable characters";
      return result;
    }
  } else if (!source.configured_password.empty()) {
    password = std::string(source.configured_password);
    if (!valid_password(password)) {
      result.error = "sysop_password must hold " + password_lengths() +
                     " printable characters";
      return result;
    }
  } else {
    password = generate_password();
    result.generated_password = password;
  }
  std::optional<std::string> hash = hash_password(password);
  if (!hash || password.empty()) {
    result.error = "the sysop account's password could not be hashed";
    return result;
  }
  core::Account sysop;
  sysop.user_id = kSysopUserId;
  sysop.password_hash = std::move(*hash);
  sysop.flags = core::kAccountSysop;
  sysop.keys = source.keys;
  sysop.created_date = source.today;
  sysop.last_date = source.today;
  if (!store.add(sysop)) {
    result.error = "the sysop account could not be stored";
    // No account exists that this password would open, so it is cleared and the caller has nothing
    // to show.
    result.generated_password.clear();
    return result;
  }
  result.created = true;
  return result;
}

}  // namespace quillmere::accounts
