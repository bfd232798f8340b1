// The SQLite wrapper: statuses carry SQLite's codes and messages, values
// round-trip through bind and column, handles move, and the fault seam
// fails exactly the call it is asked to.
#include "host/records/sqlite_db.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/host/records/record_test_support.h"

namespace quillmere::records {
namespace {

using testing::IsOk;

// Exercises Database, Statement, Status and FaultInjection against a real SQLite file in a fresh
// temporary folder. SetUp creates one table whose UNIQUE text column gives the tests a constraint
// to break, and the tests then prepare, bind, step and read back through the wrapper. A step has
// three outcomes the tests tell apart: a row, a normal end without a row, and a failure with a
// code and message. Statements are reset after use and destroyed before the connection is closed.
// Fault injection is shared static state, so it is disarmed after each test, even one that stopped
// at a failed assertion.
class SqliteDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<Database> db =
        Database::open(home_.path() / "t.db", Database::Mode::kReadWriteCreate);
    ASSERT_TRUE(db.ok()) << db.status().to_string();
    db_ = std::move(db.value());
    ASSERT_TRUE(
        IsOk(db_.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, "
                      "b BLOB, s TEXT, UNIQUE(s))")));
  }
  void TearDown() override { FaultInjection::disarm(); }

  // A failed prepare is recorded without stopping the test, and the caller gets an empty
  // Statement.
  Statement prepare(std::string_view sql) {
    Result<Statement> statement = db_.prepare(sql);
    EXPECT_TRUE(statement.ok()) << statement.status().to_string();
    return statement.ok() ? std::move(statement.value()) : Statement();
  }

  // Declared before db_, so the connection closes before the folder is deleted.
  testing::TempDir home_;
  Database db_;
};

TEST_F(SqliteDbTest, ValuesRoundTripThroughBindAndColumn) {
  Statement insert = prepare("INSERT INTO t(id, b, s) VALUES(?1, ?2, ?3)");
  // Zero bytes at the front and the back would expose a length taken from a terminator; the text
  // below gets its length of 3 spelled out for the same reason.
  const std::vector<uint8_t> blob = {0, 1, 2, 0xFF, 0};
  ASSERT_TRUE(IsOk(insert.bind_int64(1, -5)));
  ASSERT_TRUE(IsOk(insert.bind_blob(2, blob)));
  ASSERT_TRUE(IsOk(insert.bind_text(3, std::string_view("x\0y", 3))));
  ASSERT_TRUE(IsOk(insert.run()));
  // SQLite refuses new bindings on a statement that was stepped and not reset.
  insert.reset();
  ASSERT_TRUE(IsOk(insert.bind_int64(1, 6)));
  ASSERT_TRUE(IsOk(insert.bind_blob(2, {})));  // an empty blob is not NULL
  ASSERT_TRUE(IsOk(insert.bind_null(3)));
  ASSERT_TRUE(IsOk(insert.run()));
  // Counts the latest insert alone, so 1 and not 2.
  EXPECT_EQ(db_.changes(), 1);

  // The fourth column is needed because an empty blob and NULL both read back as no bytes; b IS
  // NULL gives 0 for the empty blob.
  Statement select = prepare("SELECT id, b, s, b IS NULL FROM t ORDER BY id");
  Status row = select.step();
  ASSERT_TRUE(row.has_row()) << row.to_string();
  EXPECT_EQ(select.column_int64(0), -5);
  std::span<const uint8_t> got = select.column_blob(1);
  // The span does not own its bytes, so they are copied out before the next step can invalidate
  // them.
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), blob);
  EXPECT_EQ(select.column_text(2), std::string_view("x\0y", 3));
  ASSERT_TRUE(select.step().has_row());
  EXPECT_TRUE(select.column_blob(1).empty());
  EXPECT_EQ(select.column_int64(3), 0);
  EXPECT_TRUE(select.column_is_null(2));
  Status done = select.step();
  EXPECT_TRUE(done.ok());
  EXPECT_FALSE(done.has_row());
}

