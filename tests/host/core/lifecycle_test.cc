// The host's fatal stop, module titles and loading module shared objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/core/host.h"
#include "host/core/module_loader.h"
#include "host/records/sqlite_db.h"
#include "module/host/host.h"
#include "module/host/output.h"
#include "tests/host/core/test_module.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Checks what the host keeps and shows when a call ends well, fails to commit or stops the
// process, and how module titles and shared objects are read. Record work runs inside Host::call,
// which commits when the call returns; StoreRecord and CountRecords are the bodies of such calls.
// Fatal stops run under EXPECT_EXIT in a child process, so only its exit code, its error output
// and the files it leaves can be examined. FreshFolder clears a path for such files but does not
// create it.
fs::path FreshFolder(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / name;
  fs::remove_all(dir);
  return dir;
}

// ---- Fatal stop
// ------------------------------------------------------------------

const host::RecordLayout kOneKey{
    1, {{1, false, {{0, 4, host::SegmentType::kUnsignedInt}}}}};

// The key is the record's first four bytes, the id. A failed ASSERT_EQ returns from this function
// only, so the calling lambda would go on.
void StoreRecord(uint32_t id) {
  host::open_record_file("FATALTST.DAT", 8, kOneKey);
  uint32_t record[2] = {id, 0};
  ASSERT_EQ(host::insert_record(record), 1);
}

int CountRecords() {
  int count = 0;
  host::open_record_file("FATALTST.DAT", 8, kOneKey);
  uint32_t record[2];
  for (int found = host::get_record(record, nullptr, 0, host::kGetFirst);
       found != 0;
       found = host::get_record(record, record, 0, host::kGetGreater)) {
    ++count;
  }
  return count;
}

// The child's memory is gone once it exits, so the proof has to come from disk. That is why the
// home has a fixed path, which a second harness opens after the stop.
TEST(FatalErrorTest, StopsTheProcessAfterRollingBackTheCall) {
  fs::path home = FreshFolder("quillmere-fatal-test");
  HarnessOptions options{.load_module = false, .home = home};
  EXPECT_EXIT(
      {
        Harness h(options);
        core::Host& host = h.host();
        host.call(-1, 0, [] { StoreRecord(1); });  // committed
        host.call(-1, 0, [] {
          StoreRecord(2);
          host::fatal_error("The board cannot go on");
        });
      },
      ::testing::ExitedWithCode(1), "fatal: The board cannot go on");
  // The stopped call's record is not in the file; the committed one is.
  Harness after(options);
  int count = 0;
  // Record 1 was committed by its own call and record 2 was pending at the stop, so 1 is right and
  // 2 would mean the stop had saved it.
  after.host().call(-1, 0, [&count] { count = CountRecords(); });
  EXPECT_EQ(count, 1);
  fs::remove_all(home);
}

TEST(CommitTest, FailedCommitIsShownAndTheHostGoesOn) {
  Harness h({.load_module = false});
  h.host().call(-1, 0, [] {
    StoreRecord(1);
    records::FaultInjection::fail_nth(1);  // the commit after the call
  });
  // Injection is switched off before the next call, so that its commit is not at risk from a fault
  // still armed.
  records::FaultInjection::disarm();
  EXPECT_THAT(h.console(),
              ::testing::Contains(HasSubstr("could not be saved")));
  int count = -1;
  h.host().call(-1, 0, [&count] {
    StoreRecord(2);
    // The count is taken inside the call and so includes record 2, which was just inserted. A
    // result of 2 would mean that record 1 had survived its failed commit.
    count = CountRecords();
  });
  EXPECT_EQ(count, 1) << "the failed call's record is not kept";
}

// What a call sends leaves only after its commit; when the commit fails
// the caller sees the host's line instead of the call's word that it
// stored something.
TEST(CommitTest, OutputLeavesOnlyAfterTheCommit) {
  Harness h({.load_module = false});
  const int alice = h.log_on("Alice");
  (void)h.take_output(alice);
  struct CallCase {
    const char* name;
    bool commit_fails;
    std::string expected;
  };
  for (const CallCase& c :
       {CallCase{"saved", false, "Stored as number 1.\rMenu: "},
        CallCase{"not saved", true, core::kNotSavedLine}}) {
    SCOPED_TRACE(c.name);
    std::string during;
    h.host().call(alice, 0, [&] {
      StoreRecord(c.commit_fails ? 3 : 2);
      host::send_direct(alice, "Stored as number 1.\r");
      host::output_buffer().append("Menu: ");
      host::send_output(alice);
      // Output is taken while the call is still running, after both a direct and a buffered send,
      // to show that neither has reached the channel yet.
      during = h.take_output(alice);
      if (c.commit_fails) records::FaultInjection::fail_nth(1);
    });
    records::FaultInjection::disarm();
    EXPECT_EQ(during, "") << "nothing leaves inside the call";
    // A saved call delivers both texts in the order they were sent. A failed one delivers the
    // host's line alone, without even the menu prompt.
    EXPECT_EQ(h.take_output(alice), c.expected);
  }
  EXPECT_THAT(h.console(), ::testing::Contains(HasSubstr("rolled back")));
}

