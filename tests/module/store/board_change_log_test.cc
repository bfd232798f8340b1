// The host's log lines for sub-boards created and retired: the table save
// reports what the file did not hold before, naming the account whose call
// made the change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/frame/module_state.h"
#include "module/store/board_table.h"
#include "tests/host/accounts/log_capture.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class BoardChangeLogTest : public ::testing::Test {
 protected:
  // Changes the module's table and saves it, as one module call at
  // `channel`.
  template <typename Change>
  void SaveTable(int channel, Change change) {
    h_.host().call(channel, module_number, [&] {
      change(table());
      save_board_table();
    });
  }

  Harness h_{fixture_options()};
  int sysop_ = h_.log_on("Sysop", {.sysop = true});
  int simon_ = h_.log_on("Simon", {.sysop = true});
};

TEST_F(BoardChangeLogTest, LogsCreationAndRetirementOnce) {
  quillmere::testing::LogCapture log;
  SaveTable(sysop_, [](BoardTable& t) { std::strcpy(t.topic[3], "Games"); });
  EXPECT_THAT(log.text(), HasSubstr("sub-board 3 created: Games by Sysop"));
  SaveTable(sysop_, [](BoardTable&) {});  // nothing changed since
  SaveTable(simon_, [](BoardTable& t) { t.flags[3] |= kRetired; });
  EXPECT_THAT(log.text(), HasSubstr("sub-board 3 retired: Games by Simon"));
  SaveTable(simon_, [](BoardTable&) {});
  const std::string text = log.text();
  EXPECT_EQ(text.find("created"), text.rfind("created"));
  EXPECT_EQ(text.find("retired"), text.rfind("retired"));
}

TEST_F(BoardChangeLogTest, ChangesNotYetSavedAreNotLogged) {
  quillmere::testing::LogCapture log;
  h_.host().call(sysop_, module_number,
                 [] { std::strcpy(table().topic[4], "Unsaved"); });
  EXPECT_THAT(log.text(), Not(HasSubstr("created")));
  const auto stored = stored_records(h_.home() / kTableFileName);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][1 + kTopicSize * 4], '\0') << "topic 4 is stored empty";
}

TEST(BoardChangeLogRestartTest, SubBoardsStoredBeforeStartUpAreNotNew) {
  Harness h(fixture_options());
  const int sysop = h.log_on("Sysop", {.sysop = true});
  h.host().call(sysop, module_number, [] {
    std::strcpy(table().topic[2], "Kept");
    save_board_table();
  });
  h.restart();
  const int again = h.log_on("Sysop", {.sysop = true});
  quillmere::testing::LogCapture log;
  h.host().call(again, module_number, [] {
    std::strcpy(table().topic[5], "Fresh");
    save_board_table();
  });
  EXPECT_THAT(log.text(), HasSubstr("sub-board 5 created: Fresh by Sysop"));
  EXPECT_THAT(log.text(), Not(HasSubstr("sub-board 2")));
}

}  // namespace
}  // namespace quimet::testing
