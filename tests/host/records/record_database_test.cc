// The one record database: a call's writes to several files commit or
// roll back together, writes are refused while free space is low, a write
// on a snapshot another process made stale is still made, and record files
// of the older layout (one database per file) move into the database
// without losing or doubling a record, even when the move is cut short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/records/record_engine.h"
#include "host/records/record_key.h"
#include "host/records/record_migration.h"
#include "host/records/record_sql.h"
#include "module/host/records.h"
#include "tests/host/records/record_test_support.h"

namespace quillmere::records {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::committed_rows;
using testing::IsOk;
using testing::kTestRecordLength;
using testing::make_record;
using testing::test_layout;
using testing::TestRecord;

class RecordDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { store_.set_home(home_.path()); }
  void TearDown() override { FaultInjection::disarm(); }

  RecordFile* open(const char* name) {
    Result<int> opened = store_.open(name, kTestRecordLength, test_layout());
    EXPECT_TRUE(opened.ok()) << opened.status().to_string();
    return opened.ok() ? store_.current() : nullptr;
  }
  int64_t rows(const char* name) { return committed_rows(home_.path(), name); }

  testing::TempDir home_;
  RecordStore store_;
};

TEST_F(RecordDatabaseTest, EveryFileOfTheInstallationIsATableOfOneDatabase) {
  RecordFile* a = open("A.DAT");
  RecordFile* b = open("B.DAT");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  ASSERT_TRUE(a->insert(bytes_of(make_record(1, 1, 0, 0, "a"))));
  ASSERT_TRUE(b->insert(bytes_of(make_record(1, 1, 0, 0, "b"))));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  ASSERT_TRUE(IsOk(store_.close_all()));
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(home_.path())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(files, ::testing::ElementsAre(kRecordDatabaseName));
  EXPECT_EQ(rows("A.DAT"), 1);
  EXPECT_EQ(rows("B.DAT"), 1);
}

