// The SQLite wrapper: every return code of the C API becomes a Status.
#include "host/records/sqlite_db.h"

#include <climits>
#include <string>

namespace quillmere::records {
namespace {

// FaultInjection's state: the process is single-threaded by design.
int64_t g_calls = 0;
int64_t g_fail_at = 0;  // the call number to fail; 0 = disarmed

Status status_of(sqlite3* db, int code) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) {
    // The code is kept, not flattened to SQLITE_OK, because has_row() must still tell a row from a
    // finished statement.
    return Status(code, "");
  }
  // The connection's message describes the last failure; fall back to the
  // generic text for the code when there is no connection.
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return Status(code, text != nullptr ? text : "unknown SQLite failure");
}

}  // namespace

// ---- Status ----------------------------------------------------------------

std::string Status::to_string() const {
  if (ok()) return "ok";
  return message_ + " (code " + std::to_string(code_) + ")";
}

Status Status::with_context(std::string_view context) const {
  // A success passes through untouched, so a status that announces a row still does so.
  if (ok()) return *this;
  return Status(code_, std::string(context) + ": " + message_);
}

// ---- FaultInjection --------------------------------------------------------

void FaultInjection::fail_nth(int nth) {
  // The target is an absolute call number: after 5 calls, fail_nth(1) stores 6, and the next call
  // counts up to 6 and fails. Zero or a negative nth stores 0, which no call matches.
  g_fail_at = nth > 0 ? g_calls + nth : 0;
}

int64_t FaultInjection::count() { return g_calls; }

void FaultInjection::reset_count() {
  // Both go back together, since the armed number only has meaning against the counter it was
  // worked out from.
  g_calls = 0;
  g_fail_at = 0;
}

std::optional<Status> FaultInjection::next_call() {
  ++g_calls;
  if (g_fail_at == 0 || g_calls != g_fail_at) return std::nullopt;
  // Disarmed before it returns, so one arming fails one call and the caller's cleanup or retry
  // runs normally.
  g_fail_at = 0;
  return Status(SQLITE_IOERR, "injected fault");
}

// ---- Statement -------------------------------------------------------------

Statement::~Statement() { sqlite3_finalize(handle_); }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far must go before its handle is overwritten; a leaked one would make
    // Database::close() fail. Finalizing a null handle does nothing.
    sqlite3_finalize(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Status Statement::check(int code) const {
  // The text comes from the connection the statement was prepared on, so it has to be read before
  // another call on that connection replaces it.
  return status_of(sqlite3_db_handle(handle_), code);
}

Status Statement::bind_int64(int index, int64_t value) {
  return check(sqlite3_bind_int64(handle_, index, value));
}

Status Statement::bind_blob(int index, std::span<const uint8_t> bytes) {
  // SQLite takes the length as an int, so a larger size would be mangled by the cast below. It is
  // refused here with SQLite's own code for oversized values.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return Status(SQLITE_TOOBIG, "blob too large to bind");
  }
  // A zero-length blob still needs a non-null pointer to be a blob, not
  // NULL.
  static const uint8_t kEmpty = 0;
  const void* data = bytes.empty() ? &kEmpty : bytes.data();
  return check(sqlite3_bind_blob(
      handle_, index, data, static_cast<int>(bytes.size()), SQLITE_STATIC));
}

Status Statement::bind_text(int index, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return Status(SQLITE_TOOBIG, "text too large to bind");
  }
  return check(sqlite3_bind_text(handle_, index, text.data(),
                                 static_cast<int>(text.size()), SQLITE_STATIC));
}

Status Statement::bind_null(int index) {
  return check(sqlite3_bind_null(handle_, index));
}

Status Statement::step() {
  if (std::optional<Status> injected = FaultInjection::next_call()) {
    return *injected;
  }
  return check(sqlite3_step(handle_));
}

Status Statement::run() {
  while (true) {
    Status status = step();
    // Both SQLITE_DONE and a failure lack a row, so either one ends the loop and is what the
    // caller gets.
    if (!status.has_row()) return status;
  }
}

void Statement::reset() {
  // sqlite3_reset repeats the code of the last failed step, which the
  // caller has already seen; the reset itself cannot fail otherwise.
  sqlite3_reset(handle_);
  // sqlite3_reset leaves bindings in place. Clearing them drops the pointers into the caller's
  // memory, which may be gone by the next run.
  sqlite3_clear_bindings(handle_);
}

int64_t Statement::column_int64(int index) const {
  return sqlite3_column_int64(handle_, index);
}

