// The SQL text of the record database: its schema and every statement the
// engine runs on it. Kept apart from the engine so the tests can check the
// query plan of each statement.
//
// Every record file of an installation is a table of one SQLite database,
// kRecordDatabaseName in the home folder, so that one transaction covers
// every file a call writes. The table is named by the record file's name as
// the module opens it (for example "QUIMETMS.DAT", quoted in SQL):
//
//   "NAME"(position INTEGER PRIMARY KEY AUTOINCREMENT,
//          data BLOB NOT NULL, k0 BLOB, k1 BLOB, ...)
//     one row per record: `data` the record's bytes as stored, kN the
//     encoded value of key N (record_key.h); index "NAME:kN" on (kN) when
//     key N is unique (a UNIQUE index), on (kN, position) when it allows
//     duplicates, so equal values are ordered by position. AUTOINCREMENT
//     keeps the highest position in sqlite_sequence even after its record
//     is deleted.
//   record_meta(file TEXT COLLATE NOCASE, name TEXT, value,
//               PRIMARY KEY(file, name))
//     per file: "format", "record_length", "longest_record", "key_count"
//     and "key0" to "key3" (describe_key texts).
//
// SQLite's table names ignore ASCII letter case, so record file names do
// too. Every positioning query returns the columns (position, kN[, data]).
#ifndef QUILLMERE_HOST_RECORDS_RECORD_SQL_H_
#define QUILLMERE_HOST_RECORDS_RECORD_SQL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "module/host/records.h"

namespace quillmere::records {

// Positioning queries in key N. ?1 is an encoded key value, ?2 a position.
enum class Query : uint8_t {
  kEqual,           // first (lowest position) with kN = ?1
  kGreater,         // first with kN > ?1
  kGreaterOrEqual,  // first with kN >= ?1
  kLessOrEqual,     // last (highest position) with kN <= ?1
  kFirst,           // first in key order
  kNextAmongEqual,  // first with kN = ?1 and position > ?2
  kAtPosition,      // the record at position ?1
  kAfter,           // those with (kN, position) > (?1, ?2), in order;
                    // stepped row by row by get-next, unique keys only
};
inline constexpr int kQueryCount = 8;

// Result columns of every positioning query.
inline constexpr int kColumnPosition = 0;
inline constexpr int kColumnKey = 1;
inline constexpr int kColumnData = 2;  // only when read with data

// The database of every record file, in the home folder.
inline constexpr char kRecordDatabaseName[] = "records.db";
// The table of every file's definitions.
inline constexpr char kMetaTable[] = "record_meta";

// `name` as an SQL identifier: in double quotes, inner quotes doubled.
std::string quoted_name(std::string_view name);

// The statements on the table of record file `file`.
std::string query_sql(std::string_view file, Query query, int key_number,
                      bool with_data);
// ?1 position, ?2 data, ?3.. the encoded keys in key order.
std::string insert_sql(std::string_view file, int key_count);
// ?1 position, ?2 data, ?3.. the encoded keys; changes one row or none.
std::string update_sql(std::string_view file, int key_count);
// ?1 position.
std::string delete_sql(std::string_view file);

// The table and indexes of a new file `file` for `layout`.
std::string schema_sql(std::string_view file, const host::RecordLayout& layout);
// The meta table, when missing.
std::string meta_schema_sql();

// The format number stored under "format"; a file of another format is
// refused.
inline constexpr int64_t kFileFormat = 1;

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_SQL_H_
