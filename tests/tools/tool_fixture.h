// The fixture of the tool tests: a home in a temporary folder, boards and
// postings made in it through the harness (the module's own dialogue), and
// the quillmere program run on it.
#ifndef QUILLMERE_TESTS_TOOLS_TOOL_FIXTURE_H_
#define QUILLMERE_TESTS_TOOLS_TOOL_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/tools/child_process.h"

namespace quillmere::testing {

class ToolTest : public ::testing::Test {
 protected:
  ToolTest() {
    std::string pattern = ::testing::TempDir() + "tool-test-XXXXXX";
    root_ = ::mkdtemp(pattern.data());
    home_ = root_ / "home";
  }
  ~ToolTest() override { std::filesystem::remove_all(root_); }

  // quillmere <command> --home <home> <more>...
  ChildResult Tool(std::initializer_list<std::string> command,
                   std::vector<std::string> more = {},
                   const std::string& input = "") {
    std::vector<std::string> args(command);
    args.push_back("--home");
    args.push_back(home_.string());
    args.insert(args.end(), more.begin(), more.end());
    return run_quillmere(args, input);
  }

  // The output of a tool that must succeed, split into lines.
  std::vector<std::string> Lines(const ChildResult& result) {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Types each line at `channel`; returns the output of the last.
  static std::string Script(Harness& h, int channel,
                            std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) out = h.type(channel, line);
    return out;
  }

  // Through the harness on the home: the sysop creates sub-board 3
  // "Games" (description "Games and puzzles.") and sub-board 4 "Chat";
  // Bob writes message 1 "Hello" in sub-board 3.
  void MakeBoardWithPosting(HarnessOptions options = {}) {
    options.home = home_;
    Harness h(options);
    int sysop = h.log_on("Sysop", {.sysop = true});
    h.enter(sysop, "1");
    Script(h, sysop,
           {"o", "c", "3", "Games", "1", "", "About games",
            "Games and puzzles.", "/s"});
    Script(h, sysop,
           {"c", "4", "Chat", "1", "", "About chat", "Talk.", "/s", "x", "x"});
    int bob = h.log_on("Bob");
    h.enter(bob, "1");
    std::string stored =
        Script(h, bob, {"s", "3", "w", "", "Hello", "First line.", "/s"});
    ASSERT_NE(stored.find("stored as number 1"), std::string::npos) << stored;
    Script(h, bob, {"x", "x"});
  }

  std::filesystem::path root_;
  std::filesystem::path home_;
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_TOOLS_TOOL_FIXTURE_H_
