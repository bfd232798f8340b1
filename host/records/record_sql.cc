// SQL text of a record file's schema and statements.
#include "host/records/record_sql.h"

#include <string>

namespace quillmere::records {
namespace {

std::string column(int key_number) { return "k" + std::to_string(key_number); }

// The WHERE/ORDER BY part of a positioning query. Get-next among equal
// values is a separate query on purpose: the row-value form
// (kN, position) > (?1, ?2) makes SQLite seek on kN alone and step over
// every duplicate. On a unique key there is at most one record to step
// over, so there get-next uses the row-value form (kAfter), without a
// LIMIT: the engine steps it from one record to the next.
std::string query_tail(Query query, const std::string& k) {
  switch (query) {
    case Query::kEqual:
      return " WHERE " + k + " = ?1 ORDER BY position LIMIT 1";
    case Query::kGreater:
      return " WHERE " + k + " > ?1 ORDER BY " + k + ", position LIMIT 1";
    case Query::kGreaterOrEqual:
      return " WHERE " + k + " >= ?1 ORDER BY " + k + ", position LIMIT 1";
    case Query::kLessOrEqual:
      return " WHERE " + k + " <= ?1 ORDER BY " + k +
             " DESC, position DESC LIMIT 1";
    case Query::kFirst:
      return " ORDER BY " + k + ", position LIMIT 1";
    case Query::kNextAmongEqual:
      return " WHERE " + k +
             " = ?1 AND position > ?2 ORDER BY position LIMIT 1";
    case Query::kAtPosition:
      return " WHERE position = ?1";
    case Query::kAfter:
      return " WHERE (" + k + ", position) > (?1, ?2) ORDER BY " + k +
             ", position";
  }
  return "";
}

}  // namespace

std::string query_sql(Query query, int key_number, bool with_data) {
  const std::string k = column(key_number);
  std::string sql = "SELECT position, " + k;
  if (with_data) sql += ", data";
  sql += " FROM records";
  sql += query_tail(query, k);
  return sql;
}

std::string insert_sql(int key_count) {
  std::string names = "position, data";
  std::string values = "?1, ?2";
  for (int k = 0; k < key_count; ++k) {
    names += ", " + column(k);
    values += ", ?" + std::to_string(k + 3);
  }
  return "INSERT INTO records(" + names + ") VALUES(" + values + ")";
}

std::string update_sql(int key_count) {
  std::string sql = "UPDATE records SET data = ?2";
  for (int k = 0; k < key_count; ++k) {
    sql += ", " + column(k) + " = ?" + std::to_string(k + 3);
  }
  return sql + " WHERE position = ?1";
}

std::string delete_sql() { return "DELETE FROM records WHERE position = ?1"; }

std::string schema_sql(const host::RecordLayout& layout) {
  std::string sql =
      "CREATE TABLE records(position INTEGER PRIMARY KEY AUTOINCREMENT, "
      "data BLOB NOT NULL";
  for (int k = 0; k < layout.key_count; ++k) sql += ", " + column(k) + " BLOB";
  sql += ");\n";
  for (int k = 0; k < layout.key_count; ++k) {
    const std::string name = column(k);
    if (layout.keys[k].duplicates) {
      sql += "CREATE INDEX records_" + name + " ON records(" + name +
             ", position);\n";
    } else {
      sql += "CREATE UNIQUE INDEX records_" + name + " ON records(" + name +
             ");\n";
    }
  }
  sql += "CREATE TABLE meta(name TEXT PRIMARY KEY, value);\n";
  return sql;
}

}  // namespace quillmere::records
