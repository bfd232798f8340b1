// A thin RAII wrapper over the SQLite C API: a status type that carries
// SQLite's result code and message, a Database (one connection) and a
// Statement (one prepared statement).
//
// Contract:
// - Every call that can fail returns a [[nodiscard]] Status (or Result<T>);
//   nothing here throws.
// - Database and Statement own their handles: they move, never copy. A
//   Statement must be destroyed before the Database it was prepared on.
// - Blobs and texts bound with bind_blob / bind_text are not copied: the
//   bytes must stay valid until the statement is reset (ScopedReset does it
//   at the end of a use). Column views stay valid until the next step or
//   reset of the statement.
// - Single-threaded: a Database and its statements are used by one thread.
//
// A test seam (FaultInjection) makes the Nth following step or exec fail as
// an I/O error would, so callers can check that a failure at any point
// leaves nothing half-written.
#ifndef QUILLMERE_HOST_RECORDS_SQLITE_DB_H_
#define QUILLMERE_HOST_RECORDS_SQLITE_DB_H_

#include <sqlite3.h>

#include <cassert>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere::records {

// The outcome of one SQLite call: SQLITE_OK, SQLITE_ROW or SQLITE_DONE
// count as success; any other code is a failure with SQLite's message.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(int code, std::string message)
      : code_(code), message_(std::move(message)) {}

  static Status success() { return Status(); }
  // A failure of our own making (not reported by SQLite), as SQLITE_ERROR.
  static Status failure(std::string message) {
    return Status(SQLITE_ERROR, std::move(message));
  }

  bool ok() const {
    return code_ == SQLITE_OK || code_ == SQLITE_ROW || code_ == SQLITE_DONE;
  }
  // A step produced a row.
  bool has_row() const { return code_ == SQLITE_ROW; }
  // A UNIQUE, NOT NULL or other constraint refused the change; the
  // statement changed nothing and the transaction goes on.
  bool is_constraint() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }
  // The extended result code.
  int code() const { return code_; }
  const std::string& message() const { return message_; }
  // "<message> (code N)" for failures, "ok" for success.
  std::string to_string() const;
  // The same failure with `context` put in front of the message.
  Status with_context(std::string_view context) const;
  // Marks a status as looked at where dropping it is the right thing.
  void ignore() const {}

 private:
  int code_ = SQLITE_OK;
  std::string message_;
};

// A value or the failure that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status failure) : status_(std::move(failure)) {  // NOLINT
    assert(!status_.ok());
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  T& value() {
    assert(ok());
    return *value_;
  }
  const T& value() const {
    assert(ok());
    return *value_;
  }
  T* operator->() { return &value(); }

 private:
  Status status_;
  std::optional<T> value_;
};

// Test seam: counts the steps and execs of every connection and, when
// armed, fails the Nth one with SQLITE_IOERR and the message "injected
// fault" without running it. Rollbacks (Database::rollback) are never
// failed, as a failing cleanup would only hide what is under test.
class FaultInjection {
 public:
  // Fails the nth (1-based) step or exec from now; 0 disarms.
  static void fail_nth(int nth);
  static void disarm() { fail_nth(0); }
  // Steps and execs counted since the last reset_count().
  static int64_t count();
  static void reset_count();
  // Called by Statement::step and Database::exec: the injected failure
  // when this call is the one to fail.
  static std::optional<Status> next_call();
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool valid() const { return handle_ != nullptr; }

  // Parameters are 1-based, as in SQL's ?1, ?2.
  Status bind_int64(int index, int64_t value);
  Status bind_blob(int index, std::span<const uint8_t> bytes);
  Status bind_text(int index, std::string_view text);
  Status bind_null(int index);

  // One step: has_row() when a row is ready, ok() without a row when the
  // statement is done, a failure otherwise.
  Status step();
  // Steps to completion, ignoring rows (for writes).
  Status run();
  // Makes the statement ready to run again and drops its bindings.
  void reset();

  // Columns are 0-based. Views stay valid until the next step or reset.
  int64_t column_int64(int index) const;
  std::span<const uint8_t> column_blob(int index) const;
  std::string_view column_text(int index) const;
  bool column_is_null(int index) const;

  // Virtual-machine steps run since the last call (a measure of the work a
  // query did, independent of timing).
  int64_t take_vm_steps();
  const char* sql() const;

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
  Status check(int code) const;

  sqlite3_stmt* handle_ = nullptr;
};

// Resets a statement when a use of it ends, whatever path it ends by.
class ScopedReset {
 public:
  explicit ScopedReset(Statement& statement) : statement_(statement) {}
  ~ScopedReset() { statement_.reset(); }
  ScopedReset(const ScopedReset&) = delete;
  ScopedReset& operator=(const ScopedReset&) = delete;

 private:
  Statement& statement_;
};

class Database {
 public:
  enum class Mode { kReadOnly, kReadWrite, kReadWriteCreate };

  Database() = default;
  ~Database();
  Database(Database&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the database file at `path`. Extended result codes are on.
  static Result<Database> open(const std::filesystem::path& path, Mode mode);

  bool valid() const { return handle_ != nullptr; }
  // Closes the connection; every Statement of it must be gone.
  Status close();

  // Runs one or more SQL statements without results (DDL, PRAGMA, BEGIN).
  Status exec(std::string_view sql);
  // Runs ROLLBACK when a transaction is open. Never injected with faults.
  Status rollback();
  Result<Statement> prepare(std::string_view sql);

  // Inside an explicit transaction (BEGIN without COMMIT/ROLLBACK yet).
  bool in_transaction() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t changes() const;
  void set_busy_timeout(std::chrono::milliseconds timeout);

  // Called after each commit with the number of frames in the WAL.
  using WalHook = int (*)(void* context, sqlite3* db, const char* schema,
                          int frames);
  void set_wal_hook(WalHook hook, void* context);
  // A passive checkpoint of the main database: copies what it can without
  // waiting for readers. `wal_frames` and `checkpointed` receive the frames
  // in the WAL and how many of them were copied.
  Status checkpoint_passive(int* wal_frames, int* checkpointed);

  // The connection's last error, for codes returned by raw calls.
  Status last_error(int code) const;
  sqlite3* handle() const { return handle_; }

 private:
  explicit Database(sqlite3* handle) : handle_(handle) {}

  sqlite3* handle_ = nullptr;
};

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_SQLITE_DB_H_
