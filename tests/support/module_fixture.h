// Shared pieces of the module's unit tests: a harness started on the
// generated fixture message file, running module code inside a host call
// for a channel (as the host brackets every call into the module), and
// reading a record file's stored bytes straight from its SQLite file.
#ifndef QUILLMERE_TESTS_SUPPORT_MODULE_FIXTURE_H_
#define QUILLMERE_TESTS_SUPPORT_MODULE_FIXTURE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/records/record_sql.h"
#include "module/frame/module_state.h"
#include "module/store/board_table.h"
#include "tests/support/fixture_messages.h"
#include "tests/support/harness.h"

namespace quimet::testing {

using quillmere::testing::AccountOptions;
using quillmere::testing::Harness;
using quillmere::testing::HarnessOptions;

// Runs `body` inside a host call for `channel` (-1: none) with the module
// current; the host commits the call's record changes and sends the
// channel's prepared output when it returns.
inline void in_call(int channel, const std::function<void()>& body) {
  quillmere::core::Host::active().call(channel, module_number, body);
}

// A folder of its own for one test, removed afterwards, so a test can read
// the record files after the harness has stopped.
class TempHome {
 public:
  TempHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quimet-test-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    path_ = pattern;
  }
  ~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The stored bytes of every record of the record file `file` (home/NAME:
// the table NAME of the home's record database), in position order. Read
// with a connection of its own: only what is committed counts.
inline std::vector<std::string> stored_records(
    const std::filesystem::path& file) {
  std::vector<std::string> records;
  sqlite3* db = nullptr;
  const std::filesystem::path database =
      file.parent_path() / quillmere::records::kRecordDatabaseName;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << database;
    sqlite3_close(db);
    return records;
  }
  sqlite3_stmt* statement = nullptr;
  const std::string select =
      "SELECT data FROM " +
      quillmere::records::quoted_name(file.filename().string()) +
      " ORDER BY position";
  if (sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << "cannot read " << file << ": " << sqlite3_errmsg(db);
  }
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    const void* data = sqlite3_column_blob(statement, 0);
    const int size = sqlite3_column_bytes(statement, 0);
    records.emplace_back(static_cast<const char*>(data),
                         static_cast<std::size_t>(size));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return records;
}

// Options of a harness on the fixture message file.
inline HarnessOptions fixture_options(const FixtureMessages& messages = {}) {
  HarnessOptions options;
  options.message_file = fixture_message_file(messages);
  return options;
}

// Makes sub-board f exist in the in-memory table with `topic`, open access
// and "Sysop" as its Director, as creation leaves it.
inline void create_board(int f, const char* topic) {
  BoardTable& t = table();
  std::memset(t.topic[f], 0, kTopicSize);
  std::strncpy(t.topic[f], topic, kTopicSize - 1);
  std::memset(t.director[f], 0, kDirectorSize);
  std::strcpy(t.director[f], "Sysop");
  t.access_type[f] = kAccessOpen;
  t.flags[f] = 0;
}

}  // namespace quimet::testing

#endif  // QUILLMERE_TESTS_SUPPORT_MODULE_FIXTURE_H_
