// Call boundaries and durability: writes become visible when the call is
// committed, a rollback or a crash in the middle of a call keeps the last
// committed state, an SQLite failure at any step keeps a call whole or not
// at all, and WAL checkpoints run only when the host asks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "host/records/record_engine.h"
#include "module/host/records.h"
#include "tests/host/records/record_test_support.h"

namespace quillmere::records {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::committed_rows;
using testing::IsOk;
using testing::kTestFileName;
using testing::kTestRecordLength;
using testing::make_record;
using testing::test_layout;
using testing::TestRecord;

// Every committed row (position, data and key columns) as another process
// would read it.
using Row = std::vector<Bytes>;
std::vector<Row> committed_snapshot(const std::filesystem::path& database) {
  std::vector<Row> rows;
  Result<Database> db = Database::open(database, Database::Mode::kReadOnly);
  if (!db.ok()) {
    ADD_FAILURE() << db.status().to_string();
    return rows;
  }
  Result<Statement> select = db->prepare(
      "SELECT position, data, k0, k1, k2, k3 FROM \"TEST.DAT\" ORDER BY "
      "position");
  if (!select.ok()) {
    ADD_FAILURE() << select.status().to_string();
    return rows;
  }
  while (select->step().has_row()) {
    const int64_t position = select->column_int64(0);
    Row row = {Bytes(reinterpret_cast<const uint8_t*>(&position),
                     reinterpret_cast<const uint8_t*>(&position + 1))};
    for (int column = 1; column <= 5; ++column) {
      std::span<const uint8_t> blob = select->column_blob(column);
      row.emplace_back(blob.begin(), blob.end());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

class RecordDurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override { store_.set_home(home_.path()); }
  void TearDown() override { FaultInjection::disarm(); }

  RecordFile* open() {
    Result<int> opened =
        store_.open(kTestFileName, kTestRecordLength, test_layout());
    EXPECT_TRUE(opened.ok()) << opened.status().to_string();
    return opened.ok() ? store_.current() : nullptr;
  }
  // The record database, which holds the file.
  std::filesystem::path path() const {
    return home_.path() / kRecordDatabaseName;
  }

  testing::TempDir home_;
  RecordStore store_;
};

TEST_F(RecordDurabilityTest, WritesAreCommittedTogetherAtTheEndOfTheCall) {
  RecordFile* file = open();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->insert(bytes_of(make_record(1, 1, 0, 0, "a"))));
  ASSERT_TRUE(file->insert(bytes_of(make_record(1, 2, 0, 0, "b"))));
  // Another connection reads while the call's transaction is open (normal
  // locking), and sees none of it yet.
  EXPECT_EQ(committed_rows(home_.path()), 0);
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_EQ(committed_rows(home_.path()), 2);

  ASSERT_TRUE(file->find_at(1, 0, nullptr));
  ASSERT_TRUE(file->erase());
  store_.rollback_call();
  EXPECT_EQ(file->current_position(), 0);
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_EQ(committed_rows(home_.path()), 2);
}

// A call that only read leaves its read transaction open for the next call;
// a write in a later call still commits at that call's end, and releasing
// the read (as the idle loop does) lets a checkpoint empty the WAL.
TEST_F(RecordDurabilityTest, AReadOnlyCallKeepsItsReadForTheNextCall) {
  RecordFile* file = open();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->insert(bytes_of(make_record(1, 1, 0, 0, "a"))));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_FALSE(file->in_transaction());

  ASSERT_TRUE(file->find_at(1, 0, nullptr));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_TRUE(file->in_transaction()) << "the read is kept";
  EXPECT_EQ(committed_rows(home_.path()), 1) << "other readers are not blocked";

  ASSERT_TRUE(file->insert(bytes_of(make_record(1, 2, 0, 0, "b"))));
  EXPECT_EQ(committed_rows(home_.path()), 1);
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_FALSE(file->in_transaction());
  EXPECT_EQ(committed_rows(home_.path()), 2);

  ASSERT_TRUE(file->find_at(2, 0, nullptr));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  ASSERT_TRUE(file->in_transaction());
  ASSERT_GT(file->wal_frames(), 0);
  store_.checkpoint_idle();
  EXPECT_FALSE(file->in_transaction());
  ASSERT_TRUE(IsOk(file->checkpoint()));
  EXPECT_EQ(file->wal_frames(), 0);
}

// The child commits one call, then dies (SIGKILL) inside the next one.
[[noreturn]] void run_child(const std::filesystem::path& home, int ready) {
  RecordStore store;
  store.set_home(home);
  Result<int> opened =
      store.open(kTestFileName, kTestRecordLength, test_layout());
  if (!opened.ok()) _exit(2);
  RecordFile* file = store.current();
  for (int i = 1; i <= 50; ++i) {
    if (!file->insert(
            bytes_of(make_record(1, i, 0, 0, "c" + std::to_string(i)))))
      _exit(3);
  }
  if (!store.commit_call().ok()) _exit(4);
  for (int i = 51; i <= 2000; ++i) {
    file->insert(bytes_of(make_record(1, i, 0, 0, "c" + std::to_string(i))));
  }
  file->find_at(1, 0, nullptr);
  file->update(bytes_of(make_record(9, 9, 9, 9, "changed")));
  file->find_at(2, 0, nullptr);
  file->erase();
  if (write(ready, "r", 1) != 1) _exit(5);
  pause();
  _exit(6);
}

TEST_F(RecordDurabilityTest, KilledInsideACallKeepsTheLastCommittedState) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    run_child(home_.path(), ready[1]);
  }
  close(ready[1]);
  char signal_byte = 0;
  const bool child_ready = read(ready[0], &signal_byte, 1) == 1;
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(child_ready) << "child exit status " << status;
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // What the killed call did is gone; what was committed (and only in the
  // WAL, as nothing was checkpointed) is all there.
  RecordFile* file = open();
  ASSERT_NE(file, nullptr);
  std::vector<int32_t> numbers;
  TestRecord record{};
  bool found = file->find(0, Query::kFirst, nullptr, &record);
  while (found) {
    numbers.push_back(record.number);
    found = file->find_next() &&
            file->find_at(file->current_position(), 0, &record);
  }
  std::vector<int32_t> expected;
  for (int i = 1; i <= 50; ++i) expected.push_back(i);
  EXPECT_EQ(numbers, expected);
  ASSERT_TRUE(file->find_at(1, 0, &record));
  EXPECT_EQ(bytes_of(record), bytes_of(make_record(1, 1, 0, 0, "c1")));
  EXPECT_TRUE(file->find_at(2, 0, nullptr));
  ASSERT_TRUE(IsOk(store_.close_all()));

  Result<Database> db = Database::open(path(), Database::Mode::kReadOnly);
  ASSERT_TRUE(db.ok());
  Result<Statement> check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok());
  ASSERT_TRUE(check->step().has_row());
  EXPECT_EQ(check->column_text(0), "ok");
}

