// quillmere check: a sound home passes; a message file or a record file
// that does not fit the module is reported, one line per problem; a
// sub-board table that differs from the stored messages is reported, one
// line per sub-board, and mended by check --repair.
#include <gmock/gmock.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/core/host.h"
#include "host/install/home_lock.h"
#include "host/records/record_sql.h"
#include "host/records/sqlite_db.h"
#include "module/frame/module_state.h"
#include "module/host/records.h"
#include "module/layouts/message_record.h"
#include "module/store/board_table.h"
#include "tests/tools/tool_fixture.h"

namespace quillmere::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class CheckToolTest : public ToolTest {
 protected:
  void SetUp() override { MakeBoardWithPosting(); }
};

TEST_F(CheckToolTest, ASoundHomePasses) {
  std::vector<std::string> lines = Lines(Tool({"check"}));
  EXPECT_THAT(lines, Contains("QUIMET.MCV: ok"));
  EXPECT_THAT(lines, Contains("QUIMETMS.DAT: ok (3 records)"));
  EXPECT_THAT(lines, Contains("QUIMETUS.DAT: ok (2 records)"));
  EXPECT_THAT(lines, Contains("QUIMETMC.DAT: ok (1 records)"));
  EXPECT_THAT(
      lines,
      Contains(
          "QUIMETMC.DAT: the sub-board table agrees with the stored messages"));
}

TEST_F(CheckToolTest, AMessageFileMissingMessagesIsReported) {
  std::ofstream(home_ / "QUIMET.MCV", std::ios::trunc) << "message 1 {Hi}\n";
  ChildResult result = Tool({"check"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.out, HasSubstr("QUIMET.MCV: message "));
  EXPECT_THAT(result.out, HasSubstr(" is missing"));
  EXPECT_THAT(result.err, HasSubstr("quillmere: check found"));
}

TEST_F(CheckToolTest, ARecordFileWithOtherKeysIsReported) {
  {
    auto db = records::Database::open(home_ / records::kRecordDatabaseName,
                                      records::Database::Mode::kReadWrite);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("UPDATE record_meta SET value = 'unique: 0+10 text' "
                         "WHERE file = 'QUIMETUS.DAT' AND name = 'key0'")
                    .ok());
    ASSERT_EQ(db->changes(), 1);
  }
  ChildResult result = Tool({"check"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.out,
              HasSubstr("QUIMETUS.DAT: key 0 is \"unique: 0+10 text\", the "
                        "module defines"));
  EXPECT_THAT(result.out, HasSubstr("QUIMETMS.DAT: ok"));
  EXPECT_THAT(result.err, HasSubstr("check found 1 problem"));
}

// ---- The sub-board table against the stored messages ----------------------

// Runs `change` on the home inside a call of the module (its table in
// memory, saved by the change itself or at the harness's shutdown).
void on_module(const std::filesystem::path& home,
               const std::function<void()>& change) {
  Harness h({.home = home});
  h.host().call(-1, 1, change);
}

// Deletes message `number` of sub-board `board` from QUIMETMS.DAT.
void delete_stored_message(int16_t board, int32_t number) {
  uint8_t key[6];
  std::memcpy(key, &board, sizeof board);
  std::memcpy(key + 2, &number, sizeof number);
  host::select_record_file(quimet::messages_file);
  ASSERT_NE(host::get_record(nullptr, key, 0, host::kGetEqual), 0);
  ASSERT_NE(host::delete_record(), 0);
}

std::vector<std::string> SubBoardLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("sub-board ", 0) == 0 && line.size() > 10 &&
        std::isdigit(static_cast<unsigned char>(line[10]))) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The kind of damage a kill between the commits of two files left: a
