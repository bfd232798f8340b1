// Opening record files: creation, reopening with the same or other
// definitions, record lengths, file names and files that are not ours.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/records/record_engine.h"
#include "module/host/records.h"
#include "tests/host/records/record_test_support.h"
#include "tests/support/harness.h"

namespace quillmere::records {
namespace {

using testing::IsOk;
using testing::kTestFileName;
using testing::kTestRecordLength;
using testing::make_record;
using testing::test_layout;
using testing::TestRecord;

// Uses a RecordStore directly, so a refused open comes back as a Result that can be examined
// instead of ending the process.
class RecordOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { store_.set_home(home_.path()); }

  Result<int> open(const host::RecordLayout& layout = test_layout(),
                   int record_length = kTestRecordLength) {
    return store_.open(kTestFileName, record_length, layout);
  }

  // Creates the file with one record of `stored_length` bytes and closes it.
  void create_with_record(int stored_length) {
    // The assertions return from this helper only, not from the calling test, so a failure here is
    // recorded while the test goes on.
    Result<int> opened = open();
    ASSERT_TRUE(opened.ok()) << opened.status().to_string();
    TestRecord record = make_record(1, 1, 1, 1, "oscar");
    ASSERT_TRUE(
        store_.current()->insert(testing::bytes_of(record, stored_length)));
    // Closing is checked too: the tests reopen the file afterwards, and a close that failed would
    // spoil their starting point.
    ASSERT_TRUE(IsOk(store_.close_all()));
  }

  // Declared before the store, so it is destroyed after it: the store goes while its folder object
  // still exists.
  testing::TempDir home_;
  RecordStore store_;
};

struct MismatchCase {
  const char* name;
  // A plain function pointer suffices because the lambdas in the table capture nothing.
  void (*change)(host::RecordLayout&);
  const char* difference;
};

TEST_F(RecordOpenTest, ReopenWithOtherKeyDefinitionsIsRefused) {
  const std::vector<MismatchCase> cases = {
      {"duplicates allowed", [](auto& l) { l.keys[0].duplicates = true; },
       "key 0 is stored as \"unique: 0+2 signed, 2+4 signed\", opened as "
       "\"duplicates: 0+2 signed, 2+4 signed\""},
      {"segment type",
       [](auto& l) {
         l.keys[1].segments[0].type = host::SegmentType::kSignedInt;
       },
       "key 1 is stored as \"duplicates: 6+2 unsigned, 8+2 unsigned\", "
       "opened as \"duplicates: 6+2 signed, 8+2 unsigned\""},
      {"segment offset", [](auto& l) { l.keys[2].segments[0].offset = 11; },
       "key 2 is stored as \"unique: 10+12 text\", opened as \"unique: "
       "11+12 text\""},
      {"fewer segments", [](auto& l) { l.keys[3].segment_count = 1; },
       "key 3 is stored as"},
      {"fewer keys", [](auto& l) { l.key_count = 3; },
       "the file holds 4 keys, opened with 3"},
  };
  // One stored file serves all cases, so each refused open also has to leave it unharmed for the
  // next.
  create_with_record(kTestRecordLength);
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts again from the stored layout, so that each case differs in one point only.
    host::RecordLayout layout = test_layout();
    c.change(layout);
    Result<int> opened = open(layout);
    ASSERT_FALSE(opened.ok());
    const std::string& message = opened.status().message();
    EXPECT_NE(message.find("record file TEST.DAT"), std::string::npos)
        << message;
    EXPECT_NE(message.find(c.difference), std::string::npos) << message;
  }
  // The refusals changed nothing: the file opens as it was made.
  Result<int> opened = open();
  ASSERT_TRUE(opened.ok()) << opened.status().to_string();
  // Looks for the first record by key 0 without a value or a buffer, which confirms that the
  // stored record is still there.
  EXPECT_TRUE(store_.current()->find(0, Query::kFirst, nullptr, nullptr));
}

TEST_F(RecordOpenTest, ReopenIgnoresUnusedSegmentSlots) {
  create_with_record(kTestRecordLength);
  host::RecordLayout layout = test_layout();
  // Key 2 uses one segment, so slot 3 lies beyond its count and must not enter the comparison with
  // the stored definition.
  layout.keys[2].segments[3] = {1, 1, host::SegmentType::kSignedInt};
  Result<int> opened = open(layout);
  EXPECT_TRUE(opened.ok()) << opened.status().to_string();
}

// Through the host: a refused open stops it (fatal_error) with the reason.
TEST(RecordOpenHostTest, HostStopsOnAFileWithOtherKeys) {
  // The threadsafe style runs the test binary again for the child process instead of continuing
  // from a bare fork, which is risky once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  host::RecordLayout other = test_layout();
  // Key 1 is stored as allowing duplicates, so this alone makes the second open differ from the
  // first.
  other.keys[1].duplicates = false;
  EXPECT_EXIT(
      {
        quillmere::testing::Harness harness({.load_module = false});
        host::close_record_file(host::open_record_file(
            kTestFileName, kTestRecordLength, test_layout()));
        host::open_record_file(kTestFileName, kTestRecordLength, other);
        std::exit(0);  // not reached when the open is refused
      },
      ::testing::ExitedWithCode(EXIT_FAILURE),
      "record file TEST.DAT: holds other key definitions: key 1 is stored "
      "as \"duplicates: 6\\+2 unsigned, 8\\+2 unsigned\", opened as "
      "\"unique: 6\\+2 unsigned, 8\\+2 unsigned\"");
}

