// The record operations of module/host/records.h on one file of known
// contents: every operation code, duplicates, get-next (also after a
// delete), a failed positioning, unique keys and positions.
#include "host/records/record_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/host/records.h"
#include "tests/host/records/record_test_support.h"

namespace quillmere::records {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::IsOk;
using testing::key_value_of;
using testing::kTestFileName;
using testing::kTestRecordLength;
using testing::make_record;
using testing::test_layout;
using testing::TestRecord;

// The seeded file, positions 1 to 7 in this order:
//
//   pos  key 0 (board, number)  key 1 (date, time)  key 2    key 3
//     1  (1, 10)                (100, 5)            alpha    (0, 0)
//     2  (1, 20)                (100, 5)            Bravo    (-1, 5)
//     3  (2, 5)                 (50, 0)             charlie  (0, 2^63)
//     4  (1, 30)                (100, 5)            delta    (1, 0)
//     5  (-1, 7)                (200, 1)            echo     (-128, max)
//     6  (2, -3)                (0, 0)              Foxtrot  (127, 0)
//     7  (1, 15)                (65535, 0)          golf     (0, 0)
std::vector<TestRecord> seed_records() {
  // The order matters: records are inserted in this order into an empty file, so the record at
  // index i gets position i + 1, and the tests look up expected bytes as seed_[position - 1].
  std::vector<TestRecord> records = {
      make_record(1, 10, 100, 5, "alpha", 1),
      make_record(1, 20, 100, 5, "Bravo", 2),
      make_record(2, 5, 50, 0, "charlie", 3),
      make_record(1, 30, 100, 5, "delta", 4),
      make_record(-1, 7, 200, 1, "echo", 5),
      make_record(2, -3, 0, 0, "Foxtrot", 6),
      make_record(1, 15, 65535, 0, "golf", 7),
  };
  // The two parts of key 3, by record index. They check signed and unsigned order: position 5
  // sorts first because -128 is compared before its huge second part, and position 3 sorts after 1
  // and 7 because 2^63 counts as unsigned. Compared as signed it would be negative and come before
  // both.
  const int8_t small[] = {0, -1, 0, 1, -128, 127, 0};
  const uint64_t big[] = {0, 5, 1ULL << 63, 0, UINT64_MAX, 0, 0};
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].small = small[i];
    records[i].big = big[i];
  }
  return records;
}

// Each key's order of the seeded positions.
const std::vector<int> kKeyOrder[4] = {{5, 1, 7, 2, 4, 6, 3},
                                       {6, 3, 1, 2, 4, 5, 7},
                                       {1, 2, 3, 4, 5, 6, 7},
                                       {5, 2, 1, 7, 3, 4, 6}};

// Gives each test its own directory and a file with the seven seeded records already committed.
// Tests work on the selected file through the free functions of host, so the handle is needed only
// for switching between files.
class RecordEngineTest : public ::testing::Test {
 protected:
  // The home directory has to be set before the file is opened in it. The commit at the end
  // divides the seed from the test's own work, so a later rollback_call drops only what the test
  // changed and keeps the seven records.
  void SetUp() override {
    set_home(home_.path());
    open();
    for (const TestRecord& record : seed_) {
      ASSERT_EQ(host::insert_record(&record), 1);
    }
    ASSERT_TRUE(IsOk(commit_call()));
  }
  // Runs before the members are destroyed, so the files are closed while the temporary directory
  // still exists.
  void TearDown() override { close_all(); }

  void open() {
    file_ =
        host::open_record_file(kTestFileName, kTestRecordLength, test_layout());
  }
  // Drops the open file and its cursor, so later reads have to come from what was stored. Callers
  // commit or roll back their changes first.
  void reopen() {
    close_all();
    open();
  }

  // The positions of every record in key order, walked with 12 and 56.
  std::vector<int> walk(int key_number) {
    // Stays empty if the key has no first record. A completed walk moves the cursor past the end,
    // so callers have to position again before they use the current record.
    std::vector<int> positions;
    // Needs no key value, because the first record of a key does not depend on one.
    if (!host::get_record(nullptr, nullptr, key_number, host::kGetFirst)) {
      return positions;
    }
    // The first record is already current here, so its position is taken before the first step
    // forward.
    do {
      positions.push_back(host::current_position());
    } while (host::query_next(host::kQueryNext) == 1);
    return positions;
  }

