// The keyed record engine as the host runs it: the record database of the
// installation, its open record files, the current one, and the call
// boundaries.
//
// Every record file the module opens is a table of one SQLite database,
// kRecordDatabaseName in the home folder (record_sql.h gives its schema),
// so the writes of one call to any number of files are one transaction:
// all of them are kept or none. An installation of the older layout (one
// database per record file) is moved into it on the first open
// (record_migration.h). The host's core drives the engine around every
// call into a module:
//
//   store.set_home(dir); set_durability(...);   at start-up
//   store.set_page_cache(kib);                  at start-up
//   store.set_min_free_bytes(n);                at start-up
//   ... module call: host::get_record, ...      (module/host/records.h)
//   Status s = store.commit_call();             when the call returns
//   store.checkpoint_in_background();           each second, from the loop
//   store.checkpoint_idle();                    when checkpoint_due()
//   store.rollback_call(); store.close_all();   on a fatal stop
//   store.close_all();                          at shutdown
//
// commit_call() commits the call's one transaction; a failure there, or an
// SQLite failure during the call, rolls every file's changes of the call
// back together and is returned. While the free space of the home's
// filesystem is below the bound (space_guard.h), writes are refused: each
// reports failure and nothing of it is stored, while reads go on.
//
// RecordStore is the engine as a class: each host's context holds one
// (host/core/host_context.h), and the host:: operations use the active
// context's. Single-threaded: everything runs on the host's loop thread, except
// the checkpoints that checkpoint_in_background hands to a worker thread
// with a connection of its own (checkpointer.h).
#ifndef QUILLMERE_HOST_RECORDS_RECORD_ENGINE_H_
#define QUILLMERE_HOST_RECORDS_RECORD_ENGINE_H_

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/records/checkpointer.h"
#include "host/records/record_database.h"
#include "host/records/record_file.h"
#include "host/records/sqlite_db.h"
#include "module/host/records.h"

namespace quillmere::records {

// WAL frames (pages) past which the database's WAL counts as large.
inline constexpr int kIdleCheckpointFrames = 256;  // checkpoint when idle
inline constexpr int kWalBoundFrames = 16 * 1024;  // checkpoint even if busy

class RecordStore {
 public:
  RecordStore() = default;
  // Commits the open transaction and closes every file and the database.
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // The folder whose record database later opens use; set before the
  // first open (or after close_all).
  void set_home(const std::filesystem::path& dir) { home_ = dir; }
  const std::filesystem::path& home() const { return home_; }
  // Apply now and to a database opened later: the durability, the page
  // cache bound of the database in KiB, the free space below which writes
  // are refused (0: never), and where the engine reports what it did on
  // its own (refused writes, files moved into the database).
  void set_durability(Durability durability);
  void set_page_cache(int kib);
  void set_min_free_bytes(int64_t bytes);
  void set_reporter(Reporter reporter);
  // Tests: another way to learn the free space (space_guard.h).
  void set_free_space_probe(SpaceGuard::Probe probe);

  // Opens the record file `name` (a plain file name; letter case is
  // ignored) and makes it current; the handle (never 0, never reused) on
  // success. The record database is opened (and an older layout moved
  // into it) on the first open. Opening a file that is already open
  // returns its handle when the record length and keys are the same, and
  // fails otherwise. Failure messages name the file and the fault.
  Result<int> open(std::string_view name, int record_length,
                   const host::RecordLayout& layout);
  // Makes an open file current; false (nothing changes) when `handle` is
  // not an open file.
  bool select(int handle);
  // Closes `handle`; no file is current when it was. Its changes of the
  // call are committed with the call (commit_call). Unknown handles are
  // ignored.
  void close(int handle);

  // The current file, or null when none is open and selected.
  RecordFile* current();
  // The open file of `handle`, or null.
  RecordFile* file(int handle);

  // Commits the call's transaction. On failure every change of the call,
  // to every file, is rolled back and the status says why.
  Status commit_call();
  // Drops the current call's uncommitted changes to every file.
  void rollback_call();
  // Commits, closes every file and the database; the first failure.
  Status close_all();
  // A passive checkpoint when the database's WAL holds at least
  // kIdleCheckpointFrames frames. Failures are left for the next try.
  void checkpoint_idle();
  // The same checkpoints, run on the checkpointer's thread; first ends the
  // read transactions that calls left open, so that the checkpoints can
  // copy everything and the WAL can start again from its beginning.
  void checkpoint_in_background();
  // Blocks until the background checkpoints asked for have run (tests).
  void wait_for_background_checkpoints() { background_.wait_until_idle(); }
  // Whether the database's WAL passed kWalBoundFrames.
  bool checkpoint_due() const;
  // The open database, or null before the first open.
  RecordDatabase* database() { return database_.get(); }

 private:
  Status open_database();
  void remember_positions(const RecordFile& file);
  std::string position_key(std::string_view name) const;

  std::filesystem::path home_;
  Durability durability_ = Durability::kNormal;
  int page_cache_kib_ = kDefaultPageCacheKiB;
  int64_t min_free_bytes_ = kDefaultMinFreeBytes;
  Reporter reporter_;
  SpaceGuard::Probe free_space_probe_;
  std::unique_ptr<RecordDatabase> database_;
  std::vector<std::unique_ptr<RecordFile>> files_;  // handle - 1
  int current_ = 0;
  // The highest position handed out in each file closed so far (by home
  // and name in capitals), so that a reopen never hands out a position of a
  // rolled-back insert.
  std::map<std::string, int64_t> last_positions_;
  Checkpointer background_;
};

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_ENGINE_H_
