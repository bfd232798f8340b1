// The sub-board table: existence, labels, the stored layout, loading.
#include "module/store/board_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "module/frame/module_state.h"
#include "module/host/records.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {
namespace {

template <typename T>
T stored_value(const std::string& record, std::size_t offset) {
  T value{};
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

TEST(BoardExists, OnlyLiveNumberedSubBoardsExist) {
  Harness h(fixture_options());
  BoardTable& t = table();
  std::strcpy(t.topic[0], "Entry zero");  // never a sub-board
  create_board(1, "General");
  create_board(2, "Retired");
  t.flags[2] = kRetired;
  t.flags[3] = kLocked;  // flags without a topic: nothing there
  create_board(4, "Locked and closed");
  t.flags[4] = kLocked | kPostingClosed;
  create_board(20, "Last");
  const struct {
    int number;
    int expected;
  } cases[] = {{-32768, 0}, {-1, 0}, {0, 0},  {1, 1},  {2, 0},    {3, 0},
               {4, 1},      {5, 0},  {20, 1}, {21, 0}, {32767, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(board_exists(c.number), c.expected) << "sub-board " << c.number;
  }
}

TEST(BoardLabel, NumberAndTopicOfTheCurrentSubBoard) {
  Harness h(fixture_options());
  const int channel = h.log_on("Alice");
  create_board(3, "Games");
  create_board(20, "ABCDEFGHIJKLMNOPQRST");
  const struct {
    int16_t board;
    const char* expected;
  } cases[] = {
      {3, "S3/Games"},
      {20, "S20/ABCDEFGHIJKLMNOPQRST"},
      {5, "S5/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    in_call(channel, [&] {
      area().current_board = c.board;
      EXPECT_STREQ(board_label(), c.expected);
    });
  }
  in_call(channel, [] {
    area().current_board = 20;
    EXPECT_EQ(std::strlen(board_label()), 24u);
  });
}

// Every field at the offset the stored layout gives it.
TEST(SaveBoardTable, StoresEveryFieldAtItsOffset) {
  TempHome home;
  {
    HarnessOptions options = fixture_options();
    options.home = home.path();
    Harness h(options);
    BoardTable& t = table();
    create_board(3, "Games");
    std::strcpy(t.director[3], "Dora");
    t.message_count[3] = 0x01020304;
    t.settings[3][2] = -7;
    t.high_message[3] = 123456;
    t.access_type[3] = kAccessPrivate;
    t.generation[3] = 9;
    t.flags[3] = kLocked | kColourCodes;
    create_board(20, "Twenty");
    in_call(-1, [] {
      save_board_table();
      // The message file is current again: a record goes there.
      std::vector<char> buffer(
          static_cast<std::size_t>(message_record_length()));
      reinterpret_cast<MessageRecord*>(buffer.data())->board = 20;
      EXPECT_EQ(
          host::insert_record_sized(buffer.data(), kMessageHeaderSize + 1), 1);
    });
  }
  const auto tables = stored_records(home.path() / kTableFileName);
  ASSERT_EQ(tables.size(), 1u);
  const std::string& r = tables[0];
  ASSERT_EQ(r.size(), static_cast<std::size_t>(kBoardTableSize));
  EXPECT_EQ(r.substr(1 + 21 * 3, 6), std::string("Games\0", 6));
  EXPECT_EQ(r.substr(442 + 30 * 3, 5), std::string("Dora\0", 5));
  EXPECT_EQ(stored_value<int32_t>(r, 1072 + 4 * 3), 0x01020304);
  EXPECT_EQ(static_cast<uint8_t>(r[1072 + 4 * 3]), 0x04) << "little-endian";
  EXPECT_EQ(stored_value<int32_t>(r, 1156 + 16 * 3 + 4 * 2), -7);
  EXPECT_EQ(stored_value<int32_t>(r, 1492 + 4 * 3), 123456);
  EXPECT_EQ(stored_value<int16_t>(r, 1576 + 2 * 3), kAccessPrivate);
  EXPECT_EQ(stored_value<int16_t>(r, 1618 + 2 * 3), 9);
  EXPECT_EQ(stored_value<int16_t>(r, 1660 + 2 * 3), kLocked | kColourCodes);
  EXPECT_EQ(r.substr(1 + 21 * 20, 7), std::string("Twenty\0", 7));
  EXPECT_EQ(stored_value<int16_t>(r, 1576 + 2 * 20), kAccessOpen);
  const auto messages = stored_records(home.path() / kMessagesFileName);
  ASSERT_GE(messages.size(), 1u);
  EXPECT_EQ(stored_value<int16_t>(messages[0], 4), 20);
}

// Replaces the stored table record's bytes while no host runs.
void write_stored_table(const std::filesystem::path& file,
                        const std::string& bytes) {
  sqlite3* db = nullptr;
  const std::filesystem::path database =
      file.parent_path() / quillmere::records::kRecordDatabaseName;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  const std::string update =
      "UPDATE " + quillmere::records::quoted_name(file.filename().string()) +
      " SET data = ?";
  ASSERT_EQ(sqlite3_prepare_v2(db, update.c_str(), -1, &statement, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(statement, 1, bytes.data(), static_cast<int>(bytes.size()),
                    SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

TEST(LoadBoardTable, CutsOverlongTextsAndKeepsTheReservedBytes) {
  TempHome home;
  HarnessOptions options = fixture_options();
  options.home = home.path();
  { Harness h(options); }
  std::string bytes(kBoardTableSize, '\0');
  bytes.replace(1 + 21 * 5, 21, std::string(21, 'T'));  // no NUL in the field
  bytes.replace(442 + 30 * 5, 30, std::string(30, 'D'));
  bytes[1702] = '\x55';
  write_stored_table(home.path() / kTableFileName, bytes);
  Harness h(options);
  EXPECT_EQ(std::string(table().topic[5]), std::string(20, 'T'));
  EXPECT_EQ(std::string(table().director[5]), std::string(29, 'D'));
  EXPECT_EQ(board_exists(5), 1);
  EXPECT_EQ(table().reserved_1702[0], 0x55);
}

}  // namespace
}  // namespace quimet::testing
