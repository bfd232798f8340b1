// quillmere upkeep on chosen dates, and quillmere backup with a restore
// from the copy.
#include <gmock/gmock.h>

#include <cstring>

#include "host/core/host.h"
#include "module/store/board_table.h"
#include "tests/tools/tool_fixture.h"

namespace quillmere::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;

// Runs upkeep and backup as child processes and judges them by what dump, check or a new harness
// then finds in the home. The upkeep tests start from a retired sub-board 4 and a count of 7 for
// sub-board 3, which stores one posting, so a purge and a recount each leave a visible trace. The
// harness that prepares this ends with SetUp, before a tool is started.
class UpkeepToolTest : public ToolTest {
 protected:
  void SetUp() override {
    MakeBoardWithPosting();
    // Sub-board 4 retired by the sysop, and sub-board 3's running count
    // gone wrong (the monthly recount corrects it).
    Harness h({.home = home_});
    h.host().call(-1, 1, [] {
      quimet::table().flags[4] |= quimet::kRetired;
      quimet::table().message_count[3] = 7;
      quimet::save_board_table();
    });
  }

  // Takes the sub-board's number from 1 to 20. If the dump is not 20 lines long it returns an
  // empty string, so the caller's match fails instead of reading past the end.
  std::string BoardLine(int board) {
    std::vector<std::string> lines = Lines(Tool({"dump"}, {"QUIMETMC.DAT"}));
    return lines.size() == 20 ? lines[board - 1] : std::string();
  }
};

TEST_F(UpkeepToolTest, AnOrdinaryDayPurgesRetiredSubBoardsOnly) {
  ChildResult done = Tool({"upkeep"}, {"--date", "2026-04-02"});
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(done.out, "Upkeep done as of 2026-04-02\n");
  EXPECT_THAT(BoardLine(4),
              HasSubstr("\"board\":4,\"exists\":false,\"topic\":\"\""));
  EXPECT_THAT(BoardLine(4), HasSubstr("\"flags\":0,"));
  // The wrong count must survive: the recount belongs to the first of the month.
  EXPECT_THAT(BoardLine(3), HasSubstr("\"message_count\":7"));
  std::string messages = Tool({"dump"}, {"QUIMETMS.DAT"}).out;
  EXPECT_THAT(messages, Not(HasSubstr("\"board\":4,")));
  // This also shows that the dump printed something; empty output would satisfy the check before
  // it.
  EXPECT_THAT(messages, HasSubstr("\"board\":3,\"number\":1,"));
}

TEST_F(UpkeepToolTest, TheFirstOfTheMonthRecounts) {
  ChildResult done = Tool({"upkeep"}, {"--date", "2026-05-01"});
  EXPECT_EQ(done.exit_code, 0) << done.err;
  // The comma makes 1 the whole number, so 10 or 17 would not match.
  EXPECT_THAT(BoardLine(3), HasSubstr("\"message_count\":1,"));
  EXPECT_THAT(BoardLine(4), HasSubstr("\"topic\":\"\""));
}

TEST_F(UpkeepToolTest, ADateThatIsNoDateIsRefused) {
  for (const char* date : {"2026-02-30", "2026-13-01", "26-04-01", "today"}) {
    SCOPED_TRACE(date);
    ChildResult result = Tool({"upkeep"}, {"--date", date});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr("--date must be a real date"));
  }
  // Sub-board 4 is already marked retired, so a run that got past the date check would have purged
  // it and emptied this topic.
  EXPECT_THAT(BoardLine(4), HasSubstr("\"topic\":\"Chat\""));  // untouched
}

// The base class sets root_ before copy_ is initialized from it. The copy lies beside the home
// under the same root, so the fixture's destructor removes both.
class BackupToolTest : public ToolTest {
 protected:
  void SetUp() override { MakeBoardWithPosting(); }
  std::filesystem::path copy_ = root_ / "copy";
};

TEST_F(BackupToolTest, TheCopyHoldsEveryFileAndServesAsAHome) {
  ChildResult done = Tool({"backup"}, {copy_.string()});
  ASSERT_EQ(done.exit_code, 0) << done.err;
  for (const char* file :
       {"records.db", "QUIMET.MCV", "QUIMET.MDF", "quillmere.toml"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(std::filesystem::exists(copy_ / file));
  }
  EXPECT_FALSE(std::filesystem::exists(copy_ / "quillmere.lock"));
  for (const char* file : {"QUIMETMS.DAT", "QUIMETUS.DAT", "QUIMETMC.DAT"}) {
    SCOPED_TRACE(file);
    ChildResult original = Tool({"dump"}, {file});
    // Tool would add the original home, so the copy is named through run_quillmere directly.
    ChildResult copied =
        run_quillmere({"dump", "--home", copy_.string(), file});
    EXPECT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_EQ(copied.out, original.out);
  }
  EXPECT_EQ(run_quillmere({"check", "--home", copy_.string()}).exit_code, 0);

  // Restored: the module reads the message from the copy.
  std::filesystem::remove_all(home_);
  // With the original removed first, whatever the harness reads can come only from the copy.
  std::filesystem::rename(copy_, home_);
  Harness h({.home = home_});
  int bob = h.log_on("Bob");
  h.enter(bob, "1");
  EXPECT_THAT(Script(h, bob, {"s", "3", "r", "n"}), HasSubstr("First line."));
}

TEST_F(BackupToolTest, ABackupNeverOverwrites) {
  // The second run tests something only if the first has filled the folder, hence the ASSERT.
  ASSERT_EQ(Tool({"backup"}, {copy_.string()}).exit_code, 0);
  ChildResult again = Tool({"backup"}, {copy_.string()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_THAT(again.err, HasSubstr("is not empty"));
}

}  // namespace
}  // namespace quillmere::testing
