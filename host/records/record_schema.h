// Creating a record file's table in the record database, or checking an
// existing one against the definitions it is opened with.
//
// A new file gets its table, indexes and meta rows (record_sql.h). An
// existing file is accepted only when it is a record file of this format
// with exactly the key definitions given; its record length may change,
// but not below the longest record it holds (that would cut records).
#ifndef QUILLMERE_HOST_RECORDS_RECORD_SCHEMA_H_
#define QUILLMERE_HOST_RECORDS_RECORD_SCHEMA_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "host/records/sqlite_db.h"
#include "module/host/records.h"

namespace quillmere::records {

// What the engine needs to know of a file it opened.
struct FileFacts {
  int64_t last_position = 0;   // highest position ever handed out
  int64_t longest_record = 0;  // longest record stored, as a bound
};

// Prepares the table of the file `name` in the record database `db` for
// records of `record_length` bytes with keys `layout`, which must be sound
// (layout_fault empty). Runs inside the caller's transaction, under a
// savepoint of its own: a refusal changes nothing. A failure message names
// the file and, for a refusal, the difference between what the file holds
// and what was asked.
Result<FileFacts> prepare_file(Database& db, std::string_view name,
                               int record_length,
                               const host::RecordLayout& layout);

// Records the longest record length of file `name` stored so far; part of
// the caller's transaction.
Status store_longest_record(Database& db, std::string_view name,
                            int64_t longest);

// The meta rows of file `name` (none when it has none).
using MetaRows = std::map<std::string, std::string, std::less<>>;
Result<MetaRows> read_file_meta(Database& db, std::string_view name);
Status put_file_meta(Database& db, std::string_view name,
                     std::string_view field, std::string_view value);
// Whether the database holds a table called `name` (letter case ignored).
Result<bool> table_exists(Database& db, std::string_view name);
// The highest position ever handed out in the table of `name`.
Result<int64_t> highest_position(Database& db, std::string_view name);

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_SCHEMA_H_