  // Returns the whole record, or an empty buffer if no record has that position; a record of zeros
  // still has the full length, so the two differ. The 0xAA filling exposes bytes that the read
  // leaves unwritten. It also moves the cursor to that position in key 0, so check
  // current_position before calling it.
  Bytes read_at(int position) {
    Bytes buffer(kTestRecordLength, 0xAA);
    if (!host::get_record_at(buffer.data(), position, 0)) return {};
    return buffer;
  }

  testing::TempDir home_;
  host::RecordFile file_ = 0;
  // Kept unchanged as the expected contents; tests that update a record change a copy.
  const std::vector<TestRecord> seed_ = seed_records();
};

// A record whose key `key_number` holds the value to look for.
struct CodeCase {
  const char* name;
  int key_number;
  int code;
  // Only the fields that belong to key_number count, since key_value_of takes just that key from
  // the record; the others can hold anything.
  TestRecord probe;
  int expected;  // position found, 0 = none
};

// Runs each lookup with a buffer, again without one, and for two of the codes in the key-only
// form, and expects the same position from all of them.
TEST_F(RecordEngineTest, EveryCodeFindsTheRecordOfItsKeyOrder) {
  auto k0 = [](int16_t board, int32_t number) {
    return make_record(board, number, 0, 0, "");
  };
  auto k1 = [](uint16_t date, uint16_t time) {
    return make_record(0, 0, date, time, "");
  };
  auto k2 = [](const char* name) { return make_record(0, 0, 0, 0, name); };
  using host::kGetEqual, host::kGetGreater, host::kGetGreaterOrEqual,
      host::kGetLessOrEqual, host::kGetFirst;
  // Expected positions follow from the table of seeded records. For example, (1, 19) in key 0 lies
  // between (1, 15) and (1, 20), so less or equal gives position 7 and greater or equal would give
  // 2. Among the duplicates (100, 5) in key 1, at positions 1, 2 and 4, equal gives the first,
  // less or equal the last, and greater skips them all. Key 0 first is probed with (9, 9) to show
  // that the value is ignored.
  const std::vector<CodeCase> cases = {
      {"k0 equal", 0, kGetEqual, k0(1, 20), 2},
      {"k0 equal missing", 0, kGetEqual, k0(1, 21), 0},
      {"k0 greater", 0, kGetGreater, k0(1, 20), 4},
      {"k0 greater past the end", 0, kGetGreater, k0(2, 5), 0},
      {"k0 greater negative board", 0, kGetGreater, k0(-5, 0), 5},
      {"k0 greater negative number", 0, kGetGreater, k0(1, 30), 6},
      {"k0 greater or equal hit", 0, kGetGreaterOrEqual, k0(1, 20), 2},
      {"k0 greater or equal between", 0, kGetGreaterOrEqual, k0(1, 21), 4},
      {"k0 less or equal hit", 0, kGetLessOrEqual, k0(1, 20), 2},
      {"k0 less or equal between", 0, kGetLessOrEqual, k0(1, 19), 7},
      {"k0 less or equal before the first", 0, kGetLessOrEqual, k0(-1, 6), 0},
      {"k0 less or equal past the end", 0, kGetLessOrEqual, k0(3, 0), 3},
      {"k0 first", 0, kGetFirst, k0(9, 9), 5},
      {"k1 equal: first of duplicates", 1, kGetEqual, k1(100, 5), 1},
      {"k1 greater skips duplicates", 1, kGetGreater, k1(100, 5), 5},
      {"k1 greater reaches duplicates", 1, kGetGreater, k1(50, 0), 1},
      {"k1 greater or equal", 1, kGetGreaterOrEqual, k1(100, 4), 1},
      {"k1 less or equal: last of duplicates", 1, kGetLessOrEqual, k1(100, 5),
       4},
      {"k1 less or equal between", 1, kGetLessOrEqual, k1(199, 9), 4},
      {"k1 unsigned high date", 1, kGetGreater, k1(200, 1), 7},
      {"k1 first", 1, kGetFirst, k1(0, 0), 6},
      {"k2 equal ignores case", 2, kGetEqual, k2("CHARLIE"), 3},
      {"k2 equal is not a prefix match", 2, kGetEqual, k2("charli"), 0},
      {"k2 greater or equal prefix", 2, kGetGreaterOrEqual, k2("c"), 3},
      {"k2 greater", 2, kGetGreater, k2("charlie"), 4},
      {"k2 less or equal", 2, kGetLessOrEqual, k2("Bz"), 2},
      {"k2 first", 2, kGetFirst, k2(""), 1},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes key = key_value_of(c.probe, c.key_number);
    Bytes buffer(kTestRecordLength, 0xAA);
    EXPECT_EQ(host::get_record(buffer.data(), key.data(), c.key_number, c.code),
              c.expected != 0 ? 1 : 0);
    // A miss has to give 0 here even though the case before it may have left a record current.
    EXPECT_EQ(host::current_position(), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(buffer, bytes_of(seed_[c.expected - 1]));
      // Without a buffer the same record is found.
      EXPECT_EQ(host::get_record(nullptr, key.data(), c.key_number, c.code), 1);
      EXPECT_EQ(host::current_position(), c.expected);
    } else {
      // A failed lookup leaves the caller's buffer as it was.
      EXPECT_EQ(buffer, Bytes(kTestRecordLength, 0xAA));
    }
    // The key-only forms of 5 and 9 agree with them.
    const int key_only = c.code == kGetEqual ? host::kQueryEqual
                         : c.code == kGetGreaterOrEqual
                             ? host::kQueryGreaterOrEqual
                             : 0;
    // Codes without a key-only form in this test leave key_only at 0 and skip the check.
    if (key_only != 0) {
      EXPECT_EQ(host::query_key(key.data(), c.key_number, key_only),
                c.expected != 0 ? 1 : 0);
      EXPECT_EQ(host::current_position(), c.expected);
    }
  }
}

