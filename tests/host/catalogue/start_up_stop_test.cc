// The message file at the host's real start-up: a file the module cannot
// use stops the whole host through host::fatal_error, with the file's
// errors on the console, before any user is served.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/harness.h"

namespace quillmere::catalogue {
namespace {

std::string shipped_message_file() {
  std::ifstream in(std::string(QUILLMERE_SOURCE_DIR) + "/data/QUIMET.MCV",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shipped file with the value of option `n` replaced.
std::string with_option_value(int n, const std::string& value) {
  std::string file = shipped_message_file();
  const std::regex option("option " + std::to_string(n) +
                          "[ \t]+number[ \t]*\\{([^}]*)\\}");
  std::smatch found;
  if (std::regex_search(file, found, option)) {
    file.replace(std::size_t(found.position(1)), std::size_t(found.length(1)),
                 value);
  }
  return file;
}

void start_host(const std::string& message_file) {
  quillmere::testing::HarnessOptions options;
  options.message_file = message_file;
  quillmere::testing::Harness harness(options);
}

class StartUpStopTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartUpStopTest, ShippedFileStartsTheHost) {
  // The baseline for the cases below: the same start-up does not stop.
  start_host(shipped_message_file());
}

TEST_F(StartUpStopTest, FileFailingTheCheckStopsTheHost) {
  std::string file = shipped_message_file();
  file += "\nmessage 9000 {%s}\nmessage 9001 {\\q}\n";
  EXPECT_EXIT(start_host(file), ::testing::ExitedWithCode(1),
              "QUIMET.MCV:[0-9]+: unknown escape '.q'");
  EXPECT_EXIT(start_host("message 18 {%d}\n"), ::testing::ExitedWithCode(1),
              "QUIMET.MCV:1: message 18 uses %d where a text argument is "
              "passed.*QUIMET.MCV: message 0 is missing");
}

TEST_F(StartUpStopTest, OptionOutOfTheModulesRangeStopsTheHost) {
  const std::string file = with_option_value(9, "70000");
  ASSERT_NE(file, shipped_message_file());
  EXPECT_EXIT(start_host(file), ::testing::ExitedWithCode(1),
              "QUIMET.MCV:[0-9]+: option 9 is 70000, outside the range 1 to "
              "32767 the module accepts");
}

}  // namespace
}  // namespace quillmere::catalogue
