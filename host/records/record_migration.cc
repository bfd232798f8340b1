// Old record files into the record database: see record_migration.h.
#include "host/records/record_migration.h"

#include <cstdio>
#include <string>

#include "host/records/record_schema.h"
#include "host/records/record_sql.h"

namespace quillmere::records {
namespace {

namespace fs = std::filesystem;

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// `end`.
bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Looks at the bytes before SQLite is asked to open the file. A file under 16 bytes is refused,
// including an empty one, which SQLite itself would accept as an empty database.
bool has_sqlite_header(const fs::path& path) {
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16
  char head[sizeof kMagic] = {};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return got == sizeof head && std::equal(head, head + sizeof head, kMagic);
}

// The first column of the first row, or 0 when the query yields no row. Callers can't tell that 0
// from a stored one, and they rely on it as a default.
Result<int64_t> single_int(Database& db, std::string_view sql) {
  Result<Statement> statement = db.prepare(sql);
  if (!statement.ok()) return statement.status();
  Status status = statement->step();
  if (!status.ok()) return status;
  return status.has_row() ? statement->column_int64(0) : int64_t{0};
}

// An old record file holds the tables `records` and `meta`, and its meta
// says format 1. Opened for writing: a WAL left by a crash is then read.
bool is_old_record_file(const fs::path& path) {
  // Any failure from here on counts as "not an old record file", so unrelated files in the folder
  // are passed over without an error. The connection closes on return, before a caller renames the
  // file.
  if (!has_sqlite_header(path)) return false;
  Result<Database> db = Database::open(path, Database::Mode::kReadWrite);
  if (!db.ok()) return false;
  db->set_busy_timeout(std::chrono::seconds(5));
  Result<int64_t> tables = single_int(
      db.value(),
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
      "('records', 'meta')");
  if (!tables.ok() || tables.value() != 2) return false;
  Result<int64_t> format =
      single_int(db.value(), "SELECT value FROM meta WHERE name = 'format'");
  return format.ok() && format.value() == kFileFormat;
}

// Reads every name and value pair as text. copy_one writes them all on into the new database, not
// just the ones this code understands.
Result<MetaRows> old_meta(Database& old) {
  Result<Statement> rows = old.prepare("SELECT name, value FROM meta");
  if (!rows.ok()) return rows.status();
  MetaRows meta;
  while (true) {
    Status status = rows->step();
    if (!status.ok()) return status;
    if (!status.has_row()) return meta;
    meta.emplace(rows->column_text(0), rows->column_text(1));
  }
}

// The keys as the table needs them: their count, and which allow
// duplicates (the old index of a unique key is a UNIQUE one).
Result<host::RecordLayout> old_table_layout(Database& old,
                                            const MetaRows& meta) {
  host::RecordLayout layout{};
  auto count = meta.find("key_count");
  // A missing key_count reads as 0 and so fails the range check below.
  const int key_count = count == meta.end() ? 0 : std::stoi(count->second);
  if (key_count < 1 || key_count > host::kMaxKeys) {
    return Status::failure("its meta table gives " + std::to_string(key_count) +
                           " keys");
  }
  layout.key_count = static_cast<uint8_t>(key_count);
  for (int k = 0; k < key_count; ++k) {
    // The query gives 1 for a unique index and 0 for one that isn't; a missing index also reads as
    // 0, so that key is taken to allow duplicates. Segments stay zeroed in the layout, as the
    // encoded key columns are copied rather than computed again.
    Result<int64_t> unique = single_int(
        old,
        "SELECT \"unique\" FROM pragma_index_list('records') WHERE name "
        "= 'records_k" +
            std::to_string(k) + "'");
    if (!unique.ok()) return unique.status();
    layout.keys[k].duplicates = unique.value() == 0;
  }
  return layout;
}

// Copies positions, data and encoded keys unchanged. The select list must stay in the parameter
// order of insert_sql: position, data, k0, k1 and so on. `copied` grows by one for each stored
// row.
Status copy_rows(Database& old, Database& db, const std::string& name,
                 int key_count, int64_t* copied) {
  std::string columns = "position, data";
  for (int k = 0; k < key_count; ++k) columns += ", k" + std::to_string(k);
  Result<Statement> rows =
      old.prepare("SELECT " + columns + " FROM records ORDER BY position");
  if (!rows.ok()) return rows.status();
  Result<Statement> insert = db.prepare(insert_sql(name, key_count));
  if (!insert.ok()) return insert.status();
  while (true) {
    Status status = rows->step();
    if (!status.ok()) return status;
    if (!status.has_row()) return Status::success();
    // Resets the insert at the end of each pass, on failure too, so it can be bound again for the
    // next row.
    ScopedReset reset(insert.value());
    status = insert->bind_int64(1, rows->column_int64(0));
    // Result columns count from 0 and parameters from 1, hence c + 1. With two keys, c runs from 1
    // to 3 (data, k0, k1) and binds parameters 2 to 4.
    for (int c = 1; status.ok() && c < 2 + key_count; ++c) {
      status = rows->column_is_null(c)
                   ? insert->bind_null(c + 1)
                   : insert->bind_blob(c + 1, rows->column_blob(c));
    }
    if (status.ok()) status = insert->run();
    if (!status.ok()) return status;
    ++*copied;
  }
}

// The highest position ever handed out goes along, so a position of a
// deleted record is never handed out again.
Status copy_sequence(Database& old, Database& db, const std::string& name) {
  Result<int64_t> seq =
      single_int(old, "SELECT seq FROM sqlite_sequence WHERE name = 'records'");
  // Without a sequence row, or with 0 in it, there is nothing to carry over.
  if (!seq.ok() || seq.value() <= 0) return seq.status();
  // sqlite_sequence has no unique constraint to upsert on, so an update is tried first and a row
  // inserted only if none changed. max() keeps the higher number: 7 from the copied rows and 12
  // from the old file give 12.
  Result<Statement> update = db.prepare(
      "UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1");
  if (!update.ok()) return update.status();
  Status status = update->bind_text(1, name);
  if (status.ok()) status = update->bind_int64(2, seq.value());
  if (status.ok()) status = update->run();
  // No row changed means the table has no sequence entry yet, as when the old file held no
  // records.
  if (!status.ok() || db.changes() > 0) return status;
  Result<Statement> insert =
      db.prepare("INSERT INTO sqlite_sequence(name, seq) VALUES(?1, ?2)");
  if (!insert.ok()) return insert.status();
  status = insert->bind_text(1, name);
  if (status.ok()) status = insert->bind_int64(2, seq.value());
  if (status.ok()) status = insert->run();
  return status;
}

// Expects the caller's open transaction on `db`, since a failure midway leaves a partly filled
// table for the caller to roll back. The file's own name becomes the name of its table.
Status copy_one(Database& db, const fs::path& path, int64_t* copied) {
  const std::string name = path.filename().string();
  Result<Database> old = Database::open(path, Database::Mode::kReadWrite);
  if (!old.ok()) return old.status();
  old->set_busy_timeout(std::chrono::seconds(5));
  Result<MetaRows> meta = old_meta(old.value());
  if (!meta.ok()) return meta.status();
  Result<host::RecordLayout> layout =
      old_table_layout(old.value(), meta.value());
  if (!layout.ok()) return layout.status();
  // The order matters: the table must exist before rows go in, and the sequence is raised after
  // them because inserting rows can set it too. After a failure the remaining steps are skipped
  // and the first error is returned.
  Status status = db.exec(schema_sql(name, layout.value()));
  for (const auto& [field, value] : meta.value()) {
    if (status.ok()) status = put_file_meta(db, name, field, value);
  }
  if (status.ok()) {
    status = copy_rows(old.value(), db, name, layout->key_count, copied);
  }
  if (status.ok()) status = copy_sequence(old.value(), db, name);
  return status;
}

// `to`, or `to` with ".1", ".2", ... when it is taken.
fs::path free_name(const fs::path& to) {
  std::error_code error;
  if (!fs::exists(to, error)) return to;
  for (int n = 1;; ++n) {
    fs::path numbered = to.string() + "." + std::to_string(n);
    if (!fs::exists(numbered, error)) return numbered;
  }
}

}  // namespace

// Lists the files directly in `home`, without entering subfolders, so those already set aside are
// not found again. A `home` that can't be opened gives an empty list. The paths are collected
// first, which lets callers rename files while going through them.
std::vector<fs::path> old_record_files(const fs::path& home) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(home, error)) {
    const std::string name = entry.path().filename().string();
    // SQLite's companion files belong to a database beside them and are never candidates
    // themselves.
    if (!entry.is_regular_file(error) || name == kRecordDatabaseName ||
        ends_with(name, "-wal") || ends_with(name, "-shm") ||
        ends_with(name, "-journal")) {
      continue;
    }
    if (is_old_record_file(entry.path())) found.push_back(entry.path());
  }
  return found;
}

