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

// The columns every file has had.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts("
    " folded_id TEXT PRIMARY KEY,"
    " user_id TEXT NOT NULL,"
    " password_hash TEXT NOT NULL,"
    " flags INTEGER NOT NULL,"
    " keys TEXT NOT NULL,"
    " gate_word INTEGER NOT NULL,"
    " created_date INTEGER NOT NULL,"
    " last_date INTEGER NOT NULL)";

// Columns added since, in the order they came. A file made before one of
// them gets it when opened for writing, with `absent` for every account it
// has; a read-only look at such a file reads `absent` in its place.
struct AddedColumn {
  const char* name;
  // SQLite adds a NOT NULL column only with a non-null default, so the definition carries one; it
  // also fills the accounts already in the table.
  const char* definition;
  const char* absent;
};
// The order is a contract: these eight follow the seven of kBaseColumns, so account_from_row reads
// them at positions 7 to 14 and bind_account binds them as ?9 to ?16. A new column goes at the
// end, with its own read, its own bind, and a ?17 in both the INSERT and the UPDATE.
constexpr AddedColumn kAddedColumns[] = {
    {"ssh_keys", "TEXT NOT NULL DEFAULT ''", "''"},
    {"calls", "INTEGER NOT NULL DEFAULT 0", "0"},
    {"last_logon_time", "INTEGER NOT NULL DEFAULT 0", "0"},
    {"last_front", "TEXT NOT NULL DEFAULT ''", "''"},
    // The caller's terminal settings, in the words of terminal_settings.h.
    // An account older than them keeps the colour it always had.
    {"charset", "TEXT NOT NULL DEFAULT 'automatic'", "'automatic'"},
    {"screen_rows", "INTEGER NOT NULL DEFAULT -1", "-1"},
    {"colour", "INTEGER NOT NULL DEFAULT 1", "1"},
    {"editor", "TEXT NOT NULL DEFAULT 'line'", "'line'"},
};

// Read at row positions 0 to 6 and bound as ?2 to ?8. The key, folded_id, takes ?1 and is not read
// back, since fold_case gives it again from user_id.
constexpr const char* kBaseColumns =
    "user_id, password_hash, flags, keys, gate_word, created_date, last_date";

// The last logons, the latest with the highest sequence number; trimmed to
// the kept number at each logon.
constexpr const char* kCallersSchema =
    "CREATE TABLE IF NOT EXISTS last_callers("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user_id TEXT NOT NULL,"
    " time INTEGER NOT NULL,"
    " front TEXT NOT NULL)";

// A tool reading the file while the server writes it waits this long for
// the server's write to finish instead of failing at once.
constexpr auto kBusyTimeout = std::chrono::seconds(5);

// The terminal settings of the columns from `first` on; a value no
// version wrote (the file edited by hand) reads as the setting's default.
core::TerminalSettings terminal_from_row(const Statement& row, int first) {
  // Starts from the defaults, so a value that fails its check below leaves its own default
  // standing without disturbing the other settings.
  core::TerminalSettings settings;
  settings.charset =
      core::parse_charset(row.column_text(first)).value_or(settings.charset);
  // Kept at 64 bits until the range is checked: narrowed first, a stored 4294967320 would turn
  // into 24 and could pass as a real row count.
  int64_t rows = row.column_int64(first + 1);
  if (rows >= core::kRowsAutomatic && rows <= core::kRowsMost &&
      core::valid_rows(static_cast<int>(rows))) {
    settings.rows = static_cast<int>(rows);
  }
  // Written as 1 or 0, but any other non-zero number reads as colour on.
  settings.colour = row.column_int64(first + 2) != 0;
  settings.editor =
      core::parse_editor(row.column_text(first + 3)).value_or(settings.editor);
  return settings;
}

