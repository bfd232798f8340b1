// One open record file: an SQLite database of fixed-layout records found by
// position or by key, with one current record.
//
// Cursor (the current record and where get-next continues):
//
//       find / find_at / insert             erase
//   kNone ------------------------> kOnRecord -------> kAfterDelete
//     ^                               |  ^                  |
//     |  failed find / next past end  |  |   find_next ok   |
//     +-------------------------------+  +------------------+
//        (also rollback, from any state)
//
//   kNone         no current record and nothing to continue from.
//   kOnRecord     `position` is the current record; `key_value` its encoded
//                 value in key `key_number`, the key of the last positioning.
//                 update and erase act on it.
//   kAfterDelete  the current record was deleted: no current record, but
//                 find_next continues from the deleted record's key value
//                 and position.
//
// Calls and transactions: the file is a table of the record database and
// takes part in the call's one transaction on it (record_database.h). An
// SQLite failure inside an operation (I/O, full disk) makes the operation
// report nothing found or nothing stored and rolls back the whole call's
// changes to every file; a write the space guard refuses reports nothing
// stored. A read transaction kept from one call to the next (see
// record_database.h) is shared by every file.
//
// Get-next on a unique key keeps its query stepping from one call of
// find_next to the next (the walk) instead of seeking afresh each time. A
// walk continues only while the cursor is still on the record it returned
// last (a find_at of that same record keeps it), and ends at every write
// to the file and at the end of the call, so it never returns what the
// file no longer holds. Greater and greater-or-equal lookups with the
// record on a unique key go through kept scans (record_scans.h), which end
// at every write to the file, at the end of a call that wrote to any file,
// at a rollback and with the read transaction. Positions are handed out
// from memory as well as from the table, so even a position of a
// rolled-back insert is never handed out again while the process runs.
//
// Single-threaded.
#ifndef QUILLMERE_HOST_RECORDS_RECORD_FILE_H_
#define QUILLMERE_HOST_RECORDS_RECORD_FILE_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/records/record_database.h"
#include "host/records/record_key.h"
#include "host/records/record_scans.h"
#include "host/records/record_sql.h"
#include "host/records/sqlite_db.h"
#include "module/host/records.h"

namespace quillmere::records {

class RecordFile : private RecordDatabase::Member {
 public:
  // Opens (creating when missing) the table of the file `name` in
  // `database` for records of `record_length` bytes with keys `layout`.
  // Fails when the layout is unsound, the table is not a record file's,
  // holds other key definitions or a record longer than `record_length`;
  // the message names the file and the fault. Positions handed out are
  // above both the table's highest position and `last_position_at_least`
  // (what an earlier open of the same file in this process handed out,
  // rolled-back inserts included). `database` must outlive the file.
  static Result<std::unique_ptr<RecordFile>> open(
      RecordDatabase& database, const std::string& name, int record_length,
      const host::RecordLayout& layout, int64_t last_position_at_least = 0);

  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const std::string& name() const { return name_; }
  int record_length() const { return record_length_; }
  const host::RecordLayout& layout() const { return layout_; }

  // ---- Positioning: true when a record was found; it is then current and
  // the cursor is in key `key_number`. False leaves no current record.

  // By `query` (any but kNextAmongEqual, kAtPosition and kAfter) in key
  // `key_number` (< key_count). `key_value` holds the key's segments one
  // after the other and may be null only for kFirst. When `buffer` is not
  // null the record is copied into it: record_length bytes, the stored
  // bytes and zeros after them.
  bool find(int key_number, Query query, const void* key_value, void* buffer);
  // The next record in the key of the last positioning, after the current
  // record or after the deleted one. Reads no record.
  bool find_next();
  // The record at `position`, positioning in key `key_number`.
  bool find_at(int64_t position, int key_number, void* buffer);
  // The current record's position; 0 when there is none.
  int64_t current_position() const;
  // Leaves no current record and nothing for find_next (a positioning
  // that could not be made).
  void clear_position() { cursor_.state = CursorState::kNone; }

  // ---- Writes: true when done.

