// Every positioning query is an index search (no scan, no sort), and
// get-next on a key with many duplicates stays a short seek: measured in
// SQLite virtual-machine steps, which do not depend on timing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/records/record_engine.h"
#include "host/records/record_sql.h"
#include "tests/host/records/record_test_support.h"

namespace quillmere::records {
namespace {

using testing::IsOk;
using testing::kTestFileName;
using testing::kTestRecordLength;
using testing::make_record;
using testing::test_layout;
using testing::TestRecord;

// Builds a record file with the test layout's four keys through a RecordStore, then studies it
// over a second, read-only connection to the same database. One test asks SQLite how it would run
// the statements that query_sql produces and searches the plan text for the key's index and for
// temporary sorts. The other counts virtual-machine steps for a get-next among 3000 equal keys,
// first through the record file and then through a hand-written row-value query. The plan helper
// returns one line per plan row; a failed prepare comes back as text in place of a plan, so the
// trace shows it.
std::string plan_of(Database& db, const std::string& sql) {
  Result<Statement> explain = db.prepare("EXPLAIN QUERY PLAN " + sql);
  if (!explain.ok()) return "prepare failed: " + explain.status().to_string();
  std::string plan;
  while (explain->step().has_row()) {
    // Rows of EXPLAIN QUERY PLAN are id, parent, an unused column and the readable detail, so
    // column 3 holds the text to search.
    plan += std::string(explain->column_text(3)) + "\n";
  }
  return plan;
}

class RecordQueryPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.set_home(home_.path());
    Result<int> opened =
        store_.open(kTestFileName, kTestRecordLength, test_layout());
    ASSERT_TRUE(opened.ok()) << opened.status().to_string();
    file_ = store_.current();
  }

  // Declared before store_ so that it is destroyed after it: the store lets go of the database
  // before its folder is removed.
  testing::TempDir home_;
  RecordStore store_;
  RecordFile* file_ = nullptr;
};

TEST_F(RecordQueryPlanTest, EveryQuerySearchesItsKeysIndex) {
  Result<Database> db = Database::open(home_.path() / kRecordDatabaseName,
                                       Database::Mode::kReadOnly);
  ASSERT_TRUE(db.ok()) << db.status().to_string();
  const Query queries[] = {Query::kEqual,          Query::kGreater,
                           Query::kGreaterOrEqual, Query::kLessOrEqual,
                           Query::kFirst,          Query::kNextAmongEqual,
                           Query::kAtPosition,     Query::kAfter};
  for (int key = 0; key < 4; ++key) {
    for (Query query : queries) {
      // Get-next in one row-value query is for unique keys only.
      if (query == Query::kAfter && test_layout().keys[key].duplicates) {
        // Keys 1 and 3 allow duplicates, so kAfter is planned for keys 0 and 2 alone.
        continue;
      }
      for (bool with_data : {false, true}) {
        const std::string sql = query_sql(kTestFileName, query, key, with_data);
        const std::string plan = plan_of(db.value(), sql);
        SCOPED_TRACE(sql + "\n" + plan);
        // SQLite reports a sort it must do itself as "USE TEMP B-TREE FOR ORDER BY"; without that
        // line the index already delivers the order.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos);
        if (query == Query::kAtPosition) {
          EXPECT_NE(plan.find("INTEGER PRIMARY KEY"), std::string::npos);
          continue;
        }
        EXPECT_NE(plan.find("TEST.DAT:k" + std::to_string(key)),
                  std::string::npos);
        // kFirst has no key value to seek to, so SQLite may call its walk from the end of the
        // index a SCAN. For the others, rfind from position 0 can match at the very start alone,
        // which makes it a starts-with test.
        if (query != Query::kFirst) {
          EXPECT_EQ(plan.rfind("SEARCH", 0), 0u);
        }
        if (query == Query::kNextAmongEqual &&
            test_layout().keys[key].duplicates) {
          // For key 1 the plan must contain "k1=? AND position>?": equality on the key plus a
          // range on the position lets the seek land just behind the current record.
          const std::string k = "k" + std::to_string(key);
          EXPECT_NE(plan.find(k + "=? AND position>?"), std::string::npos);
        }
      }
    }
  }
}

TEST_F(RecordQueryPlanTest, NextAmongManyDuplicatesIsAShortSeek) {
  constexpr int kRecords = 3000;
  // Number and name change with i because keys 0 and 2 are unique and would refuse a second equal
  // value.
  for (int i = 1; i <= kRecords; ++i) {
    // Every record holds the same key 1 value, (7, 7).
    TestRecord record = make_record(1, i, 7, 7, "n" + std::to_string(i));
    ASSERT_TRUE(file_->insert(testing::bytes_of(record)));
  }
  ASSERT_TRUE(IsOk(store_.commit_call()));

  ASSERT_TRUE(file_->find_at(kRecords / 2, 1, nullptr));
  // The counter keeps running, so the difference leaves out the inserts and the find_at that set
  // the current record.
  const int64_t before = file_->vm_steps();
  ASSERT_TRUE(file_->find_next());
  EXPECT_EQ(file_->current_position(), kRecords / 2 + 1);
  const int64_t split_form_steps = file_->vm_steps() - before;
  EXPECT_LT(split_form_steps, 100);

  // The single row-value query SQLite mis-plans steps over the duplicates
  // in front of the current record: the trap the split form avoids.
  Result<Database> db = Database::open(home_.path() / kRecordDatabaseName,
                                       Database::Mode::kReadOnly);
  ASSERT_TRUE(db.ok());
  Result<Statement> row_value = db->prepare(
      "SELECT position FROM \"TEST.DAT\" WHERE (k1, position) > (?1, ?2) "
      "ORDER BY k1, position LIMIT 1");
  ASSERT_TRUE(row_value.ok()) << row_value.status().to_string();
  EncodedKey key;
  // Key 1 covers just the date and time bytes, so the zero board and number and the empty name do
  // not affect the encoded value.
  encode_record_key(test_layout().keys[1],
                    testing::bytes_of(make_record(0, 0, 7, 7, "")), &key);
  ASSERT_TRUE(IsOk(row_value->bind_blob(1, key)));
  ASSERT_TRUE(IsOk(row_value->bind_int64(2, kRecords / 2)));
  ASSERT_TRUE(row_value->step().has_row());
  EXPECT_EQ(row_value->column_int64(0), kRecords / 2 + 1);
  const int64_t row_value_steps = row_value->take_vm_steps();
  // Starting at position 1500, the query passes the equal keys before it at one step or more
  // apiece, hence more than 1500 steps against fewer than 100 above.
  EXPECT_GT(row_value_steps, kRecords / 2);
  ::testing::Test::RecordProperty("split_form_vm_steps",
                                  std::to_string(split_form_steps));
  ::testing::Test::RecordProperty("row_value_vm_steps",
                                  std::to_string(row_value_steps));
  std::printf(
      "get-next among %d duplicates: %lld VM steps (split form), "
      "%lld (row-value form)\n",
      kRecords, static_cast<long long>(split_form_steps),
      static_cast<long long>(row_value_steps));
}

}  // namespace
}  // namespace quillmere::records
