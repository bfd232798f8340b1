// quillmere dump: each of the module's record files after a posting made
// through the harness, its fields decoded, in key 0 order.
#include <gmock/gmock.h>

#include "host/install/home_lock.h"
#include "tests/tools/tool_fixture.h"

namespace quillmere::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Checks the dump tool's decoded output against a home whose contents are known exactly. Before
// each test the fixture creates sub-boards 3 and 4 and one posting by Bob through the harness,
// which has shut down by the time the tool runs as a child process. The tests then compare parts
// of the printed lines, so field names, their order and their spacing count as part of the format.
class DumpToolTest : public ToolTest {
 protected:
  void SetUp() override { MakeBoardWithPosting(); }
};

TEST_F(DumpToolTest, BoardTableIsOneLinePerSubBoard) {
  std::vector<std::string> lines = Lines(Tool({"dump"}, {"QUIMETMC.DAT"}));
  // All 20 sub-boards are printed, existing or not, so sub-board n is at lines[n - 1]. The ASSERT
  // stops the test before a short output is indexed.
  ASSERT_THAT(lines, SizeIs(20));
  EXPECT_THAT(lines[0],
              HasSubstr("\"board\":1,\"exists\":false,\"topic\":\"\""));
  EXPECT_THAT(lines[2],
              AllOf(HasSubstr("\"board\":3,\"exists\":true,\"topic\":\"Games\","
                              "\"director\":\"Sysop\",\"message_count\":1,"
                              "\"high_message\":1,\"access_type\":1,"
                              "\"access\":\"open\""),
                    HasSubstr("\"flags\":0,\"flag_names\":[]"),
                    HasSubstr("\"settings\":[0,0,0,0]")));
  EXPECT_THAT(lines[3],
              HasSubstr("\"board\":4,\"exists\":true,\"topic\":\"Chat\""));
  // The description is stored as message 0 but not counted: sub-board 4 has one record and count
  // 0, sub-board 3 has two records and count 1.
  EXPECT_THAT(lines[3], HasSubstr("\"message_count\":0,\"high_message\":0"));
}

TEST_F(DumpToolTest, MessagesInKeyOrderWithTheirText) {
  std::vector<std::string> lines = Lines(Tool({"dump"}, {"QUIMETMS.DAT"}));
  ASSERT_THAT(lines, SizeIs(3));
  // Sub-board 3's description, its message 1, then sub-board 4's
  // description: by sub-board, then number, whatever the insertion order.
  EXPECT_THAT(lines[0],
              AllOf(HasSubstr("\"board\":3,\"number\":0,\"description\":true,"
                              "\"created_date\":null,\"created_time\":null"),
                    HasSubstr("\"to\":\"All users\",\"from\":\"Sysop\","
                              "\"subject\":\"About games\""),
                    HasSubstr("\"text\":\"Games and puzzles.")));
  // Unlike a description, a posting has a creation date and time. The expected text has no closing
  // quote, so whatever follows the typed line does not matter here.
  EXPECT_THAT(lines[1],
              AllOf(HasSubstr("\"board\":3,\"number\":1,\"description\":false,"
                              "\"created_date\":\"2026-03-14\","
                              "\"created_time\":\"10:00:00\",\"reply_to\":0,"
                              "\"date\":\"2026-03-14\",\"time\":\"10:00:00\""),
                    HasSubstr("\"from\":\"Bob\",\"subject\":\"Hello\","
                              "\"note\":\"\",\"reply_count\":0,"
                              "\"real_author\":\"Bob\",\"message_flags\":0,"
                              "\"anonymous\":false"),
                    HasSubstr("\"text\":\"First line.")));
  EXPECT_THAT(lines[2], HasSubstr("\"board\":4,\"number\":0"));
  for (const std::string& line : lines) {
    EXPECT_THAT(line, StartsWith("{\"position\":"));
    EXPECT_EQ(line.back(), '}');
  }
}

TEST_F(DumpToolTest, UserRecordsByUserId) {
  std::vector<std::string> lines = Lines(Tool({"dump"}, {"QUIMETUS.DAT"}));
  // The sysop logged on first, yet Bob comes first: the order is that of the user IDs, not of
  // insertion.
  ASSERT_THAT(lines, SizeIs(2));
  EXPECT_THAT(lines[0], HasSubstr("\"user_id\":\"Bob\",\"quickscan\":[]"));
  EXPECT_THAT(lines[0], HasSubstr("\"access_override\":{}"));
  EXPECT_THAT(lines[1], HasSubstr("\"user_id\":\"Sysop\""));
}

TEST_F(DumpToolTest, ReadsWhileTheHomeIsLockedAndRefusesOtherFiles) {
  std::string error;
  // The test process itself holds the lock until the end of the test, so each dump below runs
  // against a home in use.
  auto lock = install::HomeLock::acquire(home_, error);
  ASSERT_NE(lock, nullptr) << error;
  EXPECT_THAT(Lines(Tool({"dump"}, {"QUIMETMS.DAT"})), SizeIs(3));
  // The second case leads to a file the tool does know, but by a path; only the bare name is
  // accepted.
  struct Case {
    const char* file;
    const char* told;
  } refused[] = {
      {"accounts.db", "dump knows QUIMETMC.DAT, QUIMETUS.DAT and QUIMETMS.DAT"},
      {"../home/QUIMETMS.DAT", "dump knows"},
      {"quillmere.toml", "dump knows"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.file);
    ChildResult result = Tool({"dump"}, {c.file});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr(c.told));
    // One line feed means the refusal is a single line, with no usage text or second message
    // behind it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  }
}

}  // namespace
}  // namespace quillmere::testing
