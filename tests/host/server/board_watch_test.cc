// The log lines for sub-boards created and retired, seen in the stored
// table as the module saves it.
#include "host/server/board_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/core/host.h"
#include "module/store/board_table.h"
#include "tests/host/accounts/log_capture.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class BoardWatchTest : public ::testing::Test {
 protected:
  BoardWatchTest() : watch_(h_.home() / "QUIMETMC.DAT") { watch_.prime(); }

  // Changes the module's table and saves it, as one module call.
  template <typename Change>
  void SaveTable(Change change) {
    h_.host().call(-1, 1, [&] {
      change(quimet::table());
      quimet::save_board_table();
    });
  }

  Harness h_;
  server::BoardWatch watch_;
};

TEST_F(BoardWatchTest, LogsCreationAndRetirementOnce) {
  LogCapture log;
  SaveTable([](quimet::BoardTable& t) { std::strcpy(t.topic[3], "Games"); });
  watch_.check("Sysop");
  EXPECT_THAT(log.text(), HasSubstr("sub-board 3 created: Games by Sysop"));
  watch_.check("Sysop");  // nothing changed since
  SaveTable([](quimet::BoardTable& t) { t.flags[3] |= quimet::kRetired; });
  watch_.check("Simon");
  EXPECT_THAT(log.text(), HasSubstr("sub-board 3 retired: Games by Simon"));
  std::string text = log.text();
  EXPECT_EQ(text.find("created"), text.rfind("created"));
  EXPECT_EQ(text.find("retired"), text.rfind("retired"));
}

TEST_F(BoardWatchTest, ChangesNotYetSavedAreNotLogged) {
  LogCapture log;
  h_.host().call(-1, 1,
                 [] { std::strcpy(quimet::table().topic[4], "Unsaved"); });
  watch_.check("Sysop");
  EXPECT_THAT(log.text(), Not(HasSubstr("created")));
  std::optional<server::BoardWatch::TableState> state = watch_.read();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)[4].topic, "");
}

TEST(BoardWatchMissingFileTest, AMissingTableIsNoState) {
  server::BoardWatch watch("/nonexistent/QUIMETMC.DAT");
  EXPECT_FALSE(watch.read().has_value());
  watch.prime();
  watch.check("Sysop");  // logs nothing and does not fail
}

}  // namespace
}  // namespace quillmere::testing