TEST_F(SqliteDbTest, FailuresCarrySqlitesCodeAndMessage) {
  ASSERT_TRUE(IsOk(db_.exec("INSERT INTO t(s) VALUES('same')")));
  Status duplicate = db_.exec("INSERT INTO t(s) VALUES('same')");
  EXPECT_FALSE(duplicate.ok());
  EXPECT_TRUE(duplicate.is_constraint());
  // This is the extended code, 2067, which carries the plain SQLITE_CONSTRAINT, 19, in its low
  // byte (8 * 256 + 19). It tells a unique clash from other broken constraints.
  EXPECT_EQ(duplicate.code(), SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_NE(duplicate.message().find("UNIQUE constraint failed: t.s"),
            std::string::npos)
      << duplicate.message();

  Result<Statement> bad = db_.prepare("SELECT x FROM nowhere");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().code(), SQLITE_ERROR);
  EXPECT_NE(bad.status().message().find("no such table: nowhere"),
            std::string::npos);
  EXPECT_NE(bad.status().message().find("SELECT x FROM"), std::string::npos);
  EXPECT_FALSE(bad.status().is_constraint());

  // The folder "none" does not exist, and SQLite creates no folders, so the open itself fails.
  Result<Database> missing = Database::open(home_.path() / "none" / "x.db",
                                            Database::Mode::kReadWrite);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().code(), SQLITE_CANTOPEN);
  EXPECT_NE(missing.status().message().find("x.db"), std::string::npos);
}

TEST_F(SqliteDbTest, HandlesMoveAndTransactionsAreTracked) {
  Statement first = prepare("SELECT 7");
  Statement moved = std::move(first);
  EXPECT_FALSE(first.valid());  // NOLINT: checking the moved-from state
  ASSERT_TRUE(moved.step().has_row());
  EXPECT_EQ(moved.column_int64(0), 7);
  moved.reset();

  EXPECT_FALSE(db_.in_transaction());
  ASSERT_TRUE(IsOk(db_.exec("BEGIN")));
  ASSERT_TRUE(IsOk(db_.exec("INSERT INTO t(s) VALUES('kept?')")));
  EXPECT_TRUE(db_.in_transaction());
  ASSERT_TRUE(IsOk(db_.rollback()));
  EXPECT_FALSE(db_.in_transaction());
  Statement count = prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count.step().has_row());
  EXPECT_EQ(count.column_int64(0), 0);
  count.reset();
  EXPECT_TRUE(IsOk(db_.rollback()));  // nothing open: nothing to do

  // SQLite's plain close reports busy while statements are unfinalized, so both are destroyed
  // before the connection is moved and closed.
  moved = Statement();
  count = Statement();
  Database other = std::move(db_);
  EXPECT_FALSE(db_.valid());  // NOLINT: checking the moved-from state
  EXPECT_TRUE(IsOk(other.close()));
  EXPECT_FALSE(other.valid());
}

TEST_F(SqliteDbTest, FaultInjectionFailsExactlyTheNthCall) {
  Statement select = prepare("SELECT 1");
  // Counting starts after the prepare above. The three resets below do not count while the failed
  // step does, which gives 4 at the end.
  FaultInjection::reset_count();
  FaultInjection::fail_nth(3);
  ASSERT_TRUE(select.step().has_row());  // 1
  select.reset();
  EXPECT_TRUE(IsOk(db_.exec("SELECT 1")));  // 2
  Status injected = select.step();          // 3
  EXPECT_EQ(injected.code(), SQLITE_IOERR);
  EXPECT_EQ(injected.message(), "injected fault");
  select.reset();
  EXPECT_TRUE(select.step().has_row());  // 4: disarmed after one failure
  select.reset();
  EXPECT_EQ(FaultInjection::count(), 4);

  // A rollback is never failed, whatever is armed.
  ASSERT_TRUE(IsOk(db_.exec("BEGIN")));
  FaultInjection::fail_nth(1);
  EXPECT_TRUE(IsOk(db_.rollback()));
  EXPECT_FALSE(db_.in_transaction());
}

TEST_F(SqliteDbTest, WalHookAndPassiveCheckpoint) {
  Statement mode = prepare("PRAGMA journal_mode = WAL");
  ASSERT_TRUE(mode.step().has_row());
  ASSERT_EQ(mode.column_text(0), "wal");
  mode.reset();
  int frames_after_commit = -1;
  // The lambda captures nothing so that it converts to a C function pointer; the result travels
  // through the context pointer instead.
  db_.set_wal_hook(
      [](void* context, sqlite3*, const char*, int frames) {
        *static_cast<int*>(context) = frames;
        return SQLITE_OK;
      },
      &frames_after_commit);
  ASSERT_TRUE(IsOk(db_.exec("INSERT INTO t(s) VALUES('w')")));
  EXPECT_GT(frames_after_commit, 0);
  int wal_frames = -1;
  int copied = -1;
  ASSERT_TRUE(IsOk(db_.checkpoint_passive(&wal_frames, &copied)));
  EXPECT_EQ(wal_frames, frames_after_commit);
  // With no reader in the way, a passive checkpoint can copy the whole log into the database file.
  EXPECT_EQ(copied, wal_frames);
  // The hook points at a local variable, and db_ outlives this test body.
  db_.set_wal_hook(nullptr, nullptr);
}

}  // namespace
}  // namespace quillmere::records
