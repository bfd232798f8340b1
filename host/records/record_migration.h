// Moving record files of the older layout into the record database.
//
// Installations made before the record database kept each record file as
// an SQLite database of its own, named by the file (QUIMETMS.DAT in the
// home folder, with tables `records` and `meta`). On the first start with
// the record database, each such file becomes a table of it:
//
//   1. every old file's records, its highest position ever handed out and
//      its definitions are copied into the database, all files in one
//      transaction;
//   2. only after that commit, each old file (with its -wal and -shm) is
//      moved into the folder kOldFilesFolder of the home.
//
// A crash before the commit leaves the old files as they were and the
// database without their tables: the next start copies again. A crash
// between the commit and the moves leaves old files whose tables exist:
// the next start moves them aside without copying them again. Files the
// database already holds a table for are never copied over it.
#ifndef QUILLMERE_HOST_RECORDS_RECORD_MIGRATION_H_
#define QUILLMERE_HOST_RECORDS_RECORD_MIGRATION_H_

#include <filesystem>
#include <string>
#include <vector>

#include "host/records/space_guard.h"
#include "host/records/sqlite_db.h"

namespace quillmere::records {

// Where old record files go once their records are in the database.
inline constexpr char kOldFilesFolder[] = "old-record-files";

// The record files of the older layout in `home` (not in its folders).
std::vector<std::filesystem::path> old_record_files(
    const std::filesystem::path& home);

// Step 1 for every old file of `home` whose table the database `db` (open,
// no transaction) does not hold yet. Nothing is copied on failure.
Status copy_old_files(Database& db, const std::filesystem::path& home,
                      const Reporter& reporter);
// Step 2 for every old file whose table `db` holds.
Status move_old_files_aside(Database& db, const std::filesystem::path& home,
                            const Reporter& reporter);
// Both steps.
Status migrate_old_layout(Database& db, const std::filesystem::path& home,
                          const Reporter& reporter);

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_RECORD_MIGRATION_H_