std::span<const uint8_t> Statement::column_blob(int index) const {
  // The pointer must be fetched before the size (SQLite's rule).
  const void* data = sqlite3_column_blob(handle_, index);
  const int size = sqlite3_column_bytes(handle_, index);
  // A NULL column and a zero-length blob both come back as an empty span; column_is_null() tells
  // them apart.
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const uint8_t*>(data), static_cast<std::size_t>(size)};
}

std::string_view Statement::column_text(int index) const {
  const unsigned char* text = sqlite3_column_text(handle_, index);
  // The size is asked for after the text, because fetching the text may convert the value to UTF-8
  // and so change its length in bytes.
  const int size = sqlite3_column_bytes(handle_, index);
  if (text == nullptr || size <= 0) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

bool Statement::column_is_null(int index) const {
  // Ask this before reading the column as text or blob: after a type conversion SQLite no longer
  // defines what the type call returns.
  return sqlite3_column_type(handle_, index) == SQLITE_NULL;
}

int64_t Statement::take_vm_steps() {
  // The last argument sets the counter back to zero as it is read, which makes each result the
  // work since the previous call.
  return sqlite3_stmt_status(handle_, SQLITE_STMTSTATUS_VM_STEP, 1);
}

const char* Statement::sql() const { return sqlite3_sql(handle_); }

// ---- Database --------------------------------------------------------------

Database::~Database() { sqlite3_close_v2(handle_); }

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Result<Database> Database::open(const std::filesystem::path& path, Mode mode) {
  // SQLite then does no locking of its own on the connection, which is sound only while one thread
  // uses it.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::kReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case Mode::kReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::kReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
  }
  sqlite3* handle = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // Even a failed open may hand back a connection that holds the message;
  // it must be closed either way.
  Database db(handle);
  if (code != SQLITE_OK) {
    // The message belongs to the connection, so it is copied into the Status before db goes out of
    // scope and closes the handle.
    return status_of(handle, code).with_context(path.string());
  }
  sqlite3_extended_result_codes(handle, 1);
  return db;
}

Status Database::close() {
  if (handle_ == nullptr) return Status::success();
  // Unlike the sqlite3_close_v2 of the destructor, this call refuses with SQLITE_BUSY while a
  // statement is left. The handle is then kept, so the connection stays usable and the destructor
  // still closes it.
  const int code = sqlite3_close(handle_);
  if (code != SQLITE_OK) return status_of(handle_, code);
  handle_ = nullptr;
  return Status::success();
}

Status Database::exec(std::string_view sql) {
  if (std::optional<Status> injected = FaultInjection::next_call()) {
    return *injected;
  }
  // sqlite3_exec reads up to a terminating zero, which a string_view does not promise, hence the
  // copy.
  const std::string text(sql);
  return status_of(
      handle_, sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, nullptr));
}

Status Database::rollback() {
  // SQLite reports an error for ROLLBACK outside a transaction, and it ends the transaction by
  // itself after some failures. With this test a cleanup path can call rollback() without knowing
  // which happened.
  if (!in_transaction()) return Status::success();
  return status_of(
      handle_, sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr));
}

Result<Statement> Database::prepare(std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return Status(SQLITE_TOOBIG, "statement too long");
  }
  sqlite3_stmt* handle = nullptr;
  // The persistent flag tells SQLite that the statement will be kept and reused. The null tail
  // pointer means that text after the first statement is neither compiled nor reported.
  const int code =
      sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &handle, nullptr);
  Statement statement(handle);
  if (code != SQLITE_OK) {
    return status_of(handle_, code).with_context(std::string(sql));
  }
  // Blank or comment-only SQL compiles with SQLITE_OK but yields no handle, so success of the call
  // alone does not prove there is a statement.
  if (!statement.valid()) {
    return Status::failure("no statement in: " + std::string(sql));
  }
  return statement;
}

bool Database::in_transaction() const {
  // Autocommit is off exactly while an explicit transaction is open, so 0 here means yes.
  return handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0;
}

int64_t Database::changes() const { return sqlite3_changes64(handle_); }

void Database::set_busy_timeout(std::chrono::milliseconds timeout) {
  // A timeout of zero or less turns waiting off, and a locked database is then reported at once.
  sqlite3_busy_timeout(handle_, static_cast<int>(timeout.count()));
}

void Database::set_wal_hook(WalHook hook, void* context) {
  // A connection has one WAL hook, and SQLite's automatic checkpoint uses that same slot. Setting
  // a hook therefore replaces it, and checkpoints become the business of whoever set the hook.
  sqlite3_wal_hook(handle_, hook, context);
}

Status Database::checkpoint_passive(int* wal_frames, int* checkpointed) {
  return status_of(handle_, sqlite3_wal_checkpoint_v2(
                                handle_, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                wal_frames, checkpointed));
}

Status Database::last_error(int code) const { return status_of(handle_, code); }

}  // namespace quillmere::records