  // Stores a new record of record.size() bytes (1 to record_length). False,
  // storing nothing, when a unique key would be duplicated. The new record
  // becomes current.
  bool insert(std::span<const uint8_t> record);
  // Rewrites the current record with record.size() bytes (1 to
  // record_length). False, changing nothing, when there is no current
  // record or a unique key would be duplicated.
  bool update(std::span<const uint8_t> record);
  // Deletes the current record (kAfterDelete). False without one.
  bool erase();

  // ---- The database it belongs to.

  // Ends the file's statements and leaves the database; the call's
  // changes to the file stay in the call's transaction. The object is
  // unusable afterwards.
  void close();
  // The most memory the database keeps of its pages, in KiB.
  Result<int> page_cache_kib() { return base_.page_cache_kib(); }
  // Frames in the database's WAL after the last commit not checkpointed.
  int wal_frames() const { return base_.wal_frames(); }
  // The highest position handed out so far (committed or not).
  int64_t last_position() const { return next_position_ - 1; }
  bool in_transaction() const { return base_.in_transaction(); }
  // A passive checkpoint of the database; skipped inside a transaction.
  Status checkpoint() { return base_.checkpoint(); }

  // SQLite virtual-machine steps of every positioning query so far (a
  // measure of how much each lookup scans).
  int64_t vm_steps() const { return vm_steps_; }

 private:
  enum class CursorState { kNone, kOnRecord, kAfterDelete };
  struct Cursor {
    CursorState state = CursorState::kNone;
    int key_number = 0;
    int64_t position = 0;
    EncodedKey key_value;
  };

  RecordFile(RecordDatabase& database, std::string name, int record_length,
             const host::RecordLayout& layout, int64_t last_position,
             int64_t longest_record);

  // RecordDatabase::Member.
  void on_call_end(bool transaction_ends) override;
  void on_rolled_back() override;
  Status before_commit() override;
  void on_committed() override;
  void on_snapshot_renewed() override;

  // The walk of get-next on a unique key (see the file comment).
  struct Walk {
    bool active = false;
    int key_number = 0;
    int64_t position = 0;  // of the record it returned last
    EncodedKey from;       // bound to its query while it runs
  };

  bool begin_operation();
  bool begin_write(std::size_t bytes);
  void fail_call(const Status& failure);
  Status retried_if_stale(Status status, Statement& statement, int64_t position,
                          std::span<const uint8_t> record);
  bool settle(const Result<bool>& found);
  template <typename MakeSql>
  Statement* statement(Statement& slot, MakeSql make_sql);
  Statement* query_statement(Query query, int key_number, bool with_data);
  Result<bool> position_by(Query query, int key_number, bool with_data,
                           std::span<const uint8_t> value, int64_t position,
                           void* buffer);
  Result<bool> position_by_scan(Query query, int key_number, void* buffer);
  void take_row(const Statement& statement, int key_number);
  bool next_after(const EncodedKey& value, int64_t position);
  bool walk_continues() const;
  Result<bool> step_walk(bool continuing, int64_t position);
  void end_walk();
  void copy_out(std::span<const uint8_t> data, void* buffer) const;
  void encode_keys(std::span<const uint8_t> record);
  Status run_write(Statement& statement, int64_t position,
                   std::span<const uint8_t> record);
  Status run_erase(Statement& statement);
  void learn_positions();
  bool fits(std::span<const uint8_t> record) const;
  void assert_invariants() const;

  RecordDatabase& base_;
  Database& db_;  // base_'s connection
  const std::string name_;
  const int record_length_;
  const host::RecordLayout layout_;

  Cursor cursor_;
  Walk walk_;
  ScanSet scans_{db_, name_};
  int64_t next_position_;
  int64_t stored_longest_;   // as committed in the meta table
  int64_t pending_longest_;  // including this call's writes
  // Another process may have written since next_position_ was learned.
  bool positions_unsure_ = false;
  int64_t vm_steps_ = 0;

  // Prepared statements, made on first use: [key][query * 2 + with_data].
  std::array<std::array<Statement, kQueryCount * 2>, host::kMaxKeys> queries_;
  Statement insert_;
  Statement update_;
  Statement delete_;
  std::array<EncodedKey, host::kMaxKeys> keys_;  // scratch for writes
  EncodedKey value_;                             // scratch for lookups
};

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_FILE_H_
