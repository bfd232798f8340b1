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

std::string quoted_name(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += c;
  }
  return quoted + "\"";
}

std::string query_sql(std::string_view file, Query query, int key_number,
                      bool with_data) {
  const std::string k = column(key_number);
  std::string sql = "SELECT position, " + k;
  if (with_data) sql += ", data";
  sql += " FROM " + quoted_name(file);
  sql += query_tail(query, k);
  return sql;
}

std::string insert_sql(std::string_view file, int key_count) {
  std::string names = "position, data";
  std::string values = "?1, ?2";
  for (int k = 0; k < key_count; ++k) {
    names += ", " + column(k);
    values += ", ?" + std::to_string(k + 3);
  }
  return "INSERT INTO " + quoted_name(file) + "(" + names + ") VALUES(" +
         values + ")";
}

std::string update_sql(std::string_view file, int key_count) {
  std::string sql = "UPDATE " + quoted_name(file) + " SET data = ?2";
  for (int k = 0; k < key_count; ++k) {
    sql += ", " + column(k) + " = ?" + std::to_string(k + 3);
  }
  return sql + " WHERE position = ?1";
}

std::string delete_sql(std::string_view file) {
  return "DELETE FROM " + quoted_name(file) + " WHERE position = ?1";
}

std::string schema_sql(std::string_view file,
                       const host::RecordLayout& layout) {
  const std::string table = quoted_name(file);
  std::string sql = "CREATE TABLE " + table +
                    "(position INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "data BLOB NOT NULL";
  for (int k = 0; k < layout.key_count; ++k) sql += ", " + column(k) + " BLOB";
  sql += ");\n";
  for (int k = 0; k < layout.key_count; ++k) {
    const std::string name = column(k);
    const std::string index = quoted_name(std::string(file) + ":" + name);
    if (layout.keys[k].duplicates) {
      sql += "CREATE INDEX " + index + " ON " + table + "(" + name +
             ", position);\n";
    } else {
      sql +=
          "CREATE UNIQUE INDEX " + index + " ON " + table + "(" + name + ");\n";
    }
  }
  return sql;
}

std::string meta_schema_sql() {
  return std::string("CREATE TABLE IF NOT EXISTS ") + kMetaTable +
         "(file TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL, value, "
         "PRIMARY KEY(file, name))";
}

}  // namespace quillmere::records
