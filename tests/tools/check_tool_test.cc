// quillmere check: a sound home passes; a message file or a record file
// that does not fit the module is reported, one line per problem.
#include <gmock/gmock.h>

#include <fstream>

#include "host/records/sqlite_db.h"
#include "tests/tools/tool_fixture.h"

namespace quillmere::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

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
    auto db = records::Database::open(home_ / "QUIMETUS.DAT",
                                      records::Database::Mode::kReadWrite);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("UPDATE meta SET value = 'unique: 0+10 text' "
                         "WHERE name = 'key0'")
                    .ok());
  }
  ChildResult result = Tool({"check"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.out,
              HasSubstr("QUIMETUS.DAT: key 0 is \"unique: 0+10 text\", the "
                        "module defines"));
  EXPECT_THAT(result.out, HasSubstr("QUIMETMS.DAT: ok"));
  EXPECT_THAT(result.err, HasSubstr("check found 1 problem"));
}

}  // namespace
}  // namespace quillmere::testing