// A call as the module makes them: several writes whose results it does
// not look at. Base records are 30 bytes; the call stores 40-byte ones, so
// its commit also raises the file's longest-record bound.
void posting_call(RecordFile* file) {
  file->insert(bytes_of(make_record(2, 1, 5, 5, "new one")));
  file->insert(bytes_of(make_record(2, 2, 5, 6, "new two")));
  const Bytes key = testing::key_value_of(make_record(1, 2, 0, 0, ""), 0);
  if (file->find(0, Query::kEqual, key.data(), nullptr)) {
    file->update(bytes_of(make_record(1, 2, 7, 7, "rewritten")));
  }
  if (file->find_at(3, 1, nullptr)) file->erase();
  file->insert(bytes_of(make_record(2, 3, 5, 7, "new three")));
}

TEST_F(RecordDurabilityTest, AFailureAtAnyStepKeepsTheCallWholeOrNotAtAll) {
  RecordFile* file = open();
  ASSERT_NE(file, nullptr);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(file->insert(
        bytes_of(make_record(1, i, 1, 1, "base" + std::to_string(i)), 30)));
  }
  ASSERT_TRUE(IsOk(store_.close_all()));
  const std::filesystem::path base_copy = home_.path() / "base.copy";
  std::filesystem::copy_file(path(), base_copy);
  const std::vector<Row> before = committed_snapshot(path());
  ASSERT_EQ(before.size(), 4u);

  // The call without faults: the state to expect when a call succeeds.
  file = open();
  FaultInjection::reset_count();
  posting_call(file);
  ASSERT_TRUE(IsOk(store_.commit_call()));
  const int64_t steps = FaultInjection::count();
  ASSERT_TRUE(IsOk(store_.close_all()));
  const std::vector<Row> after = committed_snapshot(path());
  ASSERT_EQ(after.size(), 6u);

  for (int64_t nth = 1; nth <= steps; ++nth) {
    SCOPED_TRACE("failing step " + std::to_string(nth) + " of " +
                 std::to_string(steps));
    std::filesystem::remove(path());
    std::filesystem::copy_file(base_copy, path());
    file = open();
    ASSERT_NE(file, nullptr);
    FaultInjection::reset_count();
    FaultInjection::fail_nth(static_cast<int>(nth));
    posting_call(file);
    Status committed = store_.commit_call();
    FaultInjection::disarm();
    EXPECT_FALSE(committed.ok());
    EXPECT_EQ(committed_snapshot(path()), before);
    // The file is usable again at the next call.
    EXPECT_TRUE(file->insert(bytes_of(make_record(3, 1, 0, 0, "later"))));
    EXPECT_TRUE(IsOk(store_.commit_call()));
    EXPECT_EQ(committed_rows(home_.path()), 5);
    ASSERT_TRUE(IsOk(store_.close_all()));
  }
}