// Reads by position, so it fits only a query whose columns come from bring_up_to_date. That holds
// for a file lacking some of them too, as each missing one keeps its place in the list.
core::Account account_from_row(const Statement& row) {
  core::Account account;
  account.user_id = std::string(row.column_text(0));
  account.password_hash = std::string(row.column_text(1));
  // bind_account widened these unsigned fields to 64 bits, so narrowing gives back what was
  // stored. A number out of range is cut, not refused: 65537 in gate_word would read as 1.
  account.flags = static_cast<uint32_t>(row.column_int64(2));
  account.keys = split_keys(row.column_text(3));
  account.gate_word = static_cast<uint16_t>(row.column_int64(4));
  account.created_date = static_cast<uint16_t>(row.column_int64(5));
  account.last_date = static_cast<uint16_t>(row.column_int64(6));
  account.ssh_keys = split_ssh_keys(row.column_text(7));
  account.calls = static_cast<uint32_t>(row.column_int64(8));
  account.last_logon_time = row.column_int64(9);
  account.last_front = std::string(row.column_text(10));
  // Charset, rows, colour and editor, at positions 11 to 14.
  account.terminal = terminal_from_row(row, 11);
  return account;
}

// The names of the columns of `table` (none when there is no such table).
Result<std::vector<std::string>> column_names(Database& db,
                                              std::string_view table) {
  Result<Statement> info =
      db.prepare("PRAGMA table_info(" + std::string(table) + ")");
  if (!info.ok()) return info.status();
  std::vector<std::string> names;
  while (true) {
    Status status = info->step();
    if (!status.ok()) return status;
    // For a missing table the first step already has no row, and the empty list is how open learns
    // that there is no last_callers.
    if (!status.has_row()) return names;
    // Column 1 of table_info is the name; column 0 is the column's number.
    names.emplace_back(info->column_text(1));
  }
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// Adds the columns the file lacks (when it may be written), and says what
// the queries read: every column, or a stand-in for each one missing.
Result<std::string> bring_up_to_date(Database& db, bool writable,
                                     bool& complete) {
  Result<std::vector<std::string>> present = column_names(db, "accounts");
  if (!present.ok()) return present.status();
  std::string read = kBaseColumns;
  complete = true;
  for (const AddedColumn& column : kAddedColumns) {
    // Compared with the file as it stood before the loop, which is enough because no name occurs
    // twice in kAddedColumns.
    bool have = contains(present.value(), column.name);
    if (!have && writable) {
      // Each column is added by its own statement. If one fails, those before it stay in the file,
      // and the next opening for writing goes on from the first one still missing.
      Status added = db.exec(std::string("ALTER TABLE accounts ADD COLUMN ") +
                             column.name + " " + column.definition);
      if (!added.ok()) return added;
      have = true;
    }
    read += ", ";
    if (have) {
      read += column.name;
    } else {
      // Gives, for example, "0 AS calls": the query still prepares, and the later columns keep
      // their positions.
      read += std::string(column.absent) + " AS " + column.name;
      complete = false;
    }
  }
  return read;
}

// Serves both the INSERT and the UPDATE, which number their parameters alike from ?1 to ?16;
// renumbering one means renumbering the other and this. The first bind that fails skips the rest,
// and its status is the one returned.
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
  if (status.ok()) status = statement.bind_int64(10, account.calls);
  if (status.ok()) status = statement.bind_int64(11, account.last_logon_time);
  if (status.ok()) status = statement.bind_text(12, account.last_front);
  const core::TerminalSettings& terminal = account.terminal;
  if (status.ok())
    status = statement.bind_text(13, core::charset_text(terminal.charset));
  if (status.ok()) status = statement.bind_int64(14, terminal.rows);
  if (status.ok()) status = statement.bind_int64(15, terminal.colour ? 1 : 0);
  if (status.ok())
    status = statement.bind_text(16, core::editor_text(terminal.editor));
  return status;
}

void log_failure(std::string_view what, const Status& status) {
  spdlog::error("accounts file: {} failed: {}", what, status.to_string());
}

}  // namespace

// A key must hold no comma itself, or split_keys would give it back as two. Empty keys are left
// out, as they would not survive the way back.
std::string join_keys(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    // Tests what is joined so far and not the index, so a skipped empty key at the front leaves no
    // leading comma.
    if (!joined.empty()) joined += ',';
    joined += key;
  }
  return joined;
}