// The fault the one database mends: a call that wrote to two files either
// keeps both changes or neither, whether its COMMIT fails or an operation
// in the middle of the call does.
TEST_F(RecordDatabaseTest, AFailedCallRollsEveryFileBackTogether) {
  RecordFile* messages = open("MESSAGES.DAT");
  RecordFile* table = open("TABLE.DAT");
  ASSERT_TRUE(messages != nullptr && table != nullptr);
  ASSERT_TRUE(table->insert(bytes_of(make_record(0, 0, 0, 0, "count 0"))));
  ASSERT_TRUE(IsOk(store_.commit_call()));

  struct FailureCase {
    const char* name;
    bool fail_the_commit;  // else the table's update fails
  };
  for (const FailureCase c : {FailureCase{"the commit fails", true},
                              FailureCase{"the second write fails", false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(messages->insert(bytes_of(make_record(1, 1, 0, 0, "posted"))));
    ASSERT_TRUE(table->find_at(1, 0, nullptr));
    if (!c.fail_the_commit) FaultInjection::fail_nth(1);
    const bool updated =
        table->update(bytes_of(make_record(0, 0, 0, 0, "count 1")));
    EXPECT_EQ(updated, c.fail_the_commit);
    if (c.fail_the_commit) FaultInjection::fail_nth(1);  // the COMMIT
    Status committed = store_.commit_call();
    FaultInjection::disarm();
    EXPECT_FALSE(committed.ok());
    EXPECT_EQ(rows("MESSAGES.DAT"), 0) << "the posting is not kept alone";
    TestRecord stored{};
    ASSERT_TRUE(table->find_at(1, 0, &stored));
    EXPECT_EQ(std::string(stored.name), "count 0");
    EXPECT_EQ(messages->current_position(), 0);
    ASSERT_TRUE(IsOk(store_.commit_call()));
  }
  // Both files take the next call, and no position is handed out twice.
  ASSERT_TRUE(messages->insert(bytes_of(make_record(1, 1, 0, 0, "again"))));
  EXPECT_EQ(messages->current_position(), 3);
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_EQ(rows("MESSAGES.DAT"), 1);
}

TEST_F(RecordDatabaseTest, WritesAreRefusedWhileFreeSpaceIsLow) {
  std::vector<std::pair<bool, std::string>> reports;
  store_.set_reporter([&reports](bool is_error, const std::string& text) {
    reports.emplace_back(is_error, text);
  });
  int64_t free_bytes = int64_t{10} << 20;
  store_.set_min_free_bytes(int64_t{64} << 20);
  store_.set_free_space_probe(
      [&free_bytes](const fs::path&) -> std::optional<int64_t> {
        return free_bytes;
      });
  RecordFile* file = open("TEST.DAT");
  ASSERT_NE(file, nullptr);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_FALSE(file->insert(bytes_of(make_record(1, i, 0, 0, "full"))));
  }
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_EQ(rows("TEST.DAT"), 0);
  ASSERT_EQ(reports.size(), 1u) << "one report, not one per write";
  EXPECT_TRUE(reports[0].first);
  EXPECT_THAT(reports[0].second, ::testing::HasSubstr("min_free_mib"));
  EXPECT_FALSE(file->find(0, Query::kFirst, nullptr, nullptr)) << "reads go on";

  free_bytes = int64_t{1} << 30;
  store_.set_free_space_probe(
      [&free_bytes](const fs::path&) -> std::optional<int64_t> {
        return free_bytes;
      });
  ASSERT_TRUE(file->insert(bytes_of(make_record(1, 1, 0, 0, "room"))));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_EQ(rows("TEST.DAT"), 1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_FALSE(reports[1].first);

  // A call is refused or let through whole: with room for its first write
  // and the allowance, the rest of it is not refused half way.
  free_bytes = (int64_t{64} << 20) + kCallAllowanceBytes + 64 * 1024;
  store_.set_free_space_probe(
      [&free_bytes](const fs::path&) -> std::optional<int64_t> {
        return free_bytes;
      });
  for (int i = 2; i <= 6; ++i) {
    EXPECT_TRUE(file->insert(
        bytes_of(make_record(1, i, 0, 0, "part" + std::to_string(i)))));
  }
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_EQ(rows("TEST.DAT"), 6);
  // The next call's first write finds the room used up: all of it is
  // refused, and nothing of it is stored.
  EXPECT_FALSE(file->insert(bytes_of(make_record(1, 7, 0, 0, "refused7"))));
  EXPECT_FALSE(file->insert(bytes_of(make_record(1, 8, 0, 0, "refused8"))));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_EQ(rows("TEST.DAT"), 6);
}

// Another process (a sysop's tool) writes while the engine keeps a read
// open from the last call: the engine's next write is made all the same,
// and takes a position the other process has not used.
TEST_F(RecordDatabaseTest, AWriteAfterAnotherProcessWroteIsMade) {
  RecordFile* file = open("TEST.DAT");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->insert(bytes_of(make_record(1, 1, 0, 0, "ours"))));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  ASSERT_TRUE(file->find_at(1, 0, nullptr));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  ASSERT_TRUE(file->in_transaction()) << "the read is kept";
  {
    Result<Database> other = Database::open(home_.path() / kRecordDatabaseName,
                                            Database::Mode::kReadWrite);
    ASSERT_TRUE(other.ok());
    other->set_busy_timeout(std::chrono::seconds(2));
    EncodedKey keys[4];
    const testing::Bytes record = bytes_of(make_record(1, 2, 0, 0, "theirs"));
    for (int k = 0; k < 4; ++k) {
      encode_record_key(test_layout().keys[k], record, &keys[k]);
    }
    Result<Statement> insert = other->prepare(insert_sql("TEST.DAT", 4));
    ASSERT_TRUE(insert.ok()) << insert.status().to_string();
    ASSERT_TRUE(IsOk(insert->bind_int64(1, 2)));
    ASSERT_TRUE(IsOk(insert->bind_blob(2, record)));
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(IsOk(insert->bind_blob(k + 3, keys[k])));
    }
    ASSERT_TRUE(IsOk(insert->run()));
  }
  ASSERT_TRUE(file->insert(bytes_of(make_record(1, 3, 0, 0, "ours too"))));
  EXPECT_EQ(file->current_position(), 3);
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_EQ(rows("TEST.DAT"), 3);
}

