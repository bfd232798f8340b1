// The host's message file operations on the catalogue's registry: opening
// from the home folder, the current file and its handles, texts and
// options, and the fatal stops for files and option values the module
// cannot use.
#include "host/core/message_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/catalogue/open_message_files.h"
#include "host/core/host_context.h"
#include "module/host/frame.h"
#include "tests/host/catalogue/catalogue_fixtures.h"

namespace quillmere::catalogue {
namespace {

using testing::Declaration;
using ::testing::HasSubstr;
using testing::N;
using testing::signature;
using testing::T;

// The host's fatal stop, replaced for these tests: it unwinds back to the
// test with the message instead of ending the process.
struct Stopped {
  std::string message;
};

// Leaving by an exception means that nothing after the stop runs in the host function, just as
// when the process ends, while the test can carry on and read the text.
[[noreturn]] void throw_stopped(const char* message) { throw Stopped{message}; }

// The message the host stopped with while running `operation`.
template <typename Operation>
std::string stop_message(Operation operation) {
  try {
    operation();
  } catch (const Stopped& stopped) {
    return stopped.message;
  }
  // This stands in for a message when the operation returns normally, so a stop that fails to
  // happen shows as a plain mismatch.
  return "<the host did not stop>";
}

const char kFirstFile[] =
    "message 1 {Hello %s}\n"
    "message 2 {line one\n"
    "line two}\n"
    "option 9 number {70000}\n"
    "option 10 number {-3}\n"
    "option 4 key {}\n"
    "option 6 key {QUICK}\n"
    "option 135 text {OPEN}\n";

// The numbers repeat those of the first file with other values, so a text or option read back
// tells which file is current.
const char kSecondFile[] =
    "message 1 {Other %s}\n"
    "option 9 number {5}\n"
    "option 4 key {ENTRY}\n";

// Gives each test its own home folder with both files in it, and a context whose registry the host
// functions use. The small wrappers reach into that registry for what the tests inspect directly.
class MessageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::set_message_stop_handler(throw_stopped);
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    home_ = std::filesystem::temp_directory_path() /
            ("catalog_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(home_);
    set_home(home_);
    write("FIRST.MCV", kFirstFile);
    write("SECOND.MCV", kSecondFile);
  }
  void TearDown() override {
    // The throwing handler is taken out again, so that it does not stay in place for tests outside
    // this fixture.
    core::set_message_stop_handler(nullptr);
    close_all();
    std::filesystem::remove_all(home_);
  }

  // The registry of the context the host calls serve (no host runs here).
  void set_home(const std::filesystem::path& dir) {
    context_.message_files.set_home(dir);
  }
  const char* option_key_name(int n) {
    return context_.message_files.option_key_name(n);
  }
  const CompiledMessageFile* current_message_file() {
    return context_.message_files.current_message_file();
  }
  void close_all() { context_.message_files.close_all(); }

  void write(const std::string& name, std::string_view text) {
    // Opening for output empties an existing file, so a test can write the same name twice. Binary
    // mode keeps the line ends as given, and the temporary stream is closed when the statement
    // ends.
    std::ofstream(home_ / name, std::ios::binary) << text;
  }

