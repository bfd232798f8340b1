// The keyed record engine as the host runs it: the set of open record
// files of the installation, the current one, and the call boundaries.
//
// Each record file the module opens is one SQLite database of that name in
// the home folder (record_sql.h gives its schema). The host's core drives
// the engine around every call into a module:
//
//   store.set_home(dir); set_durability(...);   at start-up
//   store.set_page_cache(kib);                  at start-up
//   ... module call: host::get_record, ...      (module/host/records.h)
//   Status s = store.commit_call();             when the call returns
//   store.checkpoint_in_background();           each second, from the loop
//   store.checkpoint_idle();                    when checkpoint_due()
//   store.rollback_call(); store.close_all();   on a fatal stop
//   store.close_all();                          at shutdown
//
// The writes of one call are committed together. A file's changes within
// a call are kept entirely or not at all: an SQLite failure inside an
// operation drops that call's changes to the file (commit_call reports
// it). Files are separate databases, so a call that writes to two files
// may, after a failure, keep its changes to one and not the other.
//
// RecordStore is the engine as a class: each host's context holds one
// (host/core/host_context.h), and the host:: operations use the active
// context's. Single-threaded: everything runs on the host's loop thread, except
// the checkpoints that checkpoint_in_background hands to a worker thread
// with connections of its own (checkpointer.h).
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
#include "host/records/record_file.h"
#include "host/records/sqlite_db.h"
#include "module/host/records.h"

namespace quillmere::records {

// WAL frames (pages) past which a file's WAL counts as large.
inline constexpr int kIdleCheckpointFrames = 256;  // checkpoint when idle
inline constexpr int kWalBoundFrames = 16 * 1024;  // checkpoint even if busy

class RecordStore {
 public:
  RecordStore() = default;
  // Commits and closes every open file.
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // The folder later opens look in.
  void set_home(const std::filesystem::path& dir) { home_ = dir; }
  const std::filesystem::path& home() const { return home_; }
  // Apply to open files and to later opens: the durability, and the page
  // cache bound of each file in KiB.
  void set_durability(Durability durability);
  void set_page_cache(int kib);

  // Opens the file `name` (a plain file name) of the home folder and makes
  // it current; the handle (never 0, never reused) on success. Opening a
  // file that is already open returns its handle when the record length
  // and keys are the same, and fails otherwise. Failure messages name the
  // file and the fault.
  Result<int> open(std::string_view name, int record_length,
                   const host::RecordLayout& layout);
  // Makes an open file current; false (nothing changes) when `handle` is
  // not an open file.
  bool select(int handle);
  // Commits and closes `handle`; no file is current when it was. A failed
  // commit is reported by the next commit_call. Unknown handles are
  // ignored.
  void close(int handle);

  // The current file, or null when none is open and selected.
  RecordFile* current();
  // The open file of `handle`, or null.
  RecordFile* file(int handle);

  // Commits every open file's transaction. On failure, the failing files'
  // changes of this call are rolled back and the status names them.
  Status commit_call();
  // Drops the current call's uncommitted changes to every file.
  void rollback_call();
  // Commits and closes every file; the first failure.
  Status close_all();
  // A passive checkpoint of every file whose WAL holds at least
  // kIdleCheckpointFrames frames. Failures are left for the next try.
  void checkpoint_idle();
  // The same checkpoints, run on the checkpointer's thread; first ends the
  // read transactions that calls left open, so that the checkpoints can
  // copy everything and the WAL can start again from its beginning.
  void checkpoint_in_background();
  // Blocks until the background checkpoints asked for have run (tests).
  void wait_for_background_checkpoints() { background_.wait_until_idle(); }
  // Whether some file's WAL passed kWalBoundFrames.
  bool checkpoint_due() const;

 private:
  static void keep_first(std::optional<Status>& first, const Status& status);
  void remember_positions(const RecordFile& file);

  std::filesystem::path home_;
  Durability durability_ = Durability::kNormal;
  int page_cache_kib_ = kDefaultPageCacheKiB;
  std::vector<std::unique_ptr<RecordFile>> files_;  // handle - 1
  int current_ = 0;
  std::optional<Status> deferred_failure_;  // of a close, for commit_call
  // The highest position handed out in each file closed so far (by path),
  // so that a reopen never hands out a position of a rolled-back insert.
  std::map<std::string, int64_t> last_positions_;
  Checkpointer background_;
};

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_ENGINE_H_