// message stored and the table's counters not raised (and the other way
// round), a sub-board whose table entry was lost while its messages were
// kept, a live sub-board without its description.
TEST_F(CheckToolTest, DifferencesArePerSubBoardAndRepairMendsThem) {
  on_module(home_, [] {
    quimet::BoardTable& t = quimet::table();
    t.message_count[3] = 7;                         // 1 stored
    t.high_message[3] = 0;                          // message 1 stored
    std::memset(t.topic[4], 0, sizeof t.topic[4]);  // description stored
    quimet::save_board_table();
    // In the same run: a start would raise the high number behind the
    // stored message by itself.
    delete_stored_message(3, 0);
  });
  ChildResult found = Tool({"check"});
  EXPECT_EQ(found.exit_code, 1);
  EXPECT_THAT(
      SubBoardLines(found.out),
      ElementsAre("sub-board 3: the table counts 7 messages, 1 stored; its "
                  "high number is 0, but message 1 is stored; its description "
                  "(message 0) is missing",
                  "sub-board 4: the table holds no sub-board here, but a "
                  "description is stored"));
  EXPECT_THAT(found.err, HasSubstr("check found 2 problems"));

  std::vector<std::string> repaired = Lines(Tool({"check"}, {"--repair"}));
  EXPECT_THAT(repaired,
              Contains("repaired sub-board 3: count 1 (was 7); high number 1 "
                       "(was 0); no description: the next start of the "
                       "server gives it a placeholder"));
  EXPECT_THAT(repaired, Contains(HasSubstr(
                            "repaired sub-board 4: revived as \"Restored S4\", "
                            "locked, with 0 messages")));
  EXPECT_THAT(repaired, Contains("QUIMETMC.DAT: the sub-board table is "
                                 "repaired from the stored messages"));

  // The next start gives sub-board 3 its placeholder; then all agree, and
  // sub-board 3 takes postings with the next number.
  {
    Harness h({.home = home_});
    EXPECT_STREQ(quimet::table().topic[4], "Restored S4");
    EXPECT_EQ(quimet::table().flags[4], quimet::kLocked);
    int bob = h.log_on("Bob");
    h.enter(bob, "1");
    EXPECT_THAT(Script(h, bob, {"s", "3", "w", "", "Again", "Text.", "/s"}),
                HasSubstr("stored as number 2"));
  }
  std::vector<std::string> clean = Lines(Tool({"check"}));
  EXPECT_THAT(SubBoardLines(Tool({"check"}).out), IsEmpty());
  EXPECT_THAT(
      clean,
      Contains(
          "QUIMETMC.DAT: the sub-board table agrees with the stored messages"));
}

TEST_F(CheckToolTest, ARetiredSubBoardIsComparedByItsCountOnly) {
  on_module(home_, [] {
    quimet::table().flags[3] |= quimet::kRetired;
    quimet::save_board_table();
  });
  on_module(home_, [] { delete_stored_message(3, 0); });
  EXPECT_THAT(SubBoardLines(Tool({"check"}).out), IsEmpty())
      << "a retired sub-board needs no description";
  on_module(home_, [] {
    quimet::table().message_count[3] = 0;
    quimet::save_board_table();
  });
  EXPECT_THAT(SubBoardLines(Tool({"check"}).out),
              ElementsAre("sub-board 3: the table counts 0 messages, 1 "
                          "stored"));
}

TEST_F(CheckToolTest, MessagesOfNoSubBoardNumberAreReported) {
  on_module(home_, [] {
    std::vector<uint8_t> record(quimet::kMessageHeaderSize + 1, 0);
    const int16_t board = 21;
    std::memcpy(record.data() + 4, &board, sizeof board);
    host::select_record_file(quimet::messages_file);
    ASSERT_NE(host::insert_record_sized(record.data(),
                                        static_cast<int>(record.size())),
              0);
  });
  ChildResult found = Tool({"check"});
  EXPECT_EQ(found.exit_code, 1);
  EXPECT_THAT(found.out, HasSubstr("QUIMETMS.DAT: 1 record of no sub-board 1 "
                                   "to 20, or numbered below 0"));
  EXPECT_THAT(SubBoardLines(found.out), IsEmpty());
}

TEST_F(CheckToolTest, RepairRefusesWhileTheHomeIsInUse) {
  on_module(home_, [] {
    quimet::table().message_count[3] = 7;
    quimet::save_board_table();
  });
  {
    std::string error;
    auto lock = install::HomeLock::acquire(home_, error);
    ASSERT_NE(lock, nullptr) << error;
    ChildResult refused = Tool({"check"}, {"--repair"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr("works only while no server runs"));
    EXPECT_THAT(refused.err, HasSubstr("is in use by a running Quillmere"));
    // The plain check reads at any time.
    EXPECT_THAT(SubBoardLines(Tool({"check"}).out),
                ElementsAre(HasSubstr("sub-board 3: the table counts 7")));
  }
  EXPECT_EQ(Tool({"check"}, {"--repair"}).exit_code, 0);
  EXPECT_EQ(Tool({"check"}).exit_code, 0);
}

}  // namespace
}  // namespace quillmere::testing