TEST_F(RecordEngineTest, NextWalksEveryKeyInOrder) {
  for (int key = 0; key < 4; ++key) {
    SCOPED_TRACE("key " + std::to_string(key));
    EXPECT_EQ(walk(key), kKeyOrder[key]);
    // Past the end there is no current record.
    EXPECT_EQ(host::current_position(), 0);
    // Asking again past the end fails again and does not wrap round to the first record.
    EXPECT_EQ(host::query_next(host::kQueryNext), 0);
  }
}

// Get-next on a unique key goes on from where the cursor is, whatever
// happened in between: a read of the same record (as a walk that reads each
// record does), lookups elsewhere, writes and the end of a call.
TEST_F(RecordEngineTest, NextGoesOnFromTheCursorThroughReadsAndWrites) {
  // Folds result and position into one number: the position of the next record, or 0 if there is
  // none.
  auto next = [] {
    return host::query_next(host::kQueryNext) == 1 ? host::current_position()
                                                   : 0;
  };
  Bytes buffer(kTestRecordLength, 0);
  ASSERT_EQ(host::get_record(nullptr, nullptr, 0, host::kGetFirst), 1);
  EXPECT_EQ(host::current_position(), 5);
  EXPECT_EQ(next(), 1);
  ASSERT_EQ(host::get_record_at(buffer.data(), 1, 0), 1);  // the same record
  EXPECT_EQ(next(), 7);
  ASSERT_EQ(host::get_record_at(nullptr, 1, 0), 1);  // back one record
  EXPECT_EQ(next(), 7);
  // This lookup makes position 7 current in key 2, where it is the last record. Positioning on 7
  // in key 0 afterwards brings back the order that the next steps follow.
  const Bytes golf = key_value_of(make_record(0, 0, 0, 0, "golf"), 2);
  ASSERT_EQ(host::get_record(buffer.data(), golf.data(), 2, host::kGetEqual),
            1);
  ASSERT_EQ(host::get_record_at(nullptr, 7, 0), 1);
  TestRecord between = make_record(1, 17, 9, 9, "hotel");  // after (1, 15)
  ASSERT_EQ(host::insert_record(&between), 1);
  const int inserted = host::current_position();
  // The insert made the new record current, so the cursor goes back to (1, 15). The next step must
  // then find (1, 17), which did not exist when the walk began.
  ASSERT_EQ(host::get_record_at(nullptr, 7, 0), 1);
  EXPECT_EQ(next(), inserted);
  EXPECT_EQ(next(), 2);
  // Position 2 is current and its key changes from (1, 20) to (1, 25). The cursor goes along, so
  // the next record is (1, 30) at position 4.
  TestRecord moved = seed_[1];
  moved.number = 25;  // still before (1, 30)
  ASSERT_EQ(host::update_record(&moved), 1);
  EXPECT_EQ(next(), 4);
  // Deletes (1, 30). The walk goes on from where that record stood to (2, -3) at position 6, and
  // the commit after it does not lose the place either.
  ASSERT_EQ(host::delete_record(), 1);
  EXPECT_EQ(next(), 6);
  ASSERT_TRUE(IsOk(commit_call()));
  EXPECT_EQ(next(), 3);
  EXPECT_EQ(next(), 0);
}

