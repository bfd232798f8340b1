// Kept scans of a record file: greater and greater-or-equal lookups with
// the record, on a unique key, that continue from an earlier lookup are
// answered by stepping a query left running instead of seeking afresh.
//
// A user reading on (N at the reading prompt) or a search stepping through
// a sub-board asks, call after call, for the first record above the one it
// had last. Each such lookup would seek through the key's index and then
// the table again. A lookup continues from a record found earlier when it
// asks for greater than that record's value, or greater-or-equal to the
// value right after it (the same bytes, one more as a big-endian number:
// the next message number of the same sub-board). Its answer is then the
// first record above the earlier one, since encoded values of a key all
// have the key's length and none lies between the two.
//
// The set remembers the values of the last lookups it was told of
// (note()). The first lookup that continues one of them starts a scan, a
// query over the key in order from after that value; later lookups that
// continue the scan's last row take its next row. Lookups that continue
// nothing are left to the caller's own query, so random lookups cost no
// more than before.
//
// A scan stays valid only while the file does not change under it: the
// record file ends every scan at each write, at the end of a call that
// wrote, at a rollback and when it ends its read transaction (see
// record_file.h). Between calls that only read they are kept, so the next
// step of the same search finds its scan again. The values remembered
// stay valid through writes: a scan started from one asks for what lies
// above it in the file as it is then.
//
// Single-threaded; belongs to one RecordFile and its connection.
#ifndef QUILLMERE_HOST_RECORDS_RECORD_SCANS_H_
#define QUILLMERE_HOST_RECORDS_RECORD_SCANS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/records/record_key.h"
#include "host/records/record_sql.h"
#include "host/records/sqlite_db.h"

namespace quillmere::records {

class ScanSet {
 public:
  // Scans kept at once: enough for the searches and readers that take
  // turns between writes; each holds one prepared query.
  static constexpr int kKeptScans = 16;

  // `db` and `file` (the record file's name) must outlive the set (the
  // record file owns both).
  ScanSet(Database& db, const std::string& file) : db_(db), file_(file) {}
  ScanSet(const ScanSet&) = delete;
  ScanSet& operator=(const ScanSet&) = delete;

  // Whether continue_lookup() may answer `query` on a key: greater or
  // greater-or-equal on a key without duplicates.
  static bool handles(Query query, bool key_has_duplicates);

  // When the lookup of `query` for `value` in key `key_number` continues
  // a scan or a value noted: the statement standing on the answer's row
  // (columns as record_sql.h gives them, with the data), valid until the
  // next call of this set, or null when no record is above. std::nullopt
  // when it continues nothing: the caller looks it up itself. A failure of
  // SQLite is returned as it is.
  Result<std::optional<const Statement*>> continue_lookup(
      Query query, int key_number, std::span<const uint8_t> value);
  // Remembers the value a lookup of key `key_number` found, for a later
  // lookup to continue.
  void note(int key_number, std::span<const uint8_t> key);

  // Ends every scan; the last value each found is noted.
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

  struct Recent {
    int key_number = -1;  // -1: none
    EncodedKey key;
  };

  Scan* continuation(Query query, int key_number,
                     std::span<const uint8_t> value);
  const EncodedKey* recent_continued(Query query, int key_number,
                                     std::span<const uint8_t> value);
  Scan& free_slot(int key_number);
  Status start(Scan& scan, int key_number, std::span<const uint8_t> last);
  Result<bool> step(Scan& scan);
  void end(Scan& scan);

  Database& db_;
  const std::string& file_;
  std::array<Scan, kKeptScans> scans_;
  std::array<Recent, kKeptScans> recent_;
  std::size_t next_recent_ = 0;
  uint64_t uses_ = 0;
  int64_t vm_steps_ = 0;
};

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_SCANS_H_