// ---- Files of the older layout ---------------------------------------------

// A record file as the host made them before the record database: a
// database of its own with tables `records` and `meta`.
void make_old_file(const fs::path& path, const std::vector<TestRecord>& records,
                   int64_t deleted_above) {
  Result<Database> db = Database::open(path, Database::Mode::kReadWriteCreate);
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(IsOk(db->exec("PRAGMA journal_mode = WAL")));
  const host::RecordLayout layout = test_layout();
  std::string sql =
      "CREATE TABLE records(position INTEGER PRIMARY KEY AUTOINCREMENT, data "
      "BLOB NOT NULL, k0 BLOB, k1 BLOB, k2 BLOB, k3 BLOB);"
      "CREATE TABLE meta(name TEXT PRIMARY KEY, value);"
      "INSERT INTO meta VALUES('format', 1), ('record_length', 40), "
      "('longest_record', 40), ('key_count', 4);";
  for (int k = 0; k < 4; ++k) {
    const std::string n = std::to_string(k);
    sql += std::string(layout.keys[k].duplicates ? "CREATE INDEX"
                                                 : "CREATE UNIQUE INDEX") +
           " records_k" + n + " ON records(k" + n +
           (layout.keys[k].duplicates ? ", position);" : ");");
    sql += "INSERT INTO meta VALUES('key" + n + "', '" +
           describe_key(layout.keys[k]) + "');";
  }
  ASSERT_TRUE(IsOk(db->exec(sql)));
  Result<Statement> insert = db->prepare(
      "INSERT INTO records(position, data, k0, k1, k2, k3) VALUES(?1, ?2, ?3, "
      "?4, ?5, ?6)");
  ASSERT_TRUE(insert.ok());
  int64_t position = 0;
  for (const TestRecord& record : records) {
    const testing::Bytes bytes = bytes_of(record);
    EncodedKey keys[4];
    ScopedReset reset(insert.value());
    ASSERT_TRUE(IsOk(insert->bind_int64(1, ++position)));
    ASSERT_TRUE(IsOk(insert->bind_blob(2, bytes)));
    for (int k = 0; k < 4; ++k) {
      encode_record_key(layout.keys[k], bytes, &keys[k]);
      ASSERT_TRUE(IsOk(insert->bind_blob(k + 3, keys[k])));
    }
    ASSERT_TRUE(IsOk(insert->run()));
  }
  // The highest records were deleted: their positions stay taken.
  ASSERT_TRUE(IsOk(db->exec("INSERT INTO records(position, data) VALUES(" +
                            std::to_string(deleted_above) + ", x'00')")));
  ASSERT_TRUE(IsOk(db->exec("DELETE FROM records WHERE position = " +
                            std::to_string(deleted_above))));
}

class MigrationTest : public RecordDatabaseTest {
 protected:
  void SetUp() override {
    RecordDatabaseTest::SetUp();
    for (int i = 1; i <= 20; ++i) {
      old_records_.push_back(
          make_record(1, i, 7, 7, "n" + std::to_string(i), 0));
    }
    make_old_file(home_.path() / "OLD.DAT", old_records_, 50);
    make_old_file(home_.path() / "SECOND.DAT", {old_records_[0]}, 9);
  }