TEST_F(RecordEngineTest, KeyOnlyPositioningThenNextOnDuplicates) {
  // No record has the key (100, 0), so greater or equal lands on the first of the three (100, 5)
  // records. The steps after it give the duplicates in order of position, 1, 2 and 4, then 5 and
  // 7.
  const Bytes key = key_value_of(make_record(0, 0, 100, 0, ""), 1);
  ASSERT_EQ(host::query_key(key.data(), 1, host::kQueryGreaterOrEqual), 1);
  std::vector<int> positions = {host::current_position()};
  while (host::query_next(host::kQueryNext) == 1) {
    positions.push_back(host::current_position());
  }
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 4, 5, 7}));
}

struct DeleteCase {
  const char* name;
  int key_number;
  int position;  // deleted while current in key_number
  int expected;  // what get-next finds afterwards, 0 = nothing
};

// After a delete no record is current, but the cursor remembers the place. With duplicates that
// place has to include the position and not just the key value: after deleting position 2 of the
// (100, 5) records the next one is 4, not 1 again.
TEST_F(RecordEngineTest, NextAfterDeleteContinuesFromTheDeletedRecord) {
  const std::vector<DeleteCase> cases = {
      {"among duplicates", 1, 2, 4},
      {"last of duplicates", 1, 4, 5},
      {"first of duplicates", 1, 1, 2},
      {"unique key", 0, 7, 2},
      {"text key", 2, 3, 4},
      {"last in key", 1, 7, 0},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The key number given here decides which order the later get-next follows.
    ASSERT_EQ(host::get_record_at(nullptr, c.position, c.key_number), 1);
    ASSERT_EQ(host::delete_record(), 1);
    EXPECT_EQ(host::current_position(), 0);
    // The remembered place serves get-next only; an update finds no record to change, and the
    // failed attempt must not disturb the place.
    EXPECT_EQ(host::update_record(&seed_[0]), 0);
    EXPECT_EQ(host::query_next(host::kQueryNext), c.expected != 0 ? 1 : 0);
    EXPECT_EQ(host::current_position(), c.expected);
    // Brings the deleted record back, so each case starts from the same seven records. The walk
    // after the loop checks that they are all in place again.
    rollback_call();
  }
  EXPECT_EQ(walk(0), kKeyOrder[0]);
}

TEST_F(RecordEngineTest, NextAfterDeleteFindsANewRecordOfTheSameUniqueValue) {
  ASSERT_EQ(host::get_record_at(nullptr, 3, 0), 1);  // (2, 5), last in key 0
  ASSERT_EQ(host::delete_record(), 1);
  // The value (2, 5) is free again within the same call, before any commit, so the unique key
  // accepts it for a record at a new position.
  TestRecord same_key = make_record(2, 5, 1, 1, "hotel");
  ASSERT_EQ(host::insert_record(&same_key), 1);
  const int inserted = host::current_position();
  ASSERT_EQ(host::get_record_at(nullptr, 6, 0), 1);  // (2, -3), before it
  EXPECT_EQ(host::query_next(host::kQueryNext), 1);
  EXPECT_EQ(host::current_position(), inserted);
}

