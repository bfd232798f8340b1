// The accounts file: the host's accounts in one SQLite database in the home
// folder (accounts.db), behind the core's AccountStore interface.
//
// One row per account: the id as typed and its upper-case form (the primary
// key, so ids are unique ignoring case), the password hash, the flags, the
// keys, the posting restriction, two packed dates, the SSH public keys, the
// number of logons and the time and front of the latest, the caller's
// terminal settings (core/terminal_settings.h; columns added to files made
// before them, keeping every account); beside it the list of the
// last logons (last_callers), so it outlives a restart. Each write
// is its own transaction, committed before the call returns, independent of the
// record files' per-call transactions: an account made at sign-up exists
// even if the module's next call fails.
//
// Failures of SQLite are logged (never with a password or its hash) and
// answered as "not found" or "not done"; nothing here throws. A read-only
// file (for the sysop's listing while a server runs) refuses every write.
// Single-threaded.
#ifndef QUILLMERE_HOST_ACCOUNTS_ACCOUNT_FILE_H_
#define QUILLMERE_HOST_ACCOUNTS_ACCOUNT_FILE_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/account_store.h"
#include "host/records/sqlite_db.h"

namespace quillmere::accounts {

inline constexpr const char* kAccountsFileName = "accounts.db";

class AccountFile final : public core::AccountStore {
 public:
  enum class Access { kReadOnly, kReadWrite };

  // Opens the accounts file at `path`; kReadWrite creates it (and its
  // table) when missing. The failure names the file and the fault.
  static records::Result<std::unique_ptr<AccountFile>> open(
      const std::filesystem::path& path, Access access = Access::kReadWrite);

  ~AccountFile() override;
  AccountFile(const AccountFile&) = delete;
  AccountFile& operator=(const AccountFile&) = delete;

  std::optional<core::Account> find(std::string_view user_id) const override;
  std::vector<core::Account> with_prefix(std::string_view prefix,
                                         std::size_t limit) const override;
  [[nodiscard]] bool add(const core::Account& account) override;
  [[nodiscard]] bool update(const core::Account& account) override;
  [[nodiscard]] bool remove(std::string_view user_id) override;
  [[nodiscard]] bool add_caller(const core::Caller& caller) override;
  std::vector<core::Caller> last_callers() const override;

  // Every account in id order (ignoring case).
  std::vector<core::Account> all() const;
  // How many accounts there are; nothing when the file cannot be read.
  std::optional<long long> count() const;

 private:
  explicit AccountFile(records::Database db) : db_(std::move(db)) {}
  // `read_columns`: what the queries read (an old file read-only lacks some
  // columns); `complete`: whether it has every column, which writes need;
  // `with_callers`: whether it has the last-callers list.
  records::Status prepare_statements(std::string_view read_columns,
                                     bool complete, bool with_callers);
  std::vector<core::Account> read_rows(records::Statement& statement,
                                       std::size_t limit) const;
  bool write(records::Statement& statement, std::string_view what,
             const core::Account& account);

  records::Database db_;
  // Prepared once; mutable because stepping a query changes no account.
  mutable records::Statement find_;
  mutable records::Statement prefix_;
  mutable records::Statement count_;
  records::Statement insert_;
  records::Statement update_;
  records::Statement delete_;
  records::Statement add_caller_;
  records::Statement trim_callers_;
  mutable records::Statement last_callers_;
};

// Key names as the file stores them: joined with commas, and back.
std::string join_keys(const std::vector<std::string>& keys);
std::vector<std::string> split_keys(std::string_view joined);
// SSH public keys as the file stores them: one a line.
std::string join_ssh_keys(const std::vector<std::string>& keys);
std::vector<std::string> split_ssh_keys(std::string_view joined);

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_ACCOUNT_FILE_H_