  // Every record of `file` by key 0, read through the engine.
  std::vector<std::string> names_in(RecordFile* file) {
    std::vector<std::string> names;
    TestRecord record{};
    bool found = file->find(0, Query::kFirst, nullptr, &record);
    while (found) {
      names.emplace_back(record.name);
      found = file->find_next() &&
              file->find_at(file->current_position(), 0, &record);
    }
    return names;
  }

  void expect_migrated() {
    RecordFile* old = open("OLD.DAT");
    ASSERT_NE(old, nullptr);
    std::vector<std::string> expected;
    for (const TestRecord& r : old_records_) expected.emplace_back(r.name);
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) {
                return std::stoi(a.substr(1)) < std::stoi(b.substr(1));
              });
    EXPECT_EQ(names_in(old), expected) << "every record once";
    ASSERT_TRUE(old->insert(bytes_of(make_record(2, 1, 0, 0, "new"))));
    EXPECT_EQ(old->current_position(), 51) << "a deleted position stays taken";
    RecordFile* second = open("SECOND.DAT");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(names_in(second).size(), 1u);
    ASSERT_TRUE(IsOk(store_.commit_call()));
    EXPECT_FALSE(fs::exists(home_.path() / "OLD.DAT"));
    EXPECT_FALSE(fs::exists(home_.path() / "SECOND.DAT"));
    EXPECT_TRUE(fs::exists(home_.path() / kOldFilesFolder / "OLD.DAT"));
    EXPECT_TRUE(fs::exists(home_.path() / kOldFilesFolder / "SECOND.DAT"));
  }

  std::vector<TestRecord> old_records_;
};

TEST_F(MigrationTest, OldFilesMoveIntoTheDatabaseOnTheFirstOpen) {
  std::vector<std::string> reports;
  store_.set_reporter(
      [&reports](bool, const std::string& text) { reports.push_back(text); });
  expect_migrated();
  EXPECT_THAT(reports, ::testing::Contains(::testing::HasSubstr(
                           "OLD.DAT (20 records) moved into records.db")));
  // Another start finds nothing more to move, and keeps what was written.
  ASSERT_TRUE(IsOk(store_.close_all()));
  reports.clear();
  RecordFile* old = open("OLD.DAT");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(names_in(old).size(), old_records_.size() + 1);
  EXPECT_THAT(reports, ::testing::IsEmpty());
}

// Killed between the commit of the copies and the moves: the copies are
// kept, the old files are only moved aside at the next start.
TEST_F(MigrationTest, ACrashBetweenCopyAndRemovalCopiesNothingTwice) {
  {
    Result<Database> db = Database::open(home_.path() / kRecordDatabaseName,
                                         Database::Mode::kReadWriteCreate);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(IsOk(db->exec(meta_schema_sql())));
    ASSERT_TRUE(
        IsOk(copy_old_files(db.value(), home_.path(), [](bool, auto&) {})));
  }
  ASSERT_TRUE(fs::exists(home_.path() / "OLD.DAT"));
  expect_migrated();
}

// A failure at any step before the copies are committed leaves the old
// files as they were, and the next start moves them.
TEST_F(MigrationTest, AFailedCopyLeavesTheOldFilesForTheNextStart) {
  for (int nth = 1; nth <= 400; nth += 7) {
    SCOPED_TRACE("step " + std::to_string(nth) + " fails");
    FaultInjection::reset_count();
    FaultInjection::fail_nth(nth);
    Result<int> opened =
        store_.open("OLD.DAT", kTestRecordLength, test_layout());
    const bool fired = FaultInjection::count() >= nth;
    FaultInjection::disarm();
    if (!fired) break;
    if (opened.ok()) {
      // The fault hit after the move: nothing to check but the result.
      break;
    }
    EXPECT_TRUE(fs::exists(home_.path() / "OLD.DAT"));
    ASSERT_TRUE(IsOk(store_.close_all()));
  }
  ASSERT_TRUE(IsOk(store_.close_all()));
  expect_migrated();
}

}  // namespace
}  // namespace quillmere::records