// Lookups above the record found last, as a reader reading on and a search
// make them one call after another, give the records in key order; so do
// lookups that do not follow on, made in between. Key 0 holds, besides the
// seeded records, (1, 255), (1, 256) and (1, 300) at positions 8 to 10, so
// that the next number's bytes carry.
TEST_F(RecordEngineTest, LookupsAboveTheLastFoundGiveTheKeyOrder) {
  struct Lookup {
    int code;
    int16_t board;
    int32_t number;
    int expected;  // position found, 0 = none
  };
  struct SequenceCase {
    const char* name;
    std::vector<Lookup> lookups;
  };
  constexpr int kGe = host::kGetGreaterOrEqual;
  constexpr int kGt = host::kGetGreater;
  // In the first sequence each lookup asks for the number after the one just found: 10 is found,
  // 11 finds 15, 16 finds 20, and so on up to 301, which crosses into board 2. The jumps must not
  // be answered with the record after the last one: after (1, 10), asking for (1, 25) gives (1,
  // 30) and not (1, 15), and the last lookup goes backwards. In the last sequence two readers
  // alternate, one on each board, and the one reaching the end must not stop the other.
  const SequenceCase cases[] = {
      {"reading on by the next number",
       {{kGe, 1, 10, 1},
        {kGe, 1, 11, 7},
        {kGe, 1, 16, 2},
        {kGe, 1, 21, 4},
        {kGe, 1, 31, 8},
        {kGe, 1, 256, 9},
        {kGe, 1, 257, 10},
        {kGe, 1, 301, 6},
        {kGe, 2, -2, 3},
        {kGe, 2, 6, 0}}},
      {"reading on by greater than the last",
       {{kGt, -1, 7, 1},
        {kGt, 1, 10, 7},
        {kGt, 1, 15, 2},
        {kGt, 2, -3, 3},
        {kGt, 2, 5, 0}}},
      {"jumps ahead are not the next record",
       {{kGe, 1, 10, 1},
        {kGe, 1, 25, 4},
        {kGe, 1, 255, 8},
        {kGe, 1, 261, 10},
        {kGt, 1, 300, 6},
        {kGe, 1, 16, 2}}},
      {"two readers in turns",
       {{kGe, 1, 10, 1},
        {kGe, 2, -3, 6},
        {kGe, 1, 11, 7},
        {kGe, 2, -2, 3},
        {kGe, 1, 16, 2},
        {kGe, 2, 6, 0},
        {kGe, 1, 21, 4}}},
  };
  // The names differ because key 2 is unique; equal names would make the second insert fail.
  for (const TestRecord& record :
       {make_record(1, 255, 0, 0, "h255"), make_record(1, 256, 0, 0, "h256"),
        make_record(1, 300, 0, 0, "h300")}) {
    ASSERT_EQ(host::insert_record(&record), 1);
  }
  ASSERT_TRUE(IsOk(commit_call()));
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i < c.lookups.size(); ++i) {
      const Lookup& l = c.lookups[i];
      SCOPED_TRACE("lookup " + std::to_string(i));
      const Bytes value =
          key_value_of(make_record(l.board, l.number, 0, 0, ""), 0);
      Bytes buffer(kTestRecordLength, 0xAA);
      const int found =
          host::get_record(buffer.data(), value.data(), 0, l.code);
      EXPECT_EQ(found == 1 ? host::current_position() : 0, l.expected);
      if (found == 1) {
        // Compared with a separate read by position. That read moves the cursor, which does no
        // harm here, since the position was checked before and the next lookup brings its own key
        // value.
        EXPECT_EQ(buffer, read_at(l.expected));
      }
      // Each lookup its own call, as each line or search step is.
      ASSERT_TRUE(IsOk(commit_call()));
    }
  }
}

// More readers reading on in turns than there are kept scans: scans are
// ended to make room and started again from what their readers found, and
// every reader still gets the next record.
TEST_F(RecordEngineTest, MoreReadersThanKeptScansEachReadOn) {
  constexpr int kReaders = 20;
  // Each reader has four numbers of its own and reads the first three. Reader 0 reads 1 to 3 and
  // reader 19 reads 77 to 79, so no two readers meet.
  constexpr int kNumbers = 4 * kReaders;
  for (int n = 1; n <= kNumbers; ++n) {
    const TestRecord record = make_record(5, n, 0, 0, "r" + std::to_string(n));
    ASSERT_EQ(host::insert_record(&record), 1);
  }
  ASSERT_TRUE(IsOk(commit_call()));
  std::vector<int32_t> at(kReaders);
  for (int r = 0; r < kReaders; ++r) at[r] = 1 + 4 * r;
  for (int turn = 0; turn < 3; ++turn) {
    for (int r = 0; r < kReaders; ++r) {
      SCOPED_TRACE("reader " + std::to_string(r) + " turn " +
                   std::to_string(turn));
      const Bytes value = key_value_of(make_record(5, at[r], 0, 0, ""), 0);
      Bytes buffer(kTestRecordLength, 0);
      ASSERT_EQ(host::get_record(buffer.data(), value.data(), 0,
                                 host::kGetGreaterOrEqual),
                1);
      // Copied out bytewise, because a byte buffer cannot simply be used as a TestRecord object.
      TestRecord found;
      std::memcpy(&found, buffer.data(), sizeof found);
      EXPECT_EQ(found.board, 5);
      EXPECT_EQ(found.number, at[r]);
      // The next turn asks for the number after the one just found, which is what reading on means
      // here.
      ++at[r];
      ASSERT_TRUE(IsOk(commit_call()));
    }
  }
}

