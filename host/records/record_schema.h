// Creating a record file's schema, or checking an existing file against
// the definitions it is opened with.
//
// A new file gets its tables, indexes and meta rows (record_sql.h). An
// existing file is accepted only when it is a record file of this format
// with exactly the key definitions given; its record length may change,
// but not below the longest record it holds (that would cut records).
#ifndef QUILLMERE_HOST_RECORDS_RECORD_SCHEMA_H_
#define QUILLMERE_HOST_RECORDS_RECORD_SCHEMA_H_

#include <cstdint>
#include <string_view>

#include "host/records/sqlite_db.h"
#include "module/host/records.h"

namespace quillmere::records {

// What the engine needs to know of a file it opened.
struct FileFacts {
  int64_t last_position = 0;   // highest position ever handed out
  int64_t longest_record = 0;  // longest record stored, as a bound
};

// Prepares the open connection `db` of the file called `name` (used in
// messages) for records of `record_length` bytes with keys `layout`, which
// must be sound (layout_fault empty). Runs in its own transaction and
// commits it. A failure message names the file and, for a refusal, the
// difference between what the file holds and what was asked.
Result<FileFacts> prepare_file(Database& db, std::string_view name,
                               int record_length,
                               const host::RecordLayout& layout);

// Records the longest record length stored so far; part of the caller's
// transaction.
Status store_longest_record(Database& db, int64_t longest);

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_SCHEMA_H_
