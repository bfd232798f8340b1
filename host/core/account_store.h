// The accounts the host knows, behind an interface: the SQLite accounts
// file of host/accounts in the server, an in-memory store in tests.
//
// A user id is 3 to 29 characters (letters, digits and blanks) and unique
// ignoring letter case; lookups ignore case. Results are copies: they stay
// valid whatever the store does next.
#ifndef QUILLMERE_HOST_CORE_ACCOUNT_STORE_H_
#define QUILLMERE_HOST_CORE_ACCOUNT_STORE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/terminal_settings.h"

namespace quillmere::core {

inline constexpr std::size_t kUserIdShortest = 3;
inline constexpr std::size_t kUserIdLongest = 29;
inline constexpr uint32_t kAccountSysop = 0x40;

// How long a password may be, in printable ASCII characters: the rule
// host/accounts/password.h checks, kept here so every message that quotes
// it (the settings' help among them) takes the same numbers.
inline constexpr std::size_t kPasswordShortest = 6;
inline constexpr std::size_t kPasswordLongest = 100;

// "6 to 100": the password lengths as messages quote them.
std::string password_lengths();

struct Account {
  std::string user_id;
  // The password as an Argon2id hash string (host/accounts/password.h);
  // empty: the account cannot log on with a password.
  std::string password_hash;
  uint32_t flags = 0;             // kAccountSysop
  std::vector<std::string> keys;  // key names, compared ignoring case
  uint16_t gate_word = 0;         // the account's posting restriction
  uint16_t created_date = 0;      // packed DOS dates
  uint16_t last_date = 0;
  // Public keys that log the account on over SSH, each "type base64".
  std::vector<std::string> ssh_keys;
  // Logons so far, the wall-clock time of the latest (seconds since the
  // epoch; 0 before the first) and the front it came by ("telnet", "ssh").
  uint32_t calls = 0;
  int64_t last_logon_time = 0;
  std::string last_front;
  // The caller's terminal settings (character set, rows, colour, editor).
  TerminalSettings terminal;
};

// One logon in the last-callers list.
struct Caller {
  std::string user_id;
  int64_t time = 0;  // seconds since the epoch
  std::string front;
};

// How many logons the last-callers list keeps.
inline constexpr std::size_t kLastCallersKept = 10;

// Whether `user_id` is acceptable as an id: 3 to 29 ASCII letters, digits
// and blanks, neither starting nor ending with a blank and without two
// blanks in a row (so ids that look alike cannot differ only in spacing).
bool valid_user_id(std::string_view user_id);

class AccountStore {
 public:
  virtual ~AccountStore() = default;
  // The account whose id equals `user_id` ignoring case.
  virtual std::optional<Account> find(std::string_view user_id) const = 0;
  // Accounts whose id begins with `prefix` ignoring case, in id order, at
  // most `limit` of them.
  virtual std::vector<Account> with_prefix(std::string_view prefix,
                                           std::size_t limit) const = 0;
  // Adds the account. False when the id is not valid or already taken.
  [[nodiscard]] virtual bool add(const Account& account) = 0;
  // Replaces the stored account of the same id. False when there is none.
  [[nodiscard]] virtual bool update(const Account& account) = 0;
  // Removes the account. False when there is none.
  [[nodiscard]] virtual bool remove(std::string_view user_id) = 0;
  // Adds a logon to the last-callers list, which keeps the latest
  // kLastCallersKept. False when it could not be stored.
  [[nodiscard]] virtual bool add_caller(const Caller& caller) = 0;
  // The last-callers list, the latest first.
  virtual std::vector<Caller> last_callers() const = 0;
};

// Accounts held in memory for the host's run.
class MemoryAccountStore final : public AccountStore {
 public:
  std::optional<Account> find(std::string_view user_id) const override;
  std::vector<Account> with_prefix(std::string_view prefix,
                                   std::size_t limit) const override;
  [[nodiscard]] bool add(const Account& account) override;
  [[nodiscard]] bool update(const Account& account) override;
  [[nodiscard]] bool remove(std::string_view user_id) override;
  [[nodiscard]] bool add_caller(const Caller& caller) override;
  std::vector<Caller> last_callers() const override;

 private:
  std::map<std::string, Account> by_folded_id_;  // key: id in upper case
  std::vector<Caller> callers_;                  // the latest first
};

// The upper-case form of a text (ASCII letters).
std::string fold_case(std::string_view text);

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_ACCOUNT_STORE_H_
