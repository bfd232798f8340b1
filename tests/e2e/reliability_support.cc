// The crash and disk-full tests' home and stored state: see
// reliability_support.h.
#include "tests/e2e/reliability_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>

#include "host/records/record_sql.h"
#include "module/layouts/board_table.h"
#include "module/layouts/file_names.h"
#include "module/layouts/message_record.h"
#include "tests/e2e/processes.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

const std::string kProgram =
    std::string(QUILLMERE_BINARY_DIR) + "/bin/quillmere";

// Goes through /bin/sh because the optional input file is attached with a shell redirection.
// Returns what wait_exit gives for the child within 60 seconds.
int quillmere(const std::vector<std::string>& args, const fs::path& output,
              const std::string& input_file = "") {
  std::string command = "'" + kProgram + "'";
  // Single quotes keep spaces and shell characters literal, as in the posting_home name "Board 2".
  // A single quote inside an argument would end the quoting, so callers must pass none.
  for (const std::string& arg : args) command += " '" + arg + "'";
  if (!input_file.empty()) command += " < '" + input_file + "'";
  return wait_exit(spawn({"/bin/sh", "-c", command}, output),
                   std::chrono::seconds(60));
}

// Every row's data of one record file's table.
std::vector<std::string> table_rows(const fs::path& home,
                                    const std::string& file) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  const fs::path path = home / records::kRecordDatabaseName;
  // Read-only mode never creates a database, so a wrong home fails the test instead of reading as
  // an empty one.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    // SQLite usually hands back a handle even when the open fails, and it still has to be closed.
    sqlite3_close(db);
    return rows;
  }
  // SQLite cannot bind a table name as a parameter, so the name is put into the SQL text through
  // quoted_name.
  const std::string sql =
      "SELECT data FROM " + records::quoted_name(file) + " ORDER BY position";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  }
  // After a failed prepare the statement is null: the loop is skipped and the caller gets no rows.
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    // Copied by length, as a record may contain zero bytes, and at once, as the column's pointer
    // is valid only until the next step.
    rows.emplace_back(
        static_cast<const char*>(sqlite3_column_blob(statement, 0)),
        static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

}  // namespace

std::string poster_id(int n) { return "Poster" + std::to_string(n); }
std::string poster_password(int n) { return "poster-pw-" + std::to_string(n); }

fs::path posting_home(const fs::path& root, const fs::path& home,
                      const std::string& settings, int boards, int posters) {
  // EXPECT rather than ASSERT, here and below: ASSERT macros return without a value, which this
  // function's return type forbids.
  EXPECT_EQ(quillmere({"init", "--home", home.string()}, root / "init.out"), 0)
      << read_file(root / "init.out");
  {
    // The enclosing block destroys the harness before the `user add` commands open the same home.
    HarnessOptions options;
    options.home = home;
    options.settings = settings;
    Harness h(options);
    const int sysop = h.log_on("Sysop", {.sysop = true});
    h.enter(sysop, "1");
    h.type(sysop, "o");
    for (int b = 2; b <= 1 + boards; ++b) {
      const std::string n = std::to_string(b);
      for (const std::string& line :
           {std::string("c"), n, "Board " + n, std::string("1"),
            std::string(""), "About board " + n, std::string("Postings."),
            std::string("/s")}) {
        h.type(sysop, line);
      }
    }
    h.type(sysop, "x");
    h.type(sysop, "x");
  }
  // The harness wrote the settings: its own and `settings` after them.
  for (int n = 1; n <= posters; ++n) {
    const fs::path input = root / "password.in";
    // The temporary stream closes at the end of this statement, so the password is on disk before
    // the command reads it.
    std::ofstream(input, std::ios::trunc) << poster_password(n) << "\n";
    EXPECT_EQ(quillmere({"user", "add", "--home", home.string(), poster_id(n),
                         "--password-stdin"},
                        root / "add.out", input.string()),
              0)
        << read_file(root / "add.out");
  }
  return home;
}

StoredState read_stored_state(const fs::path& home) {
  StoredState state;
  for (const std::string& row : table_rows(home, quimet::kMessagesFileName)) {
    quimet::MessageRecord m{};
    // A row shorter than the record leaves the remaining fields zero; a longer one is cut off.
    std::memcpy(&m, row.data(), std::min(row.size(), sizeof m));
    const int board = m.board;
    const int32_t number = m.number;
    // Keeps the board usable as an index into the 21-element arrays, whose slot 0 stays unused.
    if (board < 1 || board > 20 || number <= 0) continue;
    // A subject that fills its whole field has no terminating zero, hence the bounded length.
    const std::string subject(m.subject,
                              ::strnlen(m.subject, quimet::kSubjectSize));
    state.by_subject.emplace(subject, StoredMessage{board, number});
    ++state.stored[static_cast<std::size_t>(board)];
    // Rows come by position, not by number: 1, 3, 2 on one board give stored 3 and top 3.
    state.top[static_cast<std::size_t>(board)] =
        std::max(state.top[static_cast<std::size_t>(board)], number);
  }
  const std::vector<std::string> tables =
      table_rows(home, quimet::kTableFileName);
  EXPECT_EQ(tables.size(), 1u);
  // Without a table row, high and count stay zero, so table_disagreements also reports each board
  // that has messages.
  if (!tables.empty()) {
    quimet::BoardTable t{};
    std::memcpy(&t, tables[0].data(), std::min(tables[0].size(), sizeof t));
    for (int f = 1; f <= 20; ++f) {
      state.high[static_cast<std::size_t>(f)] = t.high_message[f];
      state.count[static_cast<std::size_t>(f)] = t.message_count[f];
    }
  }
  return state;
}

// Gaps in the numbering are no disagreement: messages 1 and 3 agree with count 2 and high 3, while
// count 3 would yield a line. An empty result means full agreement.
std::vector<std::string> table_disagreements(const StoredState& state) {
  std::vector<std::string> lines;
  for (std::size_t f = 1; f <= 20; ++f) {
    if (state.count[f] != state.stored[f] || state.high[f] != state.top[f]) {
      lines.push_back("sub-board " + std::to_string(f) + ": count " +
                      std::to_string(state.count[f]) + ", high " +
                      std::to_string(state.high[f]) + "; stored " +
                      std::to_string(state.stored[f]) + " up to " +
                      std::to_string(state.top[f]));
    }
  }
  return lines;
}

}  // namespace quillmere::testing