// Copies all old files in one transaction: either every one of them arrives or none does. The old
// files are left where they are.
Status copy_old_files(Database& db, const fs::path& home,
                      const Reporter& reporter) {
  std::vector<fs::path> to_copy;
  for (const fs::path& path : old_record_files(home)) {
    Result<bool> held = table_exists(db, path.filename().string());
    if (!held.ok()) return held.status();
    // A file whose table is already there was copied by an earlier run that ended before moving it
    // aside; copying it again would collide with that table.
    if (!held.value()) to_copy.push_back(path);
  }
  if (to_copy.empty()) return Status::success();
  Status status = db.exec("BEGIN IMMEDIATE");
  if (!status.ok()) return status;
  std::vector<std::string> done;
  for (const fs::path& path : to_copy) {
    int64_t copied = 0;
    status = copy_one(db, path, &copied);
    if (!status.ok()) {
      // The rollback's own result is dropped so that the caller gets the error that caused it.
      db.rollback().ignore();
      return status.with_context("moving the old record file " + path.string() +
                                 " into the database");
    }
    done.push_back(path.filename().string() + " (" + std::to_string(copied) +
                   " records)");
  }
  status = db.exec("COMMIT");
  // SQLite can leave the transaction open after a failed COMMIT, for example when busy, so it is
  // ended here.
  if (!status.ok()) {
    db.rollback().ignore();
    return status.with_context("moving old record files into the database");
  }
  // Reported only after the commit, so no message claims a move that was rolled back.
  for (const std::string& file : done) {
    reporter(false, "Record file " + file + " moved into " +
                        std::string(kRecordDatabaseName));
  }
  return Status::success();
}

