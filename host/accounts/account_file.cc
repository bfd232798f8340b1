// The accounts file on SQLite.
#include "host/accounts/account_file.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <limits>

#include "host/core/console.h"

namespace quillmere::accounts {
namespace {

using records::Database;
using records::Result;
using records::Statement;
using records::Status;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts("
    " folded_id TEXT PRIMARY KEY,"
    " user_id TEXT NOT NULL,"
    " password_hash TEXT NOT NULL,"
    " flags INTEGER NOT NULL,"
    " keys TEXT NOT NULL,"
    " gate_word INTEGER NOT NULL,"
    " created_date INTEGER NOT NULL,"
    " last_date INTEGER NOT NULL,"
    " ssh_keys TEXT NOT NULL DEFAULT '')";

// A file made before accounts held SSH public keys gets the column, empty
// for every account it has.
constexpr const char* kAddSshKeys =
    "ALTER TABLE accounts ADD COLUMN ssh_keys TEXT NOT NULL DEFAULT ''";

constexpr const char* kColumns =
    "user_id, password_hash, flags, keys, gate_word, created_date, last_date, "
    "ssh_keys";
// What a read-only look at a file without the column reads in its place.
constexpr const char* kColumnsWithoutSshKeys =
    "user_id, password_hash, flags, keys, gate_word, created_date, last_date, "
    "'' AS ssh_keys";

// A tool reading the file while the server writes it waits this long for
// the server's write to finish instead of failing at once.
constexpr auto kBusyTimeout = std::chrono::seconds(5);

core::Account account_from_row(const Statement& row) {
  core::Account account;
  account.user_id = std::string(row.column_text(0));
  account.password_hash = std::string(row.column_text(1));
  account.flags = static_cast<uint32_t>(row.column_int64(2));
  account.keys = split_keys(row.column_text(3));
  account.gate_word = static_cast<uint16_t>(row.column_int64(4));
  account.created_date = static_cast<uint16_t>(row.column_int64(5));
  account.last_date = static_cast<uint16_t>(row.column_int64(6));
  account.ssh_keys = split_ssh_keys(row.column_text(7));
  return account;
}

// Whether the accounts table has the column `name`.
Result<bool> has_column(Database& db, std::string_view name) {
  Result<Statement> info = db.prepare("PRAGMA table_info(accounts)");
  if (!info.ok()) return info.status();
  while (true) {
    Status status = info->step();
    if (!status.ok()) return status;
    if (!status.has_row()) return false;
    if (info->column_text(1) == name) return true;
  }
}

Status bind_account(Statement& statement, const std::string& folded,
                    const core::Account& account, const std::string& keys,
                    const std::string& ssh_keys) {
  Status status = statement.bind_text(1, folded);
  if (status.ok()) status = statement.bind_text(2, account.user_id);
  if (status.ok()) status = statement.bind_text(3, account.password_hash);
  if (status.ok()) status = statement.bind_int64(4, account.flags);
  if (status.ok()) status = statement.bind_text(5, keys);
  if (status.ok()) status = statement.bind_int64(6, account.gate_word);
  if (status.ok()) status = statement.bind_int64(7, account.created_date);
  if (status.ok()) status = statement.bind_int64(8, account.last_date);
  if (status.ok()) status = statement.bind_text(9, ssh_keys);
  return status;
}

void log_failure(std::string_view what, const Status& status) {
  spdlog::error("accounts file: {} failed: {}", what, status.to_string());
}

}  // namespace

std::string join_keys(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    if (!joined.empty()) joined += ',';
    joined += key;
  }
  return joined;
}

std::string join_ssh_keys(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += key;
  }
  return joined;
}

std::vector<std::string> split_ssh_keys(std::string_view joined) {
  std::vector<std::string> keys;
  while (!joined.empty()) {
    std::size_t end = joined.find('\n');
    std::string_view key = joined.substr(0, end);
    if (!key.empty()) keys.emplace_back(key);
    if (end == std::string_view::npos) break;
    joined.remove_prefix(end + 1);
  }
  return keys;
}

std::vector<std::string> split_keys(std::string_view joined) {
  std::vector<std::string> keys;
  while (!joined.empty()) {
    std::size_t comma = joined.find(',');
    std::string_view key = joined.substr(0, comma);
    if (!key.empty()) keys.emplace_back(key);
    if (comma == std::string_view::npos) break;
    joined.remove_prefix(comma + 1);
  }
  return keys;
}

Result<std::unique_ptr<AccountFile>> AccountFile::open(
    const std::filesystem::path& path, Access access) {
  Result<Database> db = Database::open(
      path, access == Access::kReadOnly ? Database::Mode::kReadOnly
                                        : Database::Mode::kReadWriteCreate);
  if (!db.ok()) return db.status();
  db->set_busy_timeout(kBusyTimeout);
  if (access == Access::kReadWrite) {
    Status status = db->exec("PRAGMA journal_mode = WAL");
    if (status.ok()) status = db->exec("PRAGMA synchronous = NORMAL");
    if (status.ok()) status = db->exec(kSchema);
    if (!status.ok()) return status.with_context(path.string());
  }
  Result<bool> with_ssh_keys = has_column(db.value(), "ssh_keys");
  if (!with_ssh_keys.ok()) {
    return with_ssh_keys.status().with_context(path.string());
  }
  if (!with_ssh_keys.value() && access == Access::kReadWrite) {
    Status added = db->exec(kAddSshKeys);
    if (!added.ok()) return added.with_context(path.string());
    with_ssh_keys = true;
  }
  std::unique_ptr<AccountFile> file(new AccountFile(std::move(db.value())));
  Status prepared = file->prepare_statements(
      with_ssh_keys.value() ? kColumns : kColumnsWithoutSshKeys);
  if (!prepared.ok()) return prepared.with_context(path.string());
  return file;
}