  core::HostContext context_;
  // Members are built in the order declared, and this one is given context_, so it must stand
  // after it. It is also destroyed first.
  core::ActiveContext active_{context_};
  std::filesystem::path home_;
  // Message 1 takes one text argument and message 2 none. Options 6 and 10 are in the file but not
  // declared here, and the file still opens, so extra options are no error.
  const Declaration first_declared_{{signature(1, {T}), signature(2, {})},
                                    {{9, host::OptionKind::kNumber},
                                     {4, host::OptionKind::kKey},
                                     {135, host::OptionKind::kText}}};
  const Declaration second_declared_{{signature(1, {T})}, {}};
};

TEST_F(MessageFilesTest, OpenedFileServesTextsAndOptions) {
  const host::MessageFile file =
      host::open_message_file("FIRST.MCV", first_declared_.catalogue());
  EXPECT_GT(file, 0);
  EXPECT_STREQ(host::message_text(1), "Hello %s");
  // A line break inside the braces is "\n" in the file but reaches the module as "\r".
  EXPECT_STREQ(host::message_text(2), "line one\rline two");
  // An unknown number gives an empty text and no stop; numeric_option is stricter and stops the
  // host for a missing option.
  EXPECT_STREQ(host::message_text(3), "");
  EXPECT_STREQ(host::message_text(9), "");  // an option, not a message
  EXPECT_EQ(host::numeric_option(9, 1, 100000), 70000);
  // The range holds a single value here, which shows that negative numbers are read and that both
  // ends are allowed.
  EXPECT_EQ(host::numeric_option(10, -3, -3), -3);
  EXPECT_STREQ(host::string_option(135), "OPEN");
  EXPECT_STREQ(host::string_option(6), "QUICK");
  // A number option can be read as text too, while a message number, as in the next line, gives an
  // empty string.
  EXPECT_STREQ(host::string_option(9), "70000");
  EXPECT_STREQ(host::string_option(1), "");
  EXPECT_STREQ(host::string_option(77), "");
  EXPECT_STREQ(option_key_name(6), "QUICK");
  // Null and empty mean different things: an empty name is a key option with no key set, and null
  // says that the number is no key option in the current file.
  ASSERT_NE(option_key_name(4), nullptr);
  EXPECT_STREQ(option_key_name(4), "");  // held by everybody
  EXPECT_EQ(option_key_name(135), nullptr);
  EXPECT_EQ(option_key_name(9), nullptr);
  EXPECT_EQ(option_key_name(77), nullptr);
}

TEST_F(MessageFilesTest, HandlesSelectTheCurrentFile) {
  const host::MessageFile first =
      host::open_message_file("FIRST.MCV", first_declared_.catalogue());
  const host::MessageFile second =
      host::open_message_file("SECOND.MCV", second_declared_.catalogue());
  EXPECT_NE(first, second);
  EXPECT_STREQ(host::message_text(1), "Other %s");  // opening makes it current
  EXPECT_STREQ(option_key_name(4), "ENTRY");
  host::select_message_file(first);
  EXPECT_STREQ(host::message_text(1), "Hello %s");
  // The same number gives 70000 here and 5 after the other file is selected, so options follow the
  // current file just as texts do.
  EXPECT_EQ(host::numeric_option(9, 0, 70000), 70000);
  host::select_message_file(second);
  EXPECT_EQ(host::numeric_option(9, 0, 70000), 5);

  // Closing the current file leaves none current.
  host::close_message_file(second);
  EXPECT_EQ(current_message_file(), nullptr);
  EXPECT_STREQ(host::message_text(1), "");
  EXPECT_STREQ(host::string_option(135), "");
  EXPECT_EQ(option_key_name(4), nullptr);
  host::close_message_file(second);  // a second close changes nothing
  // The first file stayed open all along and only has to be selected again; closing the second did
  // not fall back to it by itself.
  host::select_message_file(first);
  EXPECT_STREQ(host::message_text(1), "Hello %s");

  // Closing another file keeps the current one.
  const host::MessageFile third =
      host::open_message_file("SECOND.MCV", second_declared_.catalogue());
  // The same file opened again gets a new number, so an old handle kept by a module cannot end up
  // selecting a later file.
  EXPECT_NE(third, second);  // handles are not reused
  host::select_message_file(first);
  host::close_message_file(third);
  EXPECT_STREQ(host::message_text(1), "Hello %s");
  close_all();
  EXPECT_EQ(current_message_file(), nullptr);
}

TEST_F(MessageFilesTest, FileThatFailsTheCheckStopsTheHostListingEveryError) {
  auto open = [&](const char* name) {
    return stop_message(
        [&] { host::open_message_file(name, first_declared_.catalogue()); });
  };
  write("BAD.MCV", "message 1 {%d}\nmessage 2 {\\q}\n");
  // Only the bad escape is listed. Message 1's wrong argument and the missing options go
  // unmentioned, so a file that does not parse is not checked against the declaration.
  EXPECT_EQ(open("BAD.MCV"), "BAD.MCV:2: unknown escape '\\q'");
  write("BAD.MCV", "message 1 {%d}\n");
  // The text parses this time, and every mismatch with the declaration is listed in one stop. The
  // wrong argument has a line number, but missing entries have no line to point at.
  EXPECT_EQ(open("BAD.MCV"),
            "BAD.MCV:1: message 1 uses %d where a text argument is passed\n"
            "BAD.MCV: message 2 is missing\n"
            "BAD.MCV: option 9 is missing\n"
            "BAD.MCV: option 4 is missing\n"
            "BAD.MCV: option 135 is missing");
  EXPECT_EQ(current_message_file(), nullptr);  // nothing was opened
  EXPECT_THAT(open("NONE.MCV"),
              HasSubstr("NONE.MCV: cannot read the file: No such file"));
  std::filesystem::create_directories(home_ / "DIR.MCV");
  // A folder exists but cannot be read as a file. Only the host's own part of the message is
  // compared, not the reason after it.
  EXPECT_THAT(open("DIR.MCV"), HasSubstr("DIR.MCV: cannot read the file"));
  EXPECT_EQ(open(""), "open_message_file: no file name");
}

// Covers the ways a number can be unusable: out of range on either side, an option of another
// kind, a message with that number, and nothing with it. Where an entry exists, the text names its
// line so that it can be found in the file.
TEST_F(MessageFilesTest, OptionValuesTheModuleCannotUseStopTheHost) {
  host::open_message_file("FIRST.MCV", first_declared_.catalogue());
  struct Case {
    int option;
    long minimum, maximum;
    std::string message;
  };
  const std::vector<Case> cases = {
      {9, 1, 32767,
       "FIRST.MCV:4: option 9 is 70000, outside the range 1 to 32767 the "
       "module accepts"},
      {9, 70001, 80000,
       "FIRST.MCV:4: option 9 is 70000, outside the range 70001 to 80000 the "
       "module accepts"},
      {10, 0, 15,
       "FIRST.MCV:5: option 10 is -3, outside the range 0 to 15 the module "
       "accepts"},
      {4, 0, 15, "FIRST.MCV:6: option 4 is a key option, not a number"},
      {135, 0, 15, "FIRST.MCV:8: option 135 is a text option, not a number"},
      {1, 0, 15,
       "FIRST.MCV:1: message 1 stands where the module reads number option "
       "1"},
      {11, 0, 15, "FIRST.MCV: option 11 is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(stop_message([&] {
                host::numeric_option(c.option, c.minimum, c.maximum);
              }),
              c.message);
  }
  // The range ends are inclusive.
  EXPECT_EQ(host::numeric_option(9, 70000, 70000), 70000);
  close_all();
  // With no file open there is no file name to report, so the message names the call and its
  // option instead.
  EXPECT_EQ(stop_message([] { host::numeric_option(9, 0, 15); }),
            "numeric_option(9): no message file is open");
}

