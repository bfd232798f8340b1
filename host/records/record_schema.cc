// Creation and checking of a record file's schema and meta rows.
#include "host/records/record_schema.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "host/records/record_key.h"
#include "host/records/record_sql.h"

namespace quillmere::records {
namespace {

using Meta = std::map<std::string, std::string, std::less<>>;

std::string in_quotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string key_meta_name(int key_number) {
  return "key" + std::to_string(key_number);
}

// The first column of the first row as an integer; 0 for no row or NULL.
Result<int64_t> query_int(Database& db, std::string_view sql) {
  Result<Statement> statement = db.prepare(sql);
  if (!statement.ok()) return statement.status();
  Status status = statement->step();
  if (!status.ok()) return status;
  return status.has_row() ? statement->column_int64(0) : int64_t{0};
}

Result<std::set<std::string>> table_names(Database& db) {
  Result<Statement> statement =
      db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
  if (!statement.ok()) return statement.status();
  std::set<std::string> names;
  while (true) {
    Status status = statement->step();
    if (!status.ok()) return status;
    if (!status.has_row()) return names;
    names.emplace(statement->column_text(0));
  }
}

Result<Meta> read_meta(Database& db) {
  Result<Statement> statement = db.prepare("SELECT name, value FROM meta");
  if (!statement.ok()) return statement.status();
  Meta meta;
  while (true) {
    Status status = statement->step();
    if (!status.ok()) return status;
    if (!status.has_row()) return meta;
    meta.emplace(statement->column_text(0), statement->column_text(1));
  }
}

Status put_meta_int(Database& db, std::string_view name, int64_t value) {
  Result<Statement> statement =
      db.prepare("INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)");
  if (!statement.ok()) return statement.status();
  Status bound = statement->bind_text(1, name);
  if (bound.ok()) bound = statement->bind_int64(2, value);
  if (!bound.ok()) return bound;
  return statement->run();
}

Status put_meta_text(Database& db, std::string_view name,
                     std::string_view value) {
  Result<Statement> statement =
      db.prepare("INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)");
  if (!statement.ok()) return statement.status();
  Status bound = statement->bind_text(1, name);
  if (bound.ok()) bound = statement->bind_text(2, value);
  if (!bound.ok()) return bound;
  return statement->run();
}

Status create_file(Database& db, int record_length,
                   const host::RecordLayout& layout) {
  Status status = db.exec(schema_sql(layout));
  if (status.ok()) status = put_meta_int(db, "format", kFileFormat);
  if (status.ok()) status = put_meta_int(db, "record_length", record_length);
  if (status.ok()) status = put_meta_int(db, "longest_record", 0);
  if (status.ok()) status = put_meta_int(db, "key_count", layout.key_count);
  for (int k = 0; status.ok() && k < layout.key_count; ++k) {
    status = put_meta_text(db, key_meta_name(k), describe_key(layout.keys[k]));
  }
  return status;
}

std::string meta_value(const Meta& meta, const std::string& name) {
  auto found = meta.find(name);
  return found == meta.end() ? "(none)" : found->second;
}

// Empty when the stored definitions equal `layout`, otherwise the first
// difference.
std::string layout_difference(const Meta& meta,
                              const host::RecordLayout& layout) {
  const std::string stored_count = meta_value(meta, "key_count");
  if (stored_count != std::to_string(layout.key_count)) {
    return "the file holds " + stored_count + " keys, opened with " +
           std::to_string(layout.key_count);
  }
  for (int k = 0; k < layout.key_count; ++k) {
    const std::string stored = meta_value(meta, key_meta_name(k));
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
Result<int64_t> check_record_length(Database& db, const Meta& meta,
                                    int record_length) {
  const int64_t bound = std::stoll(meta_value(meta, "longest_record"));
  if (bound <= record_length) return bound;
  Result<int64_t> longest =
      query_int(db, "SELECT max(length(data)) FROM records");
  if (!longest.ok()) return longest.status();
  if (longest.value() > record_length) {
    return Status::failure(
        "holds a record of " + std::to_string(longest.value()) +
        " bytes, longer than the record length " +
        std::to_string(record_length) + " it is opened with");
  }
  Status stored = store_longest_record(db, longest.value());
  if (!stored.ok()) return stored;
  return longest.value();
}

bool is_number(const std::string& text) {
  return !text.empty() && text.size() < 19 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

Result<int64_t> check_existing_file(Database& db, int record_length,
                                    const host::RecordLayout& layout) {
  Result<Meta> meta = read_meta(db);
  if (!meta.ok()) return meta.status();
  if (meta_value(meta.value(), "format") != std::to_string(kFileFormat) ||
      !is_number(meta_value(meta.value(), "longest_record"))) {
    return Status::failure("unknown format of its meta table");
  }
  const std::string difference = layout_difference(meta.value(), layout);
  if (!difference.empty()) {
    return Status::failure("holds other key definitions: " + difference);
  }
  Result<int64_t> longest =
      check_record_length(db, meta.value(), record_length);
  if (!longest.ok()) return longest;
  Status status = put_meta_int(db, "record_length", record_length);
  if (!status.ok()) return status;
  return longest;
}

Result<FileFacts> create_or_check(Database& db, int record_length,
                                  const host::RecordLayout& layout) {
  Result<std::set<std::string>> tables = table_names(db);
  if (!tables.ok()) return tables.status();
  FileFacts facts;
  if (tables->empty()) {
    Status created = create_file(db, record_length, layout);
    if (!created.ok()) return created;
    return facts;
  }
  if (tables->count("records") == 0 || tables->count("meta") == 0) {
    return Status::failure("not a record file (it holds other tables)");
  }
  Result<int64_t> longest = check_existing_file(db, record_length, layout);
  if (!longest.ok()) return longest.status();
  facts.longest_record = longest.value();
  // sqlite_sequence keeps the highest position even after that record was
  // deleted; max(position) covers a file whose sequence row was lost.
  Result<int64_t> sequence =
      query_int(db, "SELECT seq FROM sqlite_sequence WHERE name = 'records'");
  if (!sequence.ok()) return sequence.status();
  Result<int64_t> highest = query_int(db, "SELECT max(position) FROM records");
  if (!highest.ok()) return highest.status();
  facts.last_position = std::max(sequence.value(), highest.value());
  return facts;
}

}  // namespace

Result<FileFacts> prepare_file(Database& db, std::string_view name,
                               int record_length,
                               const host::RecordLayout& layout) {
  const std::string context = "record file " + std::string(name);
  Status begun = db.exec("BEGIN IMMEDIATE");
  if (!begun.ok()) return begun.with_context(context);
  Result<FileFacts> facts = create_or_check(db, record_length, layout);
  if (!facts.ok()) {
    db.rollback().ignore();
    return facts.status().with_context(context);
  }
  Status committed = db.exec("COMMIT");
  if (!committed.ok()) {
    db.rollback().ignore();
    return committed.with_context(context);
  }
  return facts;
}

Status store_longest_record(Database& db, int64_t longest) {
  return put_meta_int(db, "longest_record", longest);
}

}  // namespace quillmere::records