TEST_F(RecordOpenTest, RecordLengthMayChangeButNotCutAStoredRecord) {
  create_with_record(kTestRecordLength);
  // 35 bytes still hold every key of the layout, so the refusal comes from the stored record of 40
  // bytes.
  Result<int> shorter = open(test_layout(), 35);
  ASSERT_FALSE(shorter.ok());
  EXPECT_NE(shorter.status().message().find(
                "holds a record of 40 bytes, longer than the record length 35"),
            std::string::npos)
      << shorter.status().message();

  // A longer length is accepted although the stored record has only 40 bytes; the remaining 24 of
  // the 64 must be read as zeros.
  Result<int> longer = open(test_layout(), 64);
  ASSERT_TRUE(longer.ok()) << longer.status().to_string();
  // Filled with a non-zero byte, so the zeros found after byte 40 must have been written by the
  // read.
  std::vector<uint8_t> buffer(64, 0xAA);
  ASSERT_TRUE(store_.current()->find_at(1, 0, buffer.data()));
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 40, buffer.end()),
            std::vector<uint8_t>(24, 0));
  // Erases the record that find_at made current, leaving no record of 40 bytes in the file.
  ASSERT_TRUE(store_.current()->erase());  // the long record goes
  TestRecord record = make_record(2, 2, 2, 2, "papa");
  // 31 bytes is the shortest length the layout allows, since the last segment of key 3 ends at
  // 23+8.
  ASSERT_TRUE(store_.current()->insert(testing::bytes_of(record, 31)));
  ASSERT_TRUE(IsOk(store_.close_all()));

  // Only the lengths actually stored count, not the longest ever stored.
  Result<int> reopened = open(test_layout(), 31);
  EXPECT_TRUE(reopened.ok()) << reopened.status().to_string();
  ASSERT_TRUE(IsOk(store_.close_all()));
  // 30 is too short twice over: for the stored record of 31 bytes and for the segment of key 3.
  EXPECT_FALSE(open(test_layout(), 30).ok());
}

TEST_F(RecordOpenTest, UnsoundLayoutsAndNamesAreRefused) {
  host::RecordLayout no_keys = test_layout();
  no_keys.key_count = 0;
  struct RefusedCase {
    const char* name;
    const char* file;
    int record_length;
    host::RecordLayout layout;
    const char* message;
  };
  // Each case has one thing wrong. The capitals in SQLITE_SEQUENCE matter: SQLite ignores case in
  // table names, so the check on reserved names must as well.
  const std::vector<RefusedCase> cases = {
      {"no keys", "A.DAT", 40, no_keys, "record file A.DAT: the file must"},
      {"key past the record", "A.DAT", 20, test_layout(),
       "past the record length 20"},
      {"parent folder", "../A.DAT", 40, test_layout(),
       "is not a plain file name"},
      {"sub-folder", "x/A.DAT", 40, test_layout(), "is not a plain file name"},
      {"empty name", "", 40, test_layout(), "is not a plain file name"},
      {"the database's own table", "record_meta", 40, test_layout(),
       "keeps for itself"},
      {"SQLite's own table", "SQLITE_SEQUENCE", 40, test_layout(),
       "keeps for itself"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<int> opened = store_.open(c.file, c.record_length, c.layout);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.status().message().find(c.message), std::string::npos)
        << opened.status().message();
  }
  // A refusal that came only after creating something would leave a file outside the home folder;
  // none may be there.
  EXPECT_FALSE(std::filesystem::exists(home_.path().parent_path() / "A.DAT"));
}

TEST_F(RecordOpenTest, FilesThatAreNotRecordFilesAreRefused) {
  const std::filesystem::path database = home_.path() / kRecordDatabaseName;
  {
    std::ofstream garbage(database, std::ios::binary);
    // 4096 equal letters lack the header that every SQLite database starts with.
    garbage << std::string(4096, 'x');
  }
  Result<int> not_sqlite = open();
  ASSERT_FALSE(not_sqlite.ok());
  // The message has to name both the record file asked for and the database that could not be
  // read.
  EXPECT_NE(not_sqlite.status().message().find("TEST.DAT"), std::string::npos)
      << not_sqlite.status().message();
  EXPECT_NE(not_sqlite.status().message().find(kRecordDatabaseName),
            std::string::npos)
      << not_sqlite.status().message();

  // The garbage has to go first, or the open below would meet the same unreadable file instead of
  // creating a database.
  std::filesystem::remove(database);
  {
    // The inner block closes this connection before the store opens the same database.
    Result<Database> db =
        Database::open(database, Database::Mode::kReadWriteCreate);
    ASSERT_TRUE(db.ok());
    // Record files are tables named after them, so this table takes the name TEST.DAT but lacks a
    // record file's form.
    ASSERT_TRUE(IsOk(db->exec("CREATE TABLE \"TEST.DAT\"(id TEXT)")));
  }
  Result<int> other_tables = open();
  ASSERT_FALSE(other_tables.ok());
  EXPECT_NE(other_tables.status().message().find("not a record file"),
            std::string::npos)
      << other_tables.status().message();
}

TEST_F(RecordOpenTest, AFileAlreadyOpenIsSharedOnlyWithTheSameDefinitions) {
  Result<int> first = open();
  ASSERT_TRUE(first.ok());
  Result<int> again = open();
  ASSERT_TRUE(again.ok());
  // Opening again with equal definitions gives the same number back rather than a second opening
  // of the file.
  EXPECT_EQ(again.value(), first.value());
  // A longer record length is accepted once a file is closed, but not while it is open, where
  // users already rely on the first length.
  Result<int> longer = open(test_layout(), 50);
  ASSERT_FALSE(longer.ok());
  EXPECT_NE(longer.status().message().find("already open"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::records
