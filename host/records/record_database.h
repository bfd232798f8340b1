// The record database: the one SQLite database (kRecordDatabaseName in the
// home folder) that holds every record file of an installation as a table,
// and the transaction of the current host call on it.
//
// One database, so that one transaction covers every file a call writes:
// in WAL mode SQLite commits atomically per database file only (also
// across ATTACHed files), so record files kept as separate databases could
// be left with one file's part of a call committed and not the other's.
//
// The call's transaction: the first operation after a commit or rollback
// begins one (a read). The first write of a call asks the space guard
// (space_guard.h) for itself and an allowance for the rest of the call;
// when it refuses, every write of the call reports failure and nothing is
// stored, so a call is refused whole, never half way. commit()
// at the end of the call commits everything at once; a failure there, or
// one recorded during the call (an SQLite failure inside an operation:
// I/O, full disk), rolls every file's changes of the call back together
// and is returned.
//
// A call that only read keeps its read transaction open for the next call
// instead of committing it: each line a user types then costs no lock and
// unlock of the database. release_read() ends it (before a checkpoint, when
// the loop is idle, at close), so other processes' readers and the
// checkpoints are never held back for long. Another process (a sysop's
// tool) may commit while a read is kept; the first write of a call on such
// a stale snapshot cannot go on in it (SQLite's BUSY_SNAPSHOT), and
// renew_for_write() then ends the read and begins the call's transaction
// afresh, so the write is made, not dropped.
//
// Each open record file is a Member: the database tells it when its
// statements must end (the transaction ends), when the call's changes are
// gone, and asks for its last writes before the commit.
//
// Single-threaded, except the checkpoints (checkpointer.h), which run on a
// connection of their own.
#ifndef QUILLMERE_HOST_RECORDS_RECORD_DATABASE_H_
#define QUILLMERE_HOST_RECORDS_RECORD_DATABASE_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/records/record_schema.h"
#include "host/records/space_guard.h"
#include "host/records/sqlite_db.h"
#include "module/host/records.h"

namespace quillmere::records {

// What the first write of a call asks the space guard for beyond its own
// bytes: the rest of a posting (the table, the user's record).
inline constexpr int64_t kCallAllowanceBytes = 64 * 1024;

// The page cache bound of the database unless the host sets another.
inline constexpr int kDefaultPageCacheKiB = 1024 * 1024;

enum class Durability {
  kNormal,  // synchronous=NORMAL: a commit survives the process dying
  kFull,    // synchronous=FULL: a commit is on disk before the call returns
};

class RecordDatabase {
 public:
  class Member {
   public:
    virtual ~Member() = default;
    // The call ends: walks end; when `transaction_ends`, every running
    // statement of the member ends too.
    virtual void on_call_end(bool transaction_ends) = 0;
    // The call's changes are gone (rolled back).
    virtual void on_rolled_back() = 0;
    // The member's last writes of the call, inside its transaction.
    virtual Status before_commit() = 0;
    virtual void on_committed() = 0;
    // The transaction began afresh on another process's changes.
    virtual void on_snapshot_renewed() = 0;
  };

  // Opens (creating when missing) the database of `home` and moves record
  // files of the older layout (one database per file) into it
  // (record_migration.h). Failure messages name the database.
  static Result<std::unique_ptr<RecordDatabase>> open(
      const std::filesystem::path& home, Durability durability,
      Reporter reporter);
  ~RecordDatabase();
  RecordDatabase(const RecordDatabase&) = delete;
  RecordDatabase& operator=(const RecordDatabase&) = delete;

  Database& connection() { return db_; }
  const std::filesystem::path& path() const { return path_; }
  void join(Member* member) { members_.push_back(member); }
  void leave(Member* member);

  // Prepares the table of a record file (record_schema.h): in a
  // transaction of its own, or, after writes of the current call, inside
  // the call's transaction (made again should the call be rolled back).
  Result<FileFacts> prepare(std::string_view name, int record_length,
                            const host::RecordLayout& layout);

  // ---- The call's transaction.

  // Before a read: begins a transaction when none is open. False (and the
  // call failed) when it cannot.
  bool begin_operation();
  // Before a write of about `bytes`: false when the call has failed, the
  // space guard refused the call's first write or no transaction can
  // begin.
  bool begin_write(int64_t bytes);
  // A write statement changed the database.
  void note_written() { wrote_ = true; }
  // A write met a stale snapshot or a busy database: when the call has not
  // written yet, ends its read and begins its transaction afresh for
  // writing (waiting for another writer as long as the busy timeout); true
  // when the write may be tried again.
  bool renew_for_write();
  // An SQLite failure inside an operation: every change of the call is
  // rolled back, further writes are refused until the call ends, and
  // commit() returns `failure`.
  void fail_call(const Status& failure);
  bool call_failed() const { return failed_call_.has_value(); }
  Status commit();
  void release_read();
  void rollback();
  bool in_transaction() const { return db_.in_transaction(); }

  // ---- Settings and upkeep.

  Status set_durability(Durability durability);
  Status set_page_cache(int kib);
  Result<int> page_cache_kib();
  SpaceGuard& space() { return space_; }
  // Frames in the WAL after the last commit that are not checkpointed.
  int wal_frames() const { return wal_frames_; }
  // A passive checkpoint on this connection; ends a kept read first.
  Status checkpoint();
  // Closes the connection; every member must have left.
  Status close();

 private:
  struct Creation {
    std::string name;
    int record_length;
    host::RecordLayout layout;
  };

  RecordDatabase(Database db, std::filesystem::path path, Reporter reporter);
  static int on_wal_commit(void* context, sqlite3* db, const char* schema,
                           int frames);
  void end_statements(bool transaction_ends);
  void drop_changes();
  void make_again(const std::vector<Creation>& creations);
  Status run_fixed(Statement& slot, const char* sql);

  Database db_;
  std::filesystem::path path_;
  Reporter reporter_;
  SpaceGuard space_;
  std::vector<Member*> members_;
  std::optional<Status> failed_call_;
  bool wrote_ = false;          // the open transaction holds writes
  bool space_asked_ = false;    // by a write of the current call
  bool space_refused_ = false;  // the current call's writes are refused
  int wal_frames_ = 0;
  // Tables made inside the current call's transaction.
  std::vector<Creation> created_in_call_;
  // BEGIN and COMMIT run once per host call: prepared, not parsed each time.
  Statement begin_;
  Statement commit_;
};

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_DATABASE_H_