// The same position has a different successor in each order. Position 1 is followed by 7 in key 0,
// by its duplicate 2 in key 1, by 2 in key 2 and by 7 in key 3, where both hold (0, 0).
TEST_F(RecordEngineTest, GetRecordAtPositionsInTheNamedKey) {
  struct AtCase {
    int key_number;
    int position;
    int expected_next;
  };
  for (const AtCase& c : std::vector<AtCase>{
           {0, 1, 7}, {1, 1, 2}, {2, 1, 2}, {3, 1, 7}, {1, 5, 7}}) {
    SCOPED_TRACE("key " + std::to_string(c.key_number) + " at " +
                 std::to_string(c.position));
    Bytes buffer(kTestRecordLength, 0);
    ASSERT_EQ(host::get_record_at(buffer.data(), c.position, c.key_number), 1);
    EXPECT_EQ(buffer, bytes_of(seed_[c.position - 1]));
    EXPECT_EQ(host::current_position(), c.position);
    ASSERT_EQ(host::query_next(host::kQueryNext), 1);
    EXPECT_EQ(host::current_position(), c.expected_next);
  }
}

TEST_F(RecordEngineTest, FailedPositioningLeavesNoCurrentRecord) {
  // The three values lie at the edges of key 0: (1, 21) falls in a gap, (2, 5) is the last key and
  // (-1, 7) the first.
  const Bytes missing = key_value_of(make_record(1, 21, 0, 0, ""), 0);
  const Bytes last = key_value_of(seed_[2], 0);
  const Bytes first = key_value_of(seed_[4], 0);
  struct FailCase {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything and get the three key
    // values as arguments.
    int (*fail)(const Bytes&, const Bytes&, const Bytes&);
  };
  const std::vector<FailCase> cases = {
      {"equal missing",
       [](const Bytes& m, const Bytes&, const Bytes&) {
         return host::get_record(nullptr, m.data(), 0, host::kGetEqual);
       }},
      {"greater past the end",
       [](const Bytes&, const Bytes& l, const Bytes&) {
         return host::get_record(nullptr, l.data(), 0, host::kGetGreater);
       }},
      {"less or equal before the first",
       [](const Bytes&, const Bytes&, const Bytes& f) {
         Bytes below = f;
         below[2] -= 1;  // (-1, 6): the low byte of the number
         return host::get_record(nullptr, below.data(), 0,
                                 host::kGetLessOrEqual);
       }},
      {"key-only equal missing",
       [](const Bytes& m, const Bytes&, const Bytes&) {
         return host::query_key(m.data(), 0, host::kQueryEqual);
       }},
      {"position not in the file",
       [](const Bytes&, const Bytes&, const Bytes&) {
         return host::get_record_at(nullptr, 99, 0);
       }},
      {"unknown code",
       [](const Bytes& m, const Bytes&, const Bytes&) {
         return host::get_record(nullptr, m.data(), 0, 6);
       }},
      {"key number out of range",
       [](const Bytes& m, const Bytes&, const Bytes&) {
         return host::get_record(nullptr, m.data(), 4, host::kGetEqual);
       }},
      {"no key value",
       [](const Bytes&, const Bytes&, const Bytes&) {
         // Unlike get-first in walk, an equal lookup needs a key value and fails without one.
         return host::get_record(nullptr, nullptr, 0, host::kGetEqual);
       }},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a valid current record, so the 0 afterwards shows that the failed call
    // cleared it. Unlike after a delete, no place is remembered, and get-next fails too.
    ASSERT_EQ(host::get_record_at(nullptr, 1, 0), 1);
    EXPECT_EQ(c.fail(missing, last, first), 0);
    EXPECT_EQ(host::current_position(), 0);
    EXPECT_EQ(host::update_record(&seed_[0]), 0);
    EXPECT_EQ(host::delete_record(), 0);
    EXPECT_EQ(host::query_next(host::kQueryNext), 0);
  }
  ASSERT_TRUE(IsOk(commit_call()));
  // Read back from the reopened file, to show that the refused updates and deletes left all seven
  // records as they were.
  reopen();
  for (int position = 1; position <= 7; ++position) {
    EXPECT_EQ(read_at(position), bytes_of(seed_[position - 1]));
  }
}