// The page cache bound the host sets applies to the files open and to
// those opened later.
TEST_F(RecordDurabilityTest, ThePageCacheBoundAppliesToEveryFile) {
  RecordFile* file = open();
  ASSERT_NE(file, nullptr);
  Result<int> bound = file->page_cache_kib();
  ASSERT_TRUE(bound.ok());
  EXPECT_EQ(bound.value(), kDefaultPageCacheKiB);
  store_.set_page_cache(64 * 1024);
  bound = file->page_cache_kib();
  ASSERT_TRUE(bound.ok());
  EXPECT_EQ(bound.value(), 64 * 1024);
  ASSERT_TRUE(IsOk(store_.close_all()));
  file = open();
  ASSERT_NE(file, nullptr);
  bound = file->page_cache_kib();
  ASSERT_TRUE(bound.ok());
  EXPECT_EQ(bound.value(), 64 * 1024);
}

TEST_F(RecordDurabilityTest, CheckpointsRunOnlyWhenTheHostAsks) {
  RecordFile* file = open();
  ASSERT_NE(file, nullptr);
  int i = 0;
  // Well past the 1,000 frames at which SQLite would checkpoint by itself.
  while (file->wal_frames() < 1500) {
    ++i;
    ASSERT_TRUE(file->insert(
        bytes_of(make_record(1, i, 0, 0, "w" + std::to_string(i)))));
    ASSERT_TRUE(IsOk(store_.commit_call()));
    ASSERT_LT(i, 5000) << "the WAL does not grow";
  }
  EXPECT_FALSE(store_.checkpoint_due());
  store_.checkpoint_idle();
  EXPECT_EQ(file->wal_frames(), 0);
  // The next commit starts the WAL from its beginning again.
  ASSERT_TRUE(file->insert(bytes_of(make_record(2, 1, 0, 0, "after"))));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_LT(file->wal_frames(), 20);
  EXPECT_EQ(committed_rows(home_.path()), i + 1);
}

// The checkpoint the loop hands to the worker thread copies the WAL back
// into the database file; the next write then starts the WAL again.
TEST_F(RecordDurabilityTest, BackgroundCheckpointsCopyTheWalBack) {
  RecordFile* file = open();
  ASSERT_NE(file, nullptr);
  int i = 0;
  while (file->wal_frames() < 2 * kIdleCheckpointFrames) {
    ++i;
    ASSERT_TRUE(file->insert(
        bytes_of(make_record(1, i, 0, 0, "b" + std::to_string(i)))));
    ASSERT_TRUE(IsOk(store_.commit_call()));
    ASSERT_LT(i, 5000) << "the WAL does not grow";
  }
  ASSERT_TRUE(file->find_at(1, 0, nullptr));
  ASSERT_TRUE(IsOk(store_.commit_call()));  // a read left open
  const auto size_before = std::filesystem::file_size(path());
  store_.checkpoint_in_background();
  store_.wait_for_background_checkpoints();
  EXPECT_FALSE(file->in_transaction()) << "the read was released first";
  EXPECT_GT(std::filesystem::file_size(path()), size_before)
      << "the pages reached the database file";
  ASSERT_TRUE(file->insert(bytes_of(make_record(2, 1, 0, 0, "after"))));
  ASSERT_TRUE(IsOk(store_.commit_call()));
  EXPECT_LT(file->wal_frames(), 20) << "the WAL started again";
  EXPECT_EQ(committed_rows(home_.path()), i + 1);
}

}  // namespace
}  // namespace quillmere::records
