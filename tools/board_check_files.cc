// The sub-board table and the messages read from an installation's record
// files, and the mended table written back.
#include <cstring>

#include "host/records/record_engine.h"
#include "host/records/sqlite_db.h"
#include "module/layouts/file_names.h"
#include "tools/board_check.h"
#include "tools/tool_support.h"

namespace quillmere::tools {
namespace {

namespace fs = std::filesystem;

// Every record of `source` in position order, handed to `take`. False,
// with the reason in `error`, when the file cannot be read.
template <typename Take>
bool read_records(RecordSource& source, const char* name, Take take,
                  std::string& error) {
  // A table name cannot be bound as an SQL parameter, so it is joined into the text. The order
  // matters to read_board_files, which takes the first record as the table.
  auto rows = source.db.prepare("SELECT data FROM " + source.table +
                                " ORDER BY position");
  if (!rows.ok()) {
    error = std::string(name) + ": " + rows.status().message();
    return false;
  }
  for (;;) {
    records::Status step = rows->step();
    // An error can come after some records were already handed over, so on false the caller must
    // drop what it has collected.
    if (!step.ok()) {
      error = std::string(name) + ": " + step.message();
      return false;
    }
    if (!step.has_row()) return true;
    // SQLite keeps a column's bytes valid only until the next step, so `take` must copy whatever
    // it wants to keep.
    take(rows->column_blob(0));
  }
}

}  // namespace

std::optional<BoardFiles> read_board_files(const fs::path& home,
                                           std::string& error) {
  std::optional<RecordSource> table_db =
      open_record_source(home, quimet::kTableFileName, error);
  if (!table_db) return std::nullopt;
  std::optional<RecordSource> messages_db =
      open_record_source(home, quimet::kMessagesFileName, error);
  if (!messages_db) return std::nullopt;
  BoardFiles files;
  bool has_table = false;
  auto take_table = [&](std::span<const uint8_t> record) {
    // Only the first record counts as the table; any further ones are passed over.
    if (has_table) return;
    has_table = true;
    // A shorter record leaves the rest of the table zero, as it was initialised; a longer one is
    // cut at the table's size.
    std::memcpy(&files.table, record.data(),
                std::min(record.size(), sizeof files.table));
  };
  if (!read_records(*table_db, quimet::kTableFileName, take_table, error))
    return std::nullopt;
  // The file can exist and be readable yet hold no record, which would otherwise pass for a table
  // of zeros.
  if (!has_table) {
    error = std::string(quimet::kTableFileName) +
            ": holds no table yet (the first start makes it)";
    return std::nullopt;
  }
  auto take_message = [&](std::span<const uint8_t> record) {
    tally_message(record, files.messages);
  };
  if (!read_records(*messages_db, quimet::kMessagesFileName, take_message,
                    error))
    return std::nullopt;
  return files;
}

bool write_board_table(const fs::path& home, const quimet::BoardTable& table,
                       std::string& error) {
  records::RecordStore store;
  store.set_home(home);
  records::Result<int> opened =
      store.open(quimet::kTableFileName, quimet::kBoardTableSize,
                 quimet::kBoardTableLayout);
  if (!opened.ok()) {
    error = opened.status().message();
    return false;
  }
  records::RecordFile* file = store.file(opened.value());
  const auto* bytes = reinterpret_cast<const uint8_t*>(&table);
  // The update acts on the record the find has settled on, so it must not run when the find fails.
  const bool written =
      file->find(0, records::Query::kFirst, nullptr, nullptr) &&
      file->update(std::span<const uint8_t>(bytes, sizeof table));
  // Commit and close run even when nothing was written, so the store is closed on this path too.
  records::Status committed = store.commit_call();
  records::Status closed = store.close_all();
  if (!written || !committed.ok() || !closed.ok()) {
    // A failed commit is reported ahead of a failed close. When only the find or update failed,
    // both statuses are good and the message goes out without a reason.
    const records::Status& failed = !committed.ok() ? committed : closed;
    error = std::string(quimet::kTableFileName) +
            ": the table could not be written" +
            (failed.ok() ? "" : ": " + failed.message());
    return false;
  }
  return true;
}

}  // namespace quillmere::tools