TEST_F(RecordEngineTest, UniqueKeysRefuseDuplicatesAndChangeNothing) {
  // Each record clashes in one way: the first with (1, 10) in key 0, the second with alpha in key
  // 2, where case is ignored, and the third with (100, 5) in key 1. The third also has the same
  // key 0, (9, 9), as the second, so it can only go in if the refused insert left nothing behind.
  TestRecord same_key0 = make_record(1, 10, 9, 9, "india");
  TestRecord same_name_other_case = make_record(9, 9, 9, 9, "ALPHA");
  TestRecord same_key1 = make_record(9, 9, 100, 5, "juliet");
  ASSERT_EQ(host::get_record_at(nullptr, 3, 0), 1);
  EXPECT_EQ(host::insert_record(&same_key0), 0);
  EXPECT_EQ(host::insert_record(&same_name_other_case), 0);
  EXPECT_EQ(host::current_position(), 3);  // a refused insert moves nothing
  EXPECT_EQ(host::insert_record(&same_key1), 1);  // key 1 allows duplicates
  // The refused inserts used up no position, so the new record follows directly on the seven
  // seeded ones.
  EXPECT_EQ(host::current_position(), 8);

  ASSERT_EQ(host::get_record_at(nullptr, 3, 0), 1);
  TestRecord clash = seed_[2];
  clash.board = 1;
  clash.number = 20;  // key 0 of position 2
  EXPECT_EQ(host::update_record(&clash), 0);
  EXPECT_EQ(host::current_position(), 3);
  EXPECT_EQ(read_at(3), bytes_of(seed_[2]));
  ASSERT_TRUE(IsOk(commit_call()));
  EXPECT_EQ(testing::committed_rows(home_.path()), 8);
}

// Get-next has to follow the new key. The record moves from (100, 5) to (300, 5), so the next one
// is 7 at (65535, 0); going on from the old place would give 2.
TEST_F(RecordEngineTest, UpdateMovesTheCursorWithTheRecordsNewKey) {
  ASSERT_EQ(host::get_record_at(nullptr, 1, 1), 1);  // (100, 5), first dup
  TestRecord moved = seed_[0];
  moved.date = 300;  // now between (200, 1) and (65535, 0)
  ASSERT_EQ(host::update_record(&moved), 1);
  EXPECT_EQ(host::current_position(), 1);
  ASSERT_EQ(host::query_next(host::kQueryNext), 1);
  EXPECT_EQ(host::current_position(), 7);
  EXPECT_EQ(walk(1), (std::vector<int>{6, 3, 2, 4, 5, 1, 7}));
}

TEST_F(RecordEngineTest, ShortRecordsReadBackWithZerosAndZeroKeyBytes) {
  TestRecord record = make_record(3, 1, 0x1234, 0x5678, "kilo");
  // Board, number, date and time take the first 10 bytes, so 12 bytes leave room for two letters
  // of the name.
  ASSERT_EQ(host::insert_record_sized(&record, 12), 1);  // name cut to "ki"
  const int position = host::current_position();
  Bytes expected = bytes_of(record, 12);
  expected.resize(kTestRecordLength, 0);
  EXPECT_EQ(read_at(position), expected);
  // The stored key is the cut name followed by zeros, so it equals the key of KI and not that of
  // kilo.
  const Bytes cut_name = key_value_of(make_record(0, 0, 0, 0, "KI"), 2);
  ASSERT_EQ(host::query_key(cut_name.data(), 2, host::kQueryEqual), 1);
  EXPECT_EQ(host::current_position(), position);

  ASSERT_EQ(host::update_record_sized(&record, 8), 1);  // time cut off
  expected = bytes_of(record, 8);
  expected.resize(kTestRecordLength, 0);
  EXPECT_EQ(read_at(position), expected);
  // With 8 bytes the record ends after the date, so its key 1 now has time 0 in place of 0x5678.
  const Bytes no_time = key_value_of(make_record(0, 0, 0x1234, 0, ""), 1);
  ASSERT_EQ(host::get_record(nullptr, no_time.data(), 1, host::kGetEqual), 1);
  EXPECT_EQ(host::current_position(), position);

  EXPECT_EQ(host::insert_record_sized(&record, 0), 0);
  EXPECT_EQ(host::insert_record_sized(&record, kTestRecordLength + 1), 0);
  // A record is current here, so it is the length that makes this update fail. The longest length
  // allowed is the full record length.
  EXPECT_EQ(host::update_record_sized(&record, kTestRecordLength + 1), 0);
}

