// The record database and the call's transaction: see record_database.h.
#include "host/records/record_database.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "host/records/record_migration.h"
#include "host/records/record_sql.h"

namespace quillmere::records {
namespace {

// The WAL file is cut back to this size when a checkpoint lets it restart.
constexpr int64_t kWalSizeLimitBytes = 64 * 1024 * 1024;
// How long an operation waits for a lock held by another process (a
// sysop's tool) before it fails.
constexpr std::chrono::milliseconds kBusyTimeout{2000};

const char* synchronous_pragma(Durability durability) {
  return durability == Durability::kFull ? "PRAGMA synchronous = FULL"
                                         : "PRAGMA synchronous = NORMAL";
}

// A bound on the pages the database keeps, in KiB, not an allocation:
// pages are taken as they are read.
std::string cache_size_pragma(int kib) {
  return "PRAGMA cache_size = -" + std::to_string(kib);
}

Result<std::string> pragma_text(Database& db, std::string_view sql) {
  Result<Statement> statement = db.prepare(sql);
  if (!statement.ok()) return statement.status();
  Status status = statement->step();
  if (!status.ok()) return status;
  if (!status.has_row()) return std::string();
  return std::string(statement->column_text(0));
}

// WAL with checkpoints left to the host (checkpoint_idle), normal locking
// so other processes can read, and a large page cache.
Status configure(Database& db, Durability durability) {
  db.set_busy_timeout(kBusyTimeout);
  Result<std::string> mode = pragma_text(db, "PRAGMA journal_mode = WAL");
  if (!mode.ok()) return mode.status();
  if (mode.value() != "wal") {
    return Status::failure("cannot use a write-ahead log (journal mode " +
                           mode.value() + ")");
  }
  Status status = db.exec(synchronous_pragma(durability));
  if (status.ok()) status = db.exec("PRAGMA wal_autocheckpoint = 0");
  if (status.ok()) {
    status = db.exec(cache_size_pragma(kDefaultPageCacheKiB));
  }
  if (status.ok()) {
    status = db.exec("PRAGMA journal_size_limit = " +
                     std::to_string(kWalSizeLimitBytes));
  }
  if (status.ok()) status = db.exec(meta_schema_sql());
  return status;
}

}  // namespace

Result<std::unique_ptr<RecordDatabase>> RecordDatabase::open(
    const std::filesystem::path& home, Durability durability,
    Reporter reporter) {
  const std::filesystem::path path = home / kRecordDatabaseName;
  const std::string context = "record database " + path.string();
  Result<Database> db = Database::open(path, Database::Mode::kReadWriteCreate);
  if (!db.ok()) return db.status().with_context(context);
  Status configured = configure(db.value(), durability);
  if (!configured.ok()) return configured.with_context(context);
  Status migrated = migrate_old_layout(db.value(), home, reporter);
  if (!migrated.ok()) return migrated.with_context(context);
  std::unique_ptr<RecordDatabase> opened(
      new RecordDatabase(std::move(db.value()), path, std::move(reporter)));
  opened->db_.set_wal_hook(&RecordDatabase::on_wal_commit, opened.get());
  return opened;
}

RecordDatabase::RecordDatabase(Database db, std::filesystem::path path,
                               Reporter reporter)
    : db_(std::move(db)), path_(std::move(path)), reporter_(reporter) {
  space_.set_folder(path_.parent_path());
  space_.set_reporter(std::move(reporter));
}

// An open transaction is dropped: only commit() keeps changes.
RecordDatabase::~RecordDatabase() {
  if (db_.valid()) db_.set_wal_hook(nullptr, nullptr);
}

int RecordDatabase::on_wal_commit(void* context, sqlite3* /*db*/,
                                  const char* /*schema*/, int frames) {
  static_cast<RecordDatabase*>(context)->wal_frames_ = frames;
  return SQLITE_OK;
}

void RecordDatabase::leave(Member* member) {
  members_.erase(std::remove(members_.begin(), members_.end(), member),
                 members_.end());
}

Status RecordDatabase::close() {
  begin_ = Statement();
  commit_ = Statement();
  db_.set_wal_hook(nullptr, nullptr);
  return db_.close().with_context("record database " + path_.string());
}

// ---- Tables ----------------------------------------------------------------

Result<FileFacts> RecordDatabase::prepare(std::string_view name,
                                          int record_length,
                                          const host::RecordLayout& layout) {
  if (in_transaction() && !wrote_) {
    end_statements(true);
    if (!run_fixed(commit_, "COMMIT").ok()) db_.rollback().ignore();
  }
  if (in_transaction()) {
    Result<FileFacts> facts = prepare_file(db_, name, record_length, layout);
    if (facts.ok()) {
      wrote_ = true;
      created_in_call_.push_back({std::string(name), record_length, layout});
    }
    return facts;
  }
  const std::string context = "record file " + std::string(name);
  Status begun = db_.exec("BEGIN IMMEDIATE");
  if (!begun.ok()) return begun.with_context(context);
  Result<FileFacts> facts = prepare_file(db_, name, record_length, layout);
  Status committed = facts.ok() ? db_.exec("COMMIT") : Status::success();
  if (!facts.ok() || !committed.ok()) db_.rollback().ignore();
  if (!committed.ok()) return committed.with_context(context);
  return facts;
}

// The tables of a rolled-back call are made again, each in a transaction
// of its own, so that the files opened in it still have them. A failure
// shows at the file's next operation.
void RecordDatabase::make_again(const std::vector<Creation>& creations) {
  for (const Creation& made : creations) {
    prepare(made.name, made.record_length, made.layout).status().ignore();
  }
}

// ---- The call's transaction ------------------------------------------------

Status RecordDatabase::run_fixed(Statement& slot, const char* sql) {
  if (!slot.valid()) {
    Result<Statement> prepared = db_.prepare(sql);
    if (!prepared.ok()) return prepared.status();
    slot = std::move(prepared.value());
  }
  ScopedReset reset(slot);
  return slot.run();
}

void RecordDatabase::end_statements(bool transaction_ends) {
  for (Member* member : members_) member->on_call_end(transaction_ends);
}

// Every change of the call is gone, in the database and in the members.
void RecordDatabase::drop_changes() {
  end_statements(true);
  db_.rollback().ignore();
  wrote_ = false;
  for (Member* member : members_) member->on_rolled_back();
  if (!created_in_call_.empty())
    make_again(std::exchange(created_in_call_, {}));
}

bool RecordDatabase::begin_operation() {
  if (in_transaction()) return true;
  Status begun = run_fixed(begin_, "BEGIN");
  if (begun.ok()) return true;
  fail_call(begun);
  return false;
}

// The space guard is asked once per call, at its first write, for that
// write and an allowance for the rest of the call: a call is then refused
// whole or let through whole, so a posting never stops half way (its
// message stored, its table not). The bound leaves room for the rest.
bool RecordDatabase::begin_write(int64_t bytes) {
  if (failed_call_) return false;
  if (!space_asked_) {
    space_asked_ = true;
    space_refused_ = !space_.allows(bytes + kCallAllowanceBytes);
  } else if (!space_refused_) {
    space_.count(bytes);
  }
  if (space_refused_) return false;
  return begin_operation();
}

bool RecordDatabase::renew_for_write() {
  if (wrote_ || failed_call_) return false;
  end_statements(true);
  db_.rollback().ignore();
  for (Member* member : members_) member->on_snapshot_renewed();
  Status begun = db_.exec("BEGIN IMMEDIATE");
  if (begun.ok()) return true;
  fail_call(begun);
  return false;
}

void RecordDatabase::fail_call(const Status& failure) {
  drop_changes();
  if (!failed_call_) failed_call_ = failure;
}

Status RecordDatabase::commit() {
  space_asked_ = false;
  space_refused_ = false;
  const bool ends = failed_call_.has_value() || wrote_;
  end_statements(ends);
  if (failed_call_) {
    db_.rollback().ignore();
    created_in_call_.clear();
    return *std::exchange(failed_call_, std::nullopt);
  }
  if (!in_transaction() || !wrote_) return Status::success();
  Status status = Status::success();
  for (Member* member : members_) {
    if (status.ok()) status = member->before_commit();
  }
  if (status.ok()) status = run_fixed(commit_, "COMMIT");
  if (!status.ok()) {
    // A failed COMMIT may leave the transaction open; none of it is kept.
    drop_changes();
    return status.with_context("commit");
  }
  wrote_ = false;
  created_in_call_.clear();
  for (Member* member : members_) member->on_committed();
  return status;
}

void RecordDatabase::release_read() {
  if (wrote_ || failed_call_ || !in_transaction()) return;
  end_statements(true);
  if (!run_fixed(commit_, "COMMIT").ok()) db_.rollback().ignore();
}

void RecordDatabase::rollback() {
  space_asked_ = false;
  space_refused_ = false;
  drop_changes();
  failed_call_.reset();
}

// ---- Settings and upkeep ---------------------------------------------------

Status RecordDatabase::set_durability(Durability durability) {
  return db_.exec(synchronous_pragma(durability));
}

Status RecordDatabase::set_page_cache(int kib) {
  return db_.exec(cache_size_pragma(kib));
}

// SQLite gives a bound in KiB as a negative number (a positive one counts
// pages).
Result<int> RecordDatabase::page_cache_kib() {
  Result<std::string> size = pragma_text(db_, "PRAGMA cache_size");
  if (!size.ok()) return size.status();
  return -std::stoi(size.value());
}

Status RecordDatabase::checkpoint() {
  release_read();
  if (in_transaction()) return Status::success();
  int frames = 0;
  int copied = 0;
  Status status = db_.checkpoint_passive(&frames, &copied);
  if (status.ok()) wal_frames_ = frames < 0 ? 0 : frames - copied;
  return status.with_context("record database " + path_.string());
}

}  // namespace quillmere::records