Status move_old_files_aside(Database& db, const fs::path& home,
                            const Reporter& reporter) {
  const fs::path folder = home / kOldFilesFolder;
  for (const fs::path& path : old_record_files(home)) {
    const std::string name = path.filename().string();
    Result<bool> held = table_exists(db, name);
    if (!held.ok()) return held.status();
    // A file the database doesn't hold stays in place, since it is still the only copy of its
    // records.
    if (!held.value()) continue;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Status::failure(folder.string() + ": " + error.message());
    // An earlier file of the same name in the folder is kept: the second "a" becomes "a.1".
    const fs::path target = free_name(folder / name);
    // SQLite finds a WAL by the database's name plus "-wal", so the companions take the target's
    // full name: "a.1" goes with "a.1-wal".
    for (const char* end : {"-wal", "-shm"}) {
      fs::path companion = path.string() + end;
      if (fs::exists(companion, error)) {
        fs::rename(companion, target.string() + end, error);
      }
    }
    fs::rename(path, target, error);
    if (error) {
      return Status::failure("the old record file " + path.string() +
                             " could not be moved aside: " + error.message());
    }
    reporter(false,
             "The old record file " + name + " is kept as " + target.string());
  }
  return Status::success();
}

// Moving aside starts only once the copies are committed. It also runs when nothing was left to
// copy, which finishes a migration interrupted between the two steps.
Status migrate_old_layout(Database& db, const fs::path& home,
                          const Reporter& reporter) {
  Status copied = copy_old_files(db, home, reporter);
  if (!copied.ok()) return copied;
  return move_old_files_aside(db, home, reporter);
}

}  // namespace quillmere::records