// The separator is a line feed, because a public key line has blanks inside it and its comment may
// hold commas.
std::string join_ssh_keys(const std::vector<std::string>& keys) {
  std::string joined;
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += key;
  }
  return joined;
}

// Undoes join_ssh_keys and forgives blank lines: "a\n\nb\n" gives "a" and "b".
std::vector<std::string> split_ssh_keys(std::string_view joined) {
  std::vector<std::string> keys;
  while (!joined.empty()) {
    std::size_t end = joined.find('\n');
    std::string_view key = joined.substr(0, end);
    if (!key.empty()) keys.emplace_back(key);
    // Needed before the step forward: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (end == std::string_view::npos) break;
    joined.remove_prefix(end + 1);
  }
  return keys;
}

// Takes one key a round: "A,,B" gives "A", then an empty piece that is skipped, then "B", where no
// comma is left and the loop ends.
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
    // With write-ahead logging a reader can go on while the server writes. The mode is stored in
    // the file, so a read-only opening neither sets it nor needs to.
    Status status = db->exec("PRAGMA journal_mode = WAL");
    if (status.ok()) status = db->exec("PRAGMA synchronous = NORMAL");
    // Makes just the first columns, even in a new file; the later ones come from bring_up_to_date,
    // so new and old files grow by the same path.
    if (status.ok()) status = db->exec(kSchema);
    if (!status.ok()) return status.with_context(path.string());
  }
  bool writable = access == Access::kReadWrite;
  if (writable) {
    Status status = db->exec(kCallersSchema);
    if (!status.ok()) return status.with_context(path.string());
  }
  bool complete = false;
  Result<std::string> read_columns =
      bring_up_to_date(db.value(), writable, complete);
  if (!read_columns.ok()) {
    return read_columns.status().with_context(path.string());
  }
  // Asked after the CREATE above, so the list is there when writing; a read-only file made before
  // it gives no columns, and its three statements are left unprepared.
  Result<std::vector<std::string>> callers_columns =
      column_names(db.value(), "last_callers");
  if (!callers_columns.ok()) {
    return callers_columns.status().with_context(path.string());
  }
  // The constructor is private, out of reach of make_unique. From here the object owns the
  // connection, so a failure below closes it through the destructor.
  std::unique_ptr<AccountFile> file(new AccountFile(std::move(db.value())));
  Status prepared = file->prepare_statements(read_columns.value(), complete,
                                             !callers_columns->empty());
  if (!prepared.ok()) return prepared.with_context(path.string());
  return file;
}

// The body closes db_ before the members' own destructors run, so relying on their declaration
// order would be too late. A new statement member needs its line here.
AccountFile::~AccountFile() {
  // Statements go before the connection they were prepared on.
  find_ = Statement();
  prefix_ = Statement();
  count_ = Statement();
  insert_ = Statement();
  update_ = Statement();
  delete_ = Statement();
  add_caller_ = Statement();
  trim_callers_ = Statement();
  last_callers_ = Statement();
  db_.close().ignore();  // nothing is pending: every write committed
}