AccountFile::~AccountFile() {
  // Statements go before the connection they were prepared on.
  find_ = Statement();
  prefix_ = Statement();
  count_ = Statement();
  insert_ = Statement();
  update_ = Statement();
  delete_ = Statement();
  db_.close().ignore();  // nothing is pending: every write committed
}

Status AccountFile::prepare_statements(std::string_view read_columns) {
  std::string select =
      "SELECT " + std::string(read_columns) + " FROM accounts ";
  struct Prepared {
    Statement& statement;
    std::string sql;
  } all[] = {
      {find_, select + "WHERE folded_id = ?1"},
      // Ids hold only letters, digits and blanks, all below DEL.
      {prefix_, select + "WHERE folded_id >= ?1 AND folded_id < ?1 || "
                         "char(127) ORDER BY folded_id LIMIT ?2"},
      {count_, "SELECT count(*) FROM accounts"},
      {insert_, std::string("INSERT INTO accounts(folded_id, ") + kColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"},
      {update_,
       "UPDATE accounts SET user_id = ?2, password_hash = ?3, flags = ?4, "
       "keys = ?5, gate_word = ?6, created_date = ?7, last_date = ?8, "
       "ssh_keys = ?9 WHERE folded_id = ?1"},
      {delete_, "DELETE FROM accounts WHERE folded_id = ?1"},
  };
  const bool with_ssh_keys = read_columns == kColumns;
  for (Prepared& p : all) {
    // An old file looked at read-only has no column to write the keys to;
    // its writes are refused as every read-only write is.
    bool writes = &p.statement == &insert_ || &p.statement == &update_;
    if (writes && !with_ssh_keys) continue;
    Result<Statement> statement = db_.prepare(p.sql);
    if (!statement.ok()) return statement.status();
    p.statement = std::move(statement.value());
  }
  return Status::success();
}

std::vector<core::Account> AccountFile::read_rows(Statement& statement,
                                                  std::size_t limit) const {
  std::vector<core::Account> rows;
  while (rows.size() < limit) {
    Status status = statement.step();
    if (!status.ok()) {
      log_failure("reading", status);
      break;
    }
    if (!status.has_row()) break;
    rows.push_back(account_from_row(statement));
  }
  return rows;
}

std::optional<core::Account> AccountFile::find(std::string_view user_id) const {
  records::ScopedReset reset(find_);
  std::string folded = core::fold_case(user_id);
  if (!find_.bind_text(1, folded).ok()) return std::nullopt;
  std::vector<core::Account> rows = read_rows(find_, 1);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::vector<core::Account> AccountFile::with_prefix(std::string_view prefix,
                                                    std::size_t limit) const {
  records::ScopedReset reset(prefix_);
  std::string folded = core::fold_case(prefix);
  long long bound =
      limit > static_cast<std::size_t>(std::numeric_limits<long long>::max())
          ? std::numeric_limits<long long>::max()
          : static_cast<long long>(limit);
  if (!prefix_.bind_text(1, folded).ok() || !prefix_.bind_int64(2, bound).ok())
    return {};
  return read_rows(prefix_, limit);
}

std::vector<core::Account> AccountFile::all() const {
  return with_prefix("", std::numeric_limits<std::size_t>::max());
}

std::optional<long long> AccountFile::count() const {
  records::ScopedReset reset(count_);
  Status status = count_.step();
  if (!status.has_row()) {
    log_failure("counting", status);
    return std::nullopt;
  }
  return count_.column_int64(0);
}

bool AccountFile::write(Statement& statement, std::string_view what,
                        const core::Account& account) {
  if (!statement.valid()) return false;
  records::ScopedReset reset(statement);
  std::string folded = core::fold_case(account.user_id);
  std::string keys = join_keys(account.keys);
  std::string ssh_keys = join_ssh_keys(account.ssh_keys);
  Status status = bind_account(statement, folded, account, keys, ssh_keys);
  if (status.ok()) status = statement.run();
  if (status.is_constraint()) return false;  // the id is taken
  if (!status.ok()) {
    log_failure(std::string(what) + " of " + core::log_safe(account.user_id),
                status);
    return false;
  }
  return db_.changes() == 1;
}

bool AccountFile::add(const core::Account& account) {
  if (!core::valid_user_id(account.user_id)) return false;
  return write(insert_, "adding", account);
}

bool AccountFile::update(const core::Account& account) {
  return write(update_, "updating", account);
}

bool AccountFile::remove(std::string_view user_id) {
  records::ScopedReset reset(delete_);
  std::string folded = core::fold_case(user_id);
  Status status = delete_.bind_text(1, folded);
  if (status.ok()) status = delete_.run();
  if (!status.ok()) {
    log_failure("deleting " + core::log_safe(user_id), status);
    return false;
  }
  return db_.changes() == 1;
}

}  // namespace quillmere::accounts