TEST_F(RecordEngineTest, UpdateAndDeleteNeedACurrentRecord) {
  reopen();  // a freshly opened file has no current record
  EXPECT_EQ(host::current_position(), 0);
  EXPECT_EQ(host::update_record(&seed_[0]), 0);
  EXPECT_EQ(host::delete_record(), 0);
  EXPECT_EQ(host::query_next(host::kQueryNext), 0);
  ASSERT_EQ(host::get_record_at(nullptr, 4, 0), 1);
  ASSERT_EQ(host::delete_record(), 1);
  EXPECT_EQ(host::delete_record(), 0);  // deleted: nothing current
  EXPECT_EQ(host::update_record(&seed_[3]), 0);
  EXPECT_EQ(host::get_record_at(nullptr, 4, 0), 0);
  ASSERT_TRUE(IsOk(commit_call()));
  EXPECT_EQ(testing::committed_rows(home_.path()), 6);
}

// Positions handed out are 8, 9, 10 and 11, although each of the first three is deleted or rolled
// back. Taking the highest stored position plus one would give 8 again after the delete, so the
// count has to outlive deletes, rollbacks and reopening.
TEST_F(RecordEngineTest, PositionsAreNeverReused) {
  TestRecord a = make_record(5, 1, 0, 0, "lima");
  TestRecord b = make_record(5, 2, 0, 0, "mike");
  ASSERT_EQ(host::insert_record(&a), 1);
  EXPECT_EQ(host::current_position(), 8);
  ASSERT_EQ(host::delete_record(), 1);  // the highest position goes
  ASSERT_TRUE(IsOk(commit_call()));
  reopen();
  ASSERT_EQ(host::insert_record(&a), 1);
  EXPECT_EQ(host::current_position(), 9);
  rollback_call();  // position 9 was handed out, then dropped
  ASSERT_EQ(host::insert_record(&a), 1);
  EXPECT_EQ(host::current_position(), 10);
  rollback_call();
  reopen();
  ASSERT_EQ(host::insert_record(&b), 1);
  EXPECT_EQ(host::current_position(), 11);
  ASSERT_TRUE(IsOk(commit_call()));
  // The rolled back record left nothing at its position, so the read returns an empty buffer.
  EXPECT_EQ(read_at(9), Bytes());
  EXPECT_EQ(read_at(11), bytes_of(b));
}

// Each file keeps its own positions, starting at 1, and its own cursor, which survives switching
// to another file and back.
TEST_F(RecordEngineTest, EachOpenFileHasItsOwnCurrentRecord) {
  const host::RecordFile other =
      host::open_record_file("OTHER.DAT", kTestRecordLength, test_layout());
  EXPECT_NE(other, file_);
  EXPECT_EQ(host::current_position(), 0);  // the new file is current
  TestRecord record = make_record(7, 7, 7, 7, "november");
  ASSERT_EQ(host::insert_record(&record), 1);
  EXPECT_EQ(host::current_position(), 1);
  host::select_record_file(file_);
  ASSERT_EQ(host::get_record_at(nullptr, 5, 0), 1);
  host::select_record_file(other);
  EXPECT_EQ(host::current_position(), 1);
  // Opening a file that is already open returns the same handle and not a second one.
  EXPECT_EQ(
      host::open_record_file("OTHER.DAT", kTestRecordLength, test_layout()),
      other);
  host::close_record_file(other);
  EXPECT_EQ(host::current_position(), 0);  // no file is current
  EXPECT_EQ(host::insert_record(&record), 0);
  host::select_record_file(file_);
  EXPECT_EQ(host::current_position(), 5);
  ASSERT_TRUE(IsOk(commit_call()));
  // The record put in before the file was closed is counted, so closing did not drop it. The
  // insert refused while no file was current added nothing.
  EXPECT_EQ(testing::committed_rows(home_.path(), "OTHER.DAT"), 1);
}

}  // namespace
}  // namespace quillmere::records
