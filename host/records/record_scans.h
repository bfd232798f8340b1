// Kept scans of a record file: greater and greater-or-equal lookups with
// the record, on a unique key, answered by stepping a query that an
// earlier lookup left running instead of seeking afresh.
//
// A user reading on (N at the reading prompt) or a search stepping through
// a sub-board asks, call after call, for the first record above the one it
// had last. Each such lookup would seek through the key's index and then
// the table again. A scan is a query over the key in order, (kN, position)
// > (value, position), left standing on the row it returned last. A lookup
// greater than that row's value, or greater-or-equal to the value right
// after it (the same bytes, one more as a big-endian number: the next
// message number of the same sub-board), is answered by the scan's next
// row, since no record lies between two rows that follow each other in the
// key's order. Any other lookup starts a scan of its own, in the slot used
// least recently.
//
// Scans stay valid only while the file does not change under them: the
// record file ends them all at every write, at the end of a call that
// wrote, at a rollback and when it ends its read transaction (see
// record_file.h). Between calls that only read they are kept, so the next
// line of the same user or the next step of the same search finds its
// scan again.
//
// Single-threaded; belongs to one RecordFile and its connection.
#ifndef QUILLMERE_HOST_RECORDS_RECORD_SCANS_H_
#define QUILLMERE_HOST_RECORDS_RECORD_SCANS_H_

#include <array>
#include <cstdint>
#include <span>

#include "host/records/record_key.h"
#include "host/records/record_sql.h"
#include "host/records/sqlite_db.h"

namespace quillmere::records {

class ScanSet {
 public:
  // Scans kept at once: enough for the searches and readers that take
  // turns between writes; each holds one prepared query.
  static constexpr int kKeptScans = 16;

  // `db` must outlive the set (the record file owns both).
  explicit ScanSet(Database& db) : db_(db) {}
  ScanSet(const ScanSet&) = delete;
  ScanSet& operator=(const ScanSet&) = delete;

  // Whether seek() answers `query` on a key: greater or greater-or-equal
  // on a key without duplicates.
  static bool handles(Query query, bool key_has_duplicates);

  // The first record of key `key_number` above `value` (kGreater) or at
  // or above it (kGreaterOrEqual), in the key's order: the statement
  // standing on its row (columns as record_sql.h gives them, with the
  // data), valid until the next call of this set; null when there is
  // none. A failure of SQLite is returned as it is.
  Result<const Statement*> seek(Query query, int key_number,
                                std::span<const uint8_t> value);

  // Ends every scan; the next lookup seeks afresh.
  void end_all();
  // Drops the prepared queries (before the connection closes).
  void clear();

  // SQLite virtual-machine steps run since the last call.
  int64_t take_vm_steps();

 private:
  struct Scan {
    Statement statement;  // prepared for key_number; stepping while active
    int key_number = -1;  // -1: nothing prepared yet
    bool active = false;
    EncodedKey bound;     // bound to the statement while it runs
    EncodedKey last_key;  // the key value of the row it returned last
    uint64_t last_used = 0;
  };

  Scan* continuation(Query query, int key_number,
                     std::span<const uint8_t> value);
  Scan& free_slot(int key_number);
  Status start(Scan& scan, Query query, int key_number,
               std::span<const uint8_t> value);
  Result<bool> step(Scan& scan);
  void end(Scan& scan);

  Database& db_;
  std::array<Scan, kKeptScans> scans_;
  uint64_t uses_ = 0;
  int64_t vm_steps_ = 0;
};

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_SCANS_H_