Status AccountFile::prepare_statements(std::string_view read_columns,
                                       bool complete, bool with_callers) {
  std::string select =
      "SELECT " + std::string(read_columns) + " FROM accounts ";
  // The real column names, whatever the file has: 7 and 8 make 15, and with folded_id they match
  // the 16 parameters of the INSERT.
  std::string all_columns = kBaseColumns;
  for (const AddedColumn& column : kAddedColumns) {
    all_columns += std::string(", ") + column.name;
  }
  struct Prepared {
    // Refers to the member itself, so the move in the loop below fills it in place.
    Statement& statement;
    std::string sql;
    // When false the statement stays empty, and its users must ask valid() first, as write,
    // add_caller and last_callers do. Preparing it anyway would fail on the missing table or
    // column, and with it the whole opening.
    bool needed;
  } all[] = {
      {find_, select + "WHERE folded_id = ?1", true},
      // Ids hold only letters, digits and blanks, all below DEL.
      {prefix_,
       select + "WHERE folded_id >= ?1 AND folded_id < ?1 || "
                "char(127) ORDER BY folded_id LIMIT ?2",
       true},
      {count_, "SELECT count(*) FROM accounts", true},
      // An old file looked at read-only has no columns to write the new
      // fields to; its writes are refused as every read-only write is.
      {insert_,
       "INSERT INTO accounts(folded_id, " + all_columns +
           ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
           "?13, ?14, ?15, ?16)",
       complete},
      {update_,
       "UPDATE accounts SET user_id = ?2, password_hash = ?3, flags = ?4, "
       "keys = ?5, gate_word = ?6, created_date = ?7, last_date = ?8, "
       "ssh_keys = ?9, calls = ?10, last_logon_time = ?11, last_front = ?12, "
       "charset = ?13, screen_rows = ?14, colour = ?15, editor = ?16 "
       "WHERE folded_id = ?1",
       complete},
      {delete_, "DELETE FROM accounts WHERE folded_id = ?1", true},
      {add_caller_,
       "INSERT INTO last_callers(user_id, time, front) VALUES (?1, ?2, ?3)",
       with_callers},
      {trim_callers_,
       "DELETE FROM last_callers WHERE seq <= "
       "(SELECT max(seq) FROM last_callers) - ?1",
       with_callers},
      {last_callers_,
       "SELECT user_id, time, front FROM last_callers ORDER BY seq DESC "
       "LIMIT ?1",
       with_callers},
  };
  for (Prepared& p : all) {
    if (!p.needed) continue;
    Result<Statement> statement = db_.prepare(p.sql);
    if (!statement.ok()) return statement.status();
    p.statement = std::move(statement.value());
  }
  return Status::success();
}

