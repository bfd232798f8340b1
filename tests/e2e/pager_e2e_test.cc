// End to end: the host's pager on a real server, with a caller whose
// screen rows are 24 (the account's setting: the test's client reports no
// window). A 100-line message pauses at each screen's end; C shows the
// rest, Q skips to the board's prompt; the rows and the colour changed
// through the running server's control socket take effect at once; the
// real telnet client's window pages the same message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/fronts/pager.h"
#include "tests/e2e/installation.h"
#include "tests/e2e/line_session.h"
#include "tests/e2e/processes.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kMore(fronts::kMorePrompt);
constexpr const char* kReadPrompt = "Read Options";

std::string row(int n) {
  return "row " + std::to_string(n) + " of the long one";
}

class PagerEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_root();
    home_ = root_ / "home";
    make_games_home(root_, home_);
    {  // a message of 100 lines in sub-board 3, by the module itself
      Harness h({.home = home_});
      int sysop = h.log_on("Sysop", {.sysop = true});
      h.enter(sysop, "1");
      for (const char* line : {"s", "3", "w", "", "The long one"})
        h.type(sysop, line);
      for (int n = 1; n <= 100; ++n) h.type(sysop, row(n));
      std::string stored = h.type(sysop, "/s");
      ASSERT_THAT(stored, HasSubstr("stored as number 1"));
    }
    ASSERT_EQ(Tool({"Ann", "--rows", "24"}), 0);
    server_ = std::make_unique<ServerProcess>(home_);
    ASSERT_GT(server_->port(), 0) << server_->output();
    ann_ = std::make_unique<LineSession>(server_->port());
    ASSERT_TRUE(ann_->log_on("Ann", "ann-pw-123")) << ann_->transcript();
    ASSERT_TRUE(ann_->answer("1", "Your choice:")) << ann_->transcript();
    ASSERT_TRUE(ann_->answer("s", "Sub-board number"));
    ASSERT_TRUE(ann_->answer("3", "Games"));
    ASSERT_TRUE(ann_->answer("r", kReadPrompt)) << ann_->transcript();
  }
  void TearDown() override {
    ann_.reset();
    if (server_ != nullptr) {
      EXPECT_EQ(server_->stop(), 0) << server_->output();
    }
    fs::remove_all(root_);
  }

  // quillmere user set --home <home> <args>: its exit code.
  int Tool(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"user", "set", "--home",
                                        home_.string()};
    command.insert(command.end(), args.begin(), args.end());
    return quillmere(command, root_ / "tool.out");
  }

  // Sends `line`; what came until `expect` (and whatever else came with it).
  std::string Reply(const std::string& line, const std::string& expect) {
    const std::size_t from = ann_->transcript().size();
    ann_->send_line(line);
    EXPECT_TRUE(ann_->wait_for(expect)) << ann_->transcript().substr(from);
    return ann_->transcript().substr(from);
  }

  fs::path root_;
  fs::path home_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<LineSession> ann_;
};

TEST_F(PagerEndToEndTest, AHundredLineMessagePausesAtTheScreensEnd) {
  std::string page = Reply("1", kMore);
  EXPECT_THAT(page, HasSubstr(row(10)));
  EXPECT_THAT(page, Not(HasSubstr(row(30))));
  EXPECT_THAT(page, Not(HasSubstr(kReadPrompt)));
  // Enter: the next page, and the answer never reaches the board.
  page = Reply("", kMore);
  EXPECT_THAT(page, HasSubstr(row(30)));
  EXPECT_THAT(page, Not(HasSubstr(row(60))));
  // C: the rest without pauses, up to the board's prompt.
  page = Reply("c", kReadPrompt);
  EXPECT_THAT(page, HasSubstr(row(100)));
  EXPECT_THAT(page, Not(HasSubstr(kMore)));

  // Q: the rest skipped, the board's prompt shown.
  Reply("1", kMore);
  page = Reply("q", kReadPrompt);
  EXPECT_THAT(page, Not(HasSubstr(row(100))));

  // Rows of 0, set through the running server: no pauses, at once.
  ASSERT_EQ(Tool({"Ann", "--rows", "0"}), 0);
  page = Reply("1", kReadPrompt);
  EXPECT_THAT(page, HasSubstr(row(100)));
  EXPECT_THAT(page, Not(HasSubstr(kMore)));
  EXPECT_THAT(page, HasSubstr("\x1b["));  // the board's colours

  // Colour off, through the running server: the same message without a
  // single escape sequence.
  ASSERT_EQ(Tool({"Ann", "--colour", "off"}), 0);
  page = Reply("1", kReadPrompt);
  EXPECT_THAT(page, HasSubstr(row(100)));
  EXPECT_THAT(page, Not(HasSubstr("\x1b")));
}

// The real telnet client, its window's rows told by NAWS.
TEST_F(PagerEndToEndTest, TheTelnetClientsWindowPagesTheMessage) {
  fs::path transcript = root_ / "telnet_pager.log";
  int code = run_expect(
      "telnet_pager.exp",
      {std::to_string(server_->port()), "Hana", "hana-pw-123"}, transcript);
  EXPECT_EQ(code, 0) << read_file(transcript);
}

}  // namespace
}  // namespace quillmere::testing
