// Creation and checking of a record file's schema and meta rows.
#include "host/records/record_schema.h"

#include <algorithm>
#include <string>

#include "host/records/record_key.h"
#include "host/records/record_sql.h"

namespace quillmere::records {
namespace {

using Meta = MetaRows;

// For messages only: inner quotes are not doubled as quoted_name does, so the result must not go
// into SQL.
std::string in_quotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Names the meta row of one key, such as key0. Writing and checking both go through here, so a
// change would make files already stored look as if they lacked their keys.
std::string key_meta_name(int key_number) {
  return "key" + std::to_string(key_number);
}

// The first column of the first row as an integer; 0 for no row or NULL.
// `text` is bound as ?1 when given.
Result<int64_t> query_int(Database& db, std::string_view sql,
                          std::string_view text = {}) {
  Result<Statement> statement = db.prepare(sql);
  if (!statement.ok()) return statement.status();
  // With an empty text, ?1 stays unbound. SQLite treats that as NULL, so a comparison with it
  // matches no row.
  if (!text.empty()) {
    Status bound = statement->bind_text(1, text);
    if (!bound.ok()) return bound;
  }
  Status status = statement->step();
  if (!status.ok()) return status;
  // max() over an empty table still gives one row, holding NULL, which SQLite reads as the integer
  // 0.
  return status.has_row() ? statement->column_int64(0) : int64_t{0};
}

Status put_meta_int(Database& db, std::string_view file, std::string_view name,
                    int64_t value) {
  // Numbers are stored as decimal text, the form the checks below compare with. The temporary
  // string lives until the call returns, which is long enough for a value bound without a copy.
  return put_file_meta(db, file, name, std::to_string(value));
}

// Stops at the first failure and leaves what was already made in place; the savepoint in
// prepare_file takes it back.
Status create_file(Database& db, std::string_view file, int record_length,
                   const host::RecordLayout& layout) {
  Status status = db.exec(schema_sql(file, layout));
  if (status.ok()) status = put_meta_int(db, file, "format", kFileFormat);
  if (status.ok()) {
    status = put_meta_int(db, file, "record_length", record_length);
  }
  // A new file holds no record, so any record length passes the later check against this bound.
  if (status.ok()) status = put_meta_int(db, file, "longest_record", 0);
  if (status.ok()) {
    status = put_meta_int(db, file, "key_count", layout.key_count);
  }
  for (int k = 0; status.ok() && k < layout.key_count; ++k) {
    status =
        put_file_meta(db, file, key_meta_name(k), describe_key(layout.keys[k]));
  }
  return status;
}

// The text for a missing row equals no number or format, so the checks fail on it, and it still
// reads well in a message.
std::string meta_value(const Meta& meta, const std::string& name) {
  auto found = meta.find(name);
  return found == meta.end() ? "(none)" : found->second;
}

// Empty when the stored definitions equal `layout`, otherwise the first
// difference.
std::string layout_difference(const Meta& meta,
                              const host::RecordLayout& layout) {
  // The count goes first because the loop sees only the keys of the layout: a file with three keys
  // opened with its first two would otherwise pass.
  const std::string stored_count = meta_value(meta, "key_count");
  if (stored_count != std::to_string(layout.key_count)) {
    return "the file holds " + stored_count + " keys, opened with " +
           std::to_string(layout.key_count);
  }
  for (int k = 0; k < layout.key_count; ++k) {
    const std::string stored = meta_value(meta, key_meta_name(k));
    // Definitions are compared as text, so any change to what describe_key writes makes existing
    // files refuse to open.
    const std::string wanted = describe_key(layout.keys[k]);
    if (stored != wanted) {
      return "key " + std::to_string(k) + " is stored as " + in_quotes(stored) +
             ", opened as " + in_quotes(wanted);
    }
  }
  return "";
}

// Accepts a new record length unless a stored record is longer. The stored
// bound may be above every record still held (the longest may have been
// deleted), so a refusal is only made on the actual lengths.
Result<int64_t> check_record_length(Database& db, std::string_view file,
                                    const Meta& meta, int record_length) {
  // std::stoll throws on text that is not a number; check_existing_file has ruled that out with
  // is_number before calling.
  const int64_t bound = std::stoll(meta_value(meta, "longest_record"));
  if (bound <= record_length) return bound;
  // Reached only when the bound is above the new length, since this query may read the whole
  // table. With a bound of 500 and a new length of 300, a longest record of 280 is accepted and
  // one of 320 refused.
  Result<int64_t> longest =
      query_int(db, "SELECT max(length(data)) FROM " + quoted_name(file));
  if (!longest.ok()) return longest.status();
  if (longest.value() > record_length) {
    return Status::failure(
        "holds a record of " + std::to_string(longest.value()) +
        " bytes, longer than the record length " +
        std::to_string(record_length) + " it is opened with");
  }
  // Lowers the bound to the true maximum, so the next opening with this length needs no query over
  // the records.
  Status stored = store_longest_record(db, file, longest.value());
  if (!stored.ok()) return stored;
  return longest.value();
}

// At most 18 digits, which always fit in an int64_t; 19 digits could overflow. Signs and blanks
// are rejected too.
bool is_number(const std::string& text) {
  return !text.empty() && text.size() < 19 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

Result<int64_t> check_existing_file(Database& db, std::string_view file,
                                    const Meta& meta, int record_length,
                                    const host::RecordLayout& layout) {
  if (meta_value(meta, "format") != std::to_string(kFileFormat) ||
      !is_number(meta_value(meta, "longest_record"))) {
    return Status::failure("unknown format of its meta rows");
  }
  const std::string difference = layout_difference(meta, layout);
  if (!difference.empty()) {
    return Status::failure("holds other key definitions: " + difference);
  }
  Result<int64_t> longest = check_record_length(db, file, meta, record_length);
  if (!longest.ok()) return longest;
  // Written only once every check has passed. The old length is not compared, as only the stored
  // records limit the new one.
  Status status = put_meta_int(db, file, "record_length", record_length);
  if (!status.ok()) return status;
  return longest;
}

Result<FileFacts> create_or_check(Database& db, std::string_view file,
                                  int record_length,
                                  const host::RecordLayout& layout) {
  Result<bool> exists = table_exists(db, file);
  if (!exists.ok()) return exists.status();
  Result<Meta> meta = read_file_meta(db, file);
  if (!meta.ok()) return meta.status();
  FileFacts facts;
  // Table and meta rows must both be present or both be absent. With neither, the file is created
  // and the facts keep their zeros: no position handed out, no record stored.
  if (!exists.value() && meta->empty()) {
    Status created = create_file(db, file, record_length, layout);
    if (!created.ok()) return created;
    return facts;
  }
  if (!exists.value() || meta->empty()) {
    return Status::failure(
        "not a record file (a table of that name without its definitions, "
        "or definitions without their table)");
  }
  Result<int64_t> longest =
      check_existing_file(db, file, meta.value(), record_length, layout);
  if (!longest.ok()) return longest.status();
  facts.longest_record = longest.value();
  Result<int64_t> highest = highest_position(db, file);
  if (!highest.ok()) return highest.status();
  facts.last_position = highest.value();
  return facts;
}

}  // namespace

Result<FileFacts> prepare_file(Database& db, std::string_view name,
                               int record_length,
                               const host::RecordLayout& layout) {
  const std::string context = "record file " + std::string(name);
  Status begun = db.exec("SAVEPOINT open_record_file");
  if (!begun.ok()) return begun.with_context(context);
  Result<FileFacts> facts = create_or_check(db, name, record_length, layout);
  if (!facts.ok()) {
    // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE must follow to
    // remove it. Both results are ignored so that the caller gets the first failure.
    db.exec("ROLLBACK TO open_record_file").ignore();
    db.exec("RELEASE open_record_file").ignore();
    return facts.status().with_context(context);
  }
  Status released = db.exec("RELEASE open_record_file");
  if (!released.ok()) return released.with_context(context);
  return facts;
}

// The value must not be below any stored record's length, because check_record_length accepts a
// file on this bound alone.
Status store_longest_record(Database& db, std::string_view name,
                            int64_t longest) {
  return put_meta_int(db, name, "longest_record", longest);
}

Result<MetaRows> read_file_meta(Database& db, std::string_view name) {
  Result<Statement> statement =
      db.prepare(std::string("SELECT name, value FROM ") + kMetaTable +
                 " WHERE file = ?1");
  if (!statement.ok()) return statement.status();
  const std::string file(name);  // bound, not copied: kept until the end
  Status bound = statement->bind_text(1, file);
  if (!bound.ok()) return bound;
  MetaRows meta;
  while (true) {
    Status status = statement->step();
    if (!status.ok()) return status;
    if (!status.has_row()) return meta;
    // The primary key (file, name) rules out a second row of the same name, so emplace drops
    // nothing.
    meta.emplace(statement->column_text(0), statement->column_text(1));
  }
}

// The row replaced is found by the primary key, whose file column ignores letter case:
// quimetms.dat overwrites the row of QUIMETMS.DAT instead of adding one.
Status put_file_meta(Database& db, std::string_view name,
                     std::string_view field, std::string_view value) {
  Result<Statement> statement =
      db.prepare(std::string("INSERT OR REPLACE INTO ") + kMetaTable +
                 "(file, name, value) VALUES(?1, ?2, ?3)");
  if (!statement.ok()) return statement.status();
  Status bound = statement->bind_text(1, name);
  if (bound.ok()) bound = statement->bind_text(2, field);
  if (bound.ok()) bound = statement->bind_text(3, value);
  if (!bound.ok()) return bound;
  return statement->run();
}

// Comparisons in sqlite_master heed letter case by default, unlike SQLite's own table names, hence
// the NOCASE.
Result<bool> table_exists(Database& db, std::string_view name) {
  Result<int64_t> count =
      query_int(db,
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                "name = ?1 COLLATE NOCASE",
                name);
  if (!count.ok()) return count.status();
  return count.value() > 0;
}

// sqlite_sequence keeps the highest position even after that record was
// deleted; max(position) covers a table whose sequence row was lost.
Result<int64_t> highest_position(Database& db, std::string_view name) {
  // If positions 1 to 7 were handed out and 7 was deleted, the sequence says 7 and the table 6, so
  // the result is 7 and the position is not taken for a free one. SQLite creates sqlite_sequence
  // with the first AUTOINCREMENT table; before that this query fails.
  Result<int64_t> sequence = query_int(
      db, "SELECT seq FROM sqlite_sequence WHERE name = ?1 COLLATE NOCASE",
      name);
  if (!sequence.ok()) return sequence.status();
  Result<int64_t> highest =
      query_int(db, "SELECT max(position) FROM " + quoted_name(name));
  if (!highest.ok()) return highest.status();
  return std::max(sequence.value(), highest.value());
}

}  // namespace quillmere::records