// The caller binds the parameters and holds the ScopedReset. A failing step is logged and ends the
// list, so the caller gets the rows read up to then.
std::vector<core::Account> AccountFile::read_rows(Statement& statement,
                                                  std::size_t limit) const {
  std::vector<core::Account> rows;
  // Checked before stepping: a limit of 0 reads nothing, and find with its limit of 1 takes no
  // second step.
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
  // Must be the same folding that write uses for the key, or accounts would be stored under ids
  // that are not found.
  std::string folded = core::fold_case(user_id);
  if (!find_.bind_text(1, folded).ok()) return std::nullopt;
  std::vector<core::Account> rows = read_rows(find_, 1);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

// The range runs from the prefix up to the prefix followed by DEL: for "AB" it takes "AB" and
// "ABC" but not "AC". Being a plain range on the primary key, it can use the key's index, and the
// order by id comes with it.
std::vector<core::Account> AccountFile::with_prefix(std::string_view prefix,
                                                    std::size_t limit) const {
  records::ScopedReset reset(prefix_);
  std::string folded = core::fold_case(prefix);
  // SQLite's LIMIT is a signed 64-bit number and a negative one means no limit, so a larger size_t
  // is held at the maximum instead of wrapping below zero.
  long long bound =
      limit > static_cast<std::size_t>(std::numeric_limits<long long>::max())
          ? std::numeric_limits<long long>::max()
          : static_cast<long long>(limit);
  if (!prefix_.bind_text(1, folded).ok() || !prefix_.bind_int64(2, bound).ok())
    return {};
  return read_rows(prefix_, limit);
}

std::vector<core::Account> AccountFile::all() const {
  // On a 64-bit platform this limit is above the largest long long, the case with_prefix holds
  // down.
  return with_prefix("", std::numeric_limits<std::size_t>::max());
}

std::optional<long long> AccountFile::count() const {
  records::ScopedReset reset(count_);
  Status status = count_.step();
  // count(*) gives a row even for an empty table, so no row means a failure; zero accounts are
  // answered as 0, not as nothing.
  if (!status.has_row()) {
    log_failure("counting", status);
    return std::nullopt;
  }
  return count_.column_int64(0);
}

// The shared path of add and update. False covers a statement that was not prepared, a taken id, a
// failure of SQLite and an update that matched no account; the failure alone is logged.
bool AccountFile::write(Statement& statement, std::string_view what,
                        const core::Account& account) {
  if (!statement.valid()) return false;
  records::ScopedReset reset(statement);
  std::string folded = core::fold_case(account.user_id);
  std::string keys = join_keys(account.keys);
  std::string ssh_keys = join_ssh_keys(account.ssh_keys);
  Status status = bind_account(statement, folded, account, keys, ssh_keys);
  if (status.ok()) status = statement.run();
  // Comes before the general test, so that a taken id, an ordinary answer at sign-up, is not
  // logged as a fault.
  if (status.is_constraint()) return false;  // the id is taken
  if (!status.ok()) {
    log_failure(std::string(what) + " of " + core::log_safe(account.user_id),
                status);
    return false;
  }
  // An UPDATE that matches no row still succeeds, with 0 changes. The count is that of the latest
  // write on the connection, so it is read before anything else is written.
  return db_.changes() == 1;
}

bool AccountFile::add(const core::Account& account) {
  // Checked here because the prefix query counts on ids having no character from DEL up.
  if (!core::valid_user_id(account.user_id)) return false;
  return write(insert_, "adding", account);
}

bool AccountFile::update(const core::Account& account) {
  // The row is found by the folded id while user_id is written as given, so an update may change
  // the case in which an id is shown, but not the id.
  return write(update_, "updating", account);
}

bool AccountFile::add_caller(const core::Caller& caller) {
  if (!add_caller_.valid()) return false;
  {
    // The inner block lets this reset end before the trimming starts.
    records::ScopedReset reset(add_caller_);
    Status status = add_caller_.bind_text(1, caller.user_id);
    if (status.ok()) status = add_caller_.bind_int64(2, caller.time);
    if (status.ok()) status = add_caller_.bind_text(3, caller.front);
    if (status.ok()) status = add_caller_.run();
    if (!status.ok()) {
      log_failure("adding a last caller", status);
      return false;
    }
  }
  records::ScopedReset reset(trim_callers_);
  // Binds how many to keep: if that were 10 and the highest seq 25, rows up to 15 would go and 16
  // to 25 stay.
  Status status =
      trim_callers_.bind_int64(1, static_cast<int64_t>(core::kLastCallersKept));
  if (status.ok()) status = trim_callers_.run();
  // The list is read with a limit, so an untrimmed row does no harm.
  if (!status.ok()) log_failure("trimming the last callers", status);
  // True even when trimming failed, as the caller has been stored by then.
  return true;
}

// Latest first, since the query orders by falling seq. A file without the list gives an empty one,
// and a failure midway gives the callers read before it.
std::vector<core::Caller> AccountFile::last_callers() const {
  std::vector<core::Caller> callers;
  if (!last_callers_.valid()) return callers;
  records::ScopedReset reset(last_callers_);
  if (!last_callers_.bind_int64(1, static_cast<int64_t>(core::kLastCallersKept))
           .ok()) {
    return callers;
  }
  while (true) {
    Status status = last_callers_.step();
    if (!status.ok()) {
      log_failure("reading the last callers", status);
      break;
    }
    if (!status.has_row()) break;
    // The texts are copied out here because the next step may overwrite the row they lie in.
    callers.push_back({std::string(last_callers_.column_text(0)),
                       last_callers_.column_int64(1),
                       std::string(last_callers_.column_text(2))});
  }
  return callers;
}

// Needs no valid() test, as delete_ is prepared for every file. The user's entries in last_callers
// stay.
bool AccountFile::remove(std::string_view user_id) {
  records::ScopedReset reset(delete_);
  std::string folded = core::fold_case(user_id);
  Status status = delete_.bind_text(1, folded);
  if (status.ok()) status = delete_.run();
  if (!status.ok()) {
    log_failure("deleting " + core::log_safe(user_id), status);
    return false;
  }
  // False when no account had the id, which is not logged.
  return db_.changes() == 1;
}

}  // namespace quillmere::accounts