// Selecting a closed handle is fatal, although closing it a second time is not: after a failed
// selection the module would go on reading the wrong file's texts.
TEST_F(MessageFilesTest, SelectingAHandleThatIsNotOpenStopsTheHost) {
  const host::MessageFile file =
      host::open_message_file("FIRST.MCV", first_declared_.catalogue());
  host::close_message_file(file);
  EXPECT_EQ(stop_message([&] { host::select_message_file(file); }),
            "select_message_file: no open message file has handle " +
                std::to_string(file));
  EXPECT_EQ(stop_message([] { host::select_message_file(0); }),
            "select_message_file: no open message file has handle 0");
}

TEST_F(MessageFilesTest, FatalTextListsAtMostFiftyErrors) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "bogus\n";
  const LoadResult result = parse_message_text("MANY.MCV", text);
  // Each of the 60 bad lines gives an error of its own, so the parser goes on after a failure and
  // the limit applies only to the shown text.
  ASSERT_EQ(result.errors.size(), 60u);
  const std::string shown = fatal_error_text("MANY.MCV", result);
  // Fifty errors and the closing summary make 51 lines, which are joined by 50 line breaks with
  // none at the end.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 50);
  EXPECT_THAT(shown, HasSubstr("MANY.MCV:50: expected"));
  EXPECT_THAT(shown, ::testing::Not(HasSubstr("MANY.MCV:51:")));
  EXPECT_THAT(shown,
              ::testing::EndsWith("\nMANY.MCV: 10 more errors not shown"));
  const LoadResult two = parse_message_text("TWO.MCV", "a\nb\n");
  // Below the limit the text is the plain error list, with no summary line.
  EXPECT_EQ(fatal_error_text("TWO.MCV", two), two.error_text());
}

TEST_F(MessageFilesTest, LoadsFromAPathAndRefusesHugeFiles) {
  const LoadResult loaded =
      load_message_path(home_ / "SECOND.MCV", second_declared_.catalogue());
  ASSERT_TRUE(loaded.ok()) << loaded.error_text();
  // The file is known by its last path component, which is also the name that error messages begin
  // with.
  EXPECT_EQ(loaded.file->name(), "SECOND.MCV");
  EXPECT_STREQ(loaded.file->message_text(1), "Other %s");

  write("HUGE.MCV", "");
  // Growing an empty file sets its size to one byte over the limit without having to build 16 MiB
  // of text.
  std::filesystem::resize_file(home_ / "HUGE.MCV", kMaxMessageFileBytes + 1);
  const LoadResult huge = parse_message_path(home_ / "HUGE.MCV");
  EXPECT_FALSE(huge.ok());
  EXPECT_EQ(huge.error_text(), "HUGE.MCV: the file is larger than 16 MiB");
}

}  // namespace
}  // namespace quillmere::catalogue