TEST(FatalErrorTest, ModuleTitleOfAMissingFileStops) {
  Harness h({.load_module = false});
  EXPECT_EXIT(host::module_title("NOSUCH.MDF"), ::testing::ExitedWithCode(1),
              "NOSUCH.MDF: cannot be read");
  // A name with a folder in it is refused for its form, hence a different message from the one for
  // a missing file.
  EXPECT_EXIT(host::module_title("../QUIMET.MDF"), ::testing::ExitedWithCode(1),
              "is not a file name");
}

// ---- Module titles
// -------------------------------------------------------------------

TEST(ModuleTitleTest, FirstLineThatIsNoCommentIsTheTitle) {
  struct Case {
    const char* name;
    const char* file;
    const char* title;
  } cases[] = {
      {"plain", "Board Title\n", "Board Title"},
      {"comments first", "# comment\n  # indented\n\nReal Title\nOther\n",
       "Real Title"},
      {"blanks trimmed", "   Spaced Out  \r\n", "Spaced Out"},
      {"cut at 24", "A title that is much too long for it\n",
       "A title that is much too"},
  };
  Harness h({.load_module = false});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = "T" + std::to_string(n++) + ".MDF";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before module_title opens the file.
    std::ofstream(h.home() / name) << c.file;
    // Comment lines, indented ones too, and empty lines are passed over, then blanks and the line
    // end are trimmed. The long title is cut to its first 24 characters, which end exactly after
    // "too".
    EXPECT_STREQ(host::module_title(name.c_str()), c.title);
  }
  // The shipped file of the boards.
  EXPECT_STREQ(host::module_title("QUIMET.MDF"), "Quillmere Message Boards");
}

// Running out of lines is fatal; the module does not get an empty title.
TEST(ModuleTitleTest, FileWithoutATitleStops) {
  Harness h({.load_module = false});
  std::ofstream(h.home() / "EMPTY.MDF") << "# only a comment\n\n";
  EXPECT_EXIT(host::module_title("EMPTY.MDF"), ::testing::ExitedWithCode(1),
              "EMPTY.MDF: holds no title line");
}

// ---- Loading shared objects
// ---------------------------------------------------------

TEST(ModuleLoaderTest, MissingFileOrEntryIsReported) {
  core::ModuleEntry missing = core::open_module("/nonexistent/X.so", "X");
  // Failure to load is returned to the caller as a null entry with a text in error, and does not
  // stop the process.
  EXPECT_EQ(missing.entry, nullptr);
  EXPECT_THAT(missing.error, HasSubstr("/nonexistent/X.so: cannot be loaded"));
  fs::path shared = fs::path(QUILLMERE_BINARY_DIR) / "bin" / "QUIMET.so";
  if (!fs::exists(shared)) GTEST_SKIP() << shared << " was not built";
  // The library itself loads here; what fails is the lookup of "_INIT__" followed by the given
  // name.
  core::ModuleEntry wrong = core::open_module(shared, "XYZ");
  EXPECT_EQ(wrong.entry, nullptr);
  EXPECT_THAT(wrong.error, HasSubstr("has no entry _INIT__XYZ"));
}

TEST(ModuleLoaderTest, LoadsTheBuiltBoardsAndRunsTheirStartUp) {
  fs::path shared = fs::path(QUILLMERE_BINARY_DIR) / "bin" / "QUIMET.so";
  if (!fs::exists(shared)) GTEST_SKIP() << shared << " was not built";
  // The harness loads no module itself, so the count of 1 and the title below can only come from
  // the shared object.
  Harness h({.load_module = false});
  core::Settings settings = h.host().settings();
  settings.modules = {{"QUIMET.so", "QMT"}};
  // An empty text means that loading succeeded, and comparing it with "" prints the reason when it
  // did not.
  std::string error =
      core::load_modules(h.host(), settings, shared.parent_path());
  ASSERT_EQ(error, "");
  ASSERT_EQ(h.host().module_count(), 1);
  EXPECT_STREQ(host::module_table(1)->title, "Quillmere Message Boards");
  EXPECT_THAT(h.console(), ::testing::Contains(HasSubstr("Quillmere v4.10")));
}

}  // namespace
}  // namespace quillmere::testing
