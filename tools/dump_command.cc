// `quillmere dump --home DIR FILE`: every record of one of the module's
// record files (its table in the record database) as one JSON line, in key
// 0 order, read without changing anything (it works while a server runs).
#include <iostream>
#include <memory>

#include "host/records/sqlite_db.h"
#include "tools/commands.h"
#include "tools/record_json.h"
#include "tools/tool_support.h"

namespace quillmere::tools {
namespace {

namespace fs = std::filesystem;

// Reads a record table through a read-only path: the callback set up at the bottom stores a run
// function in `chosen`, and that function later picks a printer by file name, opens the source and
// streams the rows to it. The name is settled before anything is opened, so an unknown file costs
// no database access. Rows are printed as they are stepped, so a failure midway leaves the earlier
// lines already on standard output, and only the exit code and the error line tell the dump is
// incomplete.
struct DumpOptions {
  fs::path home;
  std::string file;
};

using Printer = void (*)(std::span<const uint8_t>, int64_t);

// One board table record holds several sub-boards and so gives several lines, unlike the user and
// message printers, which write one line per record.
void print_board_table(std::span<const uint8_t> record, int64_t position) {
  for (const std::string& line : board_table_json(record, position))
    std::cout << line << "\n";
}
void print_user(std::span<const uint8_t> record, int64_t position) {
  std::cout << user_record_json(record, position) << "\n";
}
void print_message(std::span<const uint8_t> record, int64_t position) {
  std::cout << message_json(record, position) << "\n";
}

// The match is on the exact name, case included. Null means unknown, and the caller must test for
// it before calling the result.
Printer printer_for(std::string_view file) {
  if (file == kBoardTableFile) return print_board_table;
  if (file == kUserFile) return print_user;
  if (file == kMessageFile) return print_message;
  return nullptr;
}

int run_dump(const DumpOptions& o) {
  Printer print = printer_for(o.file);
  if (print == nullptr) {
    return fail("dump knows " + std::string(kBoardTableFile) + ", " +
                std::string(kUserFile) + " and " + std::string(kMessageFile) +
                ", not \"" + o.file + "\"");
  }
  const fs::path path = o.home / o.file;
  std::string error;
  // `source` owns the database that `rows` reads from. It is declared first, so the statement is
  // destroyed before its connection.
  std::optional<RecordSource> source =
      open_record_source(o.home, o.file, error);
  if (!source) return fail(error);
  // A table name cannot be a bound parameter in SQL, so it is joined into the text. `position`
  // breaks ties between equal `k0` values, which keeps the order the same from run to run.
  auto rows = source->db.prepare("SELECT position, data FROM " + source->table +
                                 " ORDER BY k0, position");
  if (!rows.ok()) {
    return fail(path.string() + ": not a record file (" +
                rows.status().message() + ")");
  }
  for (;;) {
    // The error test comes before `has_row`, so a failed step is reported and not taken for the
    // end of the table.
    records::Status step = rows->step();
    if (!step.ok()) return fail(path.string() + ": " + step.message());
    if (!step.has_row()) break;
    print(rows->column_blob(1), rows->column_int64(0));
  }
  // Buffered output can fail as late as the flush, on a full disk for example, so the stream is
  // tested only after it.
  std::cout.flush();
  return std::cout ? 0 : fail("the output could not be written");
}

}  // namespace

void add_dump_command(CLI::App& app, std::function<int()>& chosen) {
  auto o = std::make_shared<DumpOptions>();
  CLI::App* dump = app.add_subcommand(
      "dump", "print every record of a record file as JSON lines");
  dump->add_option("--home", o->home, "the installation folder")->required();
  dump->add_option("FILE", o->file,
                   "QUIMETMC.DAT (one line per sub-board), QUIMETUS.DAT or "
                   "QUIMETMS.DAT")
      ->required();
  // The options are bound to the fields of `*o`, so both lambdas hold the shared pointer: it keeps
  // the fields alive after this function returns, through parsing and the run.
  dump->callback([o, &chosen] { chosen = [o] { return run_dump(*o); }; });
}

}  // namespace quillmere::tools
