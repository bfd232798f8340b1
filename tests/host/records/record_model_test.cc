// Model-based random test: random operations on the engine and on a plain
// in-memory model (std::map of records, keys compared by their decoded
// values), checked against each other after every operation, with commits,
// rollbacks and reopens in between. The seed is printed; set
// QUILLMERE_RECORDS_SEED to replay a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "host/records/record_engine.h"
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
using testing::test_layout;
using testing::TestRecord;

// A key's value decoded from the record: integers as numbers, texts upper-
// cased up to their NUL. Ordered like the key, without the engine's
// encoding (std::string compares its characters as unsigned, as memcmp).
using Part = std::variant<int64_t, uint64_t, std::string>;
using KeyTuple = std::vector<Part>;

// Reads one segment into a value that compares naturally. Integer segments may have at most 8
// bytes, as they are copied into a 64-bit number whose remaining bytes stay zero.
Part decode_segment(const host::KeySegment& segment, const uint8_t* at) {
  switch (segment.type) {
    case host::SegmentType::kSignedInt: {
      uint64_t raw = 0;
      std::memcpy(&raw, at, segment.length);
      // Moves the value's sign bit to the top and shifts it back down, so the sign fills the upper
      // bits. For 2 bytes FE FF the raw value is 0xFFFE, the shift is 48 and the result is -2; for
      // 8 bytes the shift is 0.
      const int shift = 64 - 8 * segment.length;
      return static_cast<int64_t>(raw << shift) >> shift;
    }
    case host::SegmentType::kUnsignedInt: {
      uint64_t raw = 0;
      std::memcpy(&raw, at, segment.length);
      return raw;
    }
    case host::SegmentType::kTextNoCase: {
      std::string text;
      // The text ends at the first NUL or at the segment's end, so a name that fills its segment
      // needs no NUL.
      for (int i = 0; i < segment.length && at[i] != 0; ++i) {
        text.push_back(
            static_cast<char>(at[i] < 0x80 ? std::toupper(at[i]) : at[i]));
      }
      return text;
    }
  }
  // Reached only for a type outside the three cases; the function still has to return a part.
  return int64_t{0};
}

// Decodes a key from a whole record, not from a bare key value. The padding makes a record stored
// short read as zeros past its end, and keeps the segment offsets within the buffer.
KeyTuple decode_key(int key_number, const Bytes& record) {
  Bytes padded = record;
  padded.resize(kTestRecordLength, 0);
  const host::KeyDefinition& key = test_layout().keys[key_number];
  KeyTuple tuple;
  for (int s = 0; s < key.segment_count; ++s) {
    tuple.push_back(decode_segment(key.segments[s],
                                   padded.data() + key.segments[s].offset));
  }
  return tuple;
}

// The engine's contract, written as directly as possible.
class Model {
 public:
  // Searches by scanning the sorted list, slow but easy to check by eye. The cursor is reset
  // first: a search that finds nothing leaves no current record, yet the key is remembered for
  // later inserts.
  int find(int key, int code, const Bytes& probe) {
    cursor_ = {State::kNone, key, 0, {}};
    const KeyTuple value = decode_key(key, probe);
    const auto order = sorted(key);
    // Stays at the end when no entry matches or the code is not one of those below, which then
    // counts as not found.
    auto hit = order.end();
    switch (code) {
      case host::kGetEqual:
        // Equal keys are sorted by position, so the first match is the duplicate with the lowest
        // position.
        hit = std::find_if(order.begin(), order.end(),
                           [&](const auto& e) { return e.first == value; });
        break;
      case host::kGetGreater:
        hit = std::find_if(order.begin(), order.end(),
                           [&](const auto& e) { return e.first > value; });
        break;
      case host::kGetGreaterOrEqual:
        hit = std::find_if(order.begin(), order.end(),
                           [&](const auto& e) { return e.first >= value; });
        break;
      case host::kGetLessOrEqual:
        // Keeps overwriting the hit, so the last entry not above the value wins. With keys 1, 3,
        // 3, 5 and the value 3, that is the second 3, the duplicate with the highest position.
        for (auto it = order.begin(); it != order.end(); ++it) {
          if (it->first <= value) hit = it;
        }
        break;
      case host::kGetFirst:
        // With no records the beginning is also the end, which the return below turns into "not
        // found".
        hit = order.begin();
        break;
    }
    // Position 0 can stand for "no record" because insert numbers records from 1.
    return land(hit == order.end() ? 0 : hit->second);
  }
  // Continues from the remembered key value and position rather than from a stored record, so it
  // still works after the current record has been erased.
  int next() {
    if (cursor_.state == State::kNone) return 0;
    const auto order = sorted(cursor_.key);
    const std::pair<KeyTuple, int64_t> here = {cursor_.tuple, cursor_.position};
    // Pairs compare by key first and position second. After a record with key 3 at position 5, a
    // duplicate at position 8 comes next, before any larger key.
    auto hit = std::find_if(order.begin(), order.end(),
                            [&](const auto& e) { return e > here; });
    return land(hit == order.end() ? 0 : hit->second);
  }
  // The key must be set before land, which decodes the cursor's key value with it. It changes even
  // if the position holds no record.
  int at(int64_t position, int key) {
    cursor_.key = key;
    return land(records_.count(position) ? position : 0);
  }
  // A clash changes nothing: no position is used up and the cursor stays. Otherwise the new record
  // becomes current under the key in use before, so a following next continues from its place in
  // that order.
  int insert(const Bytes& record) {
    if (clashes(record, 0)) return 0;
    records_[++last_position_] = record;
    cursor_.position = last_position_;
    cursor_.state = State::kOnRecord;
    cursor_.tuple = decode_key(cursor_.key, record);
    return 1;
  }
  // Needs a current record, and leaves that record's own key values out of the clash check. The
  // cursor then takes the new key value, so next continues from where the record now sorts.
  int update(const Bytes& record) {
    if (cursor_.state != State::kOnRecord || clashes(record, cursor_.position))
      return 0;
    records_[cursor_.position] = record;
    cursor_.tuple = decode_key(cursor_.key, record);
    return 1;
  }
  // Keeps the cursor's position and key value for next, but the state no longer allows an update
  // or a second erase.
  int erase() {
    if (cursor_.state != State::kOnRecord) return 0;
    records_.erase(cursor_.position);
    cursor_.state = State::kAfterDelete;
    return 1;
  }
  void commit() { committed_ = records_; }
  // Restores the last committed records and drops the cursor. last_position_ is not taken back, so
  // positions given out since that commit are not used again.
  void rollback() {
    records_ = committed_;
    cursor_.state = State::kNone;
  }
  // Closing counts as a commit, and the new cursor starts on key 0 with no current record.
  void reopen() {
    commit();
    cursor_ = {};
  }
  int64_t current_position() const {
    return cursor_.state == State::kOnRecord ? cursor_.position : 0;
  }
  // Pads to the full length, as the engine's buffer is compared whole. The position must exist, or
  // at() throws.
  Bytes read(int64_t position) const {
    Bytes padded = records_.at(position);
    padded.resize(kTestRecordLength, 0);
    return padded;
  }
  int64_t last_position() const { return last_position_; }

 private:
  // kAfterDelete differs from kNone in one way that matters: next still has a place to continue
  // from.
  enum class State { kNone, kOnRecord, kAfterDelete };
  struct Cursor {
    State state = State::kNone;
    int key = 0;
    int64_t position = 0;
    KeyTuple tuple;
  };

  // Sorted afresh for each call, so there is no index that could fall out of step with the
  // records.
  std::vector<std::pair<KeyTuple, int64_t>> sorted(int key) const {
    std::vector<std::pair<KeyTuple, int64_t>> order;
    for (const auto& [position, record] : records_) {
      order.emplace_back(decode_key(key, record), position);
    }
    std::sort(order.begin(), order.end());
    return order;
  }
  // Whether `record` repeats a unique key of a record other than `self`.
  bool clashes(const Bytes& record, int64_t self) const {
    for (int key = 0; key < 4; ++key) {
      // Keys that allow duplicates cannot clash. For the others, an insert passes 0 as self, which
      // matches no position, so all records are compared.
      if (test_layout().keys[key].duplicates) continue;
      const KeyTuple value = decode_key(key, record);
      for (const auto& [position, other] : records_) {
        if (position != self && decode_key(key, other) == value) return true;
      }
    }
    return false;
  }
  // The end of searches, steps and reads by position: 0 clears the state, while any other value
  // must be the position of an existing record. Returns the 0 or 1 that the engine is expected to
  // answer.
  int land(int64_t position) {
    if (position == 0) {
      cursor_.state = State::kNone;
      return 0;
    }
    cursor_.state = State::kOnRecord;
    cursor_.position = position;
    cursor_.tuple = decode_key(cursor_.key, records_.at(position));
    return 1;
  }

  std::map<int64_t, Bytes> records_;
  std::map<int64_t, Bytes> committed_;
  // Highest position ever given out; it only grows, through erases and rollbacks too.
  int64_t last_position_ = 0;
  Cursor cursor_;
};

// Values from small domains, so equal keys and unique clashes are common.
TestRecord random_record(std::mt19937_64& rng) {
  // The arguments may differ in type; they are brought to their common type so that one vector can
  // hold them.
  auto pick = [&](auto... values) {
    const std::vector<std::common_type_t<decltype(values)...>> all = {
        values...};
    return all[rng() % all.size()];
  };
  TestRecord record{};
  record.board = static_cast<int16_t>(pick(-1, 0, 1, 2));
  // Gives -2 to 12. With four boards that makes 60 pairs of board and number, few enough for
  // searches to hit and inserts to clash.
  record.number = static_cast<int32_t>(static_cast<int>(rng() % 15) - 2);
  record.date = static_cast<uint16_t>(pick(0, 1, 2, 65535));
  record.time = static_cast<uint16_t>(pick(0, 1));
  const int letters = static_cast<int>(rng() % 4);
  for (int i = 0; i < 12; ++i) {
    // Letters, then a NUL, then bytes that must not matter.
    record.name[i] = i < letters    ? "abcABC"[rng() % 6]
                     : i == letters ? '\0'
                                    : static_cast<char>(rng());
  }
  // About one name in twenty fills all 12 bytes without a NUL, which the loop above can never
  // produce, as it has at most 3 letters.
  if (rng() % 20 == 0) std::memcpy(record.name, "abcabcabcabc", 12);
  record.small = static_cast<int8_t>(pick(-128, -1, 0, 1, 127));
  // Two of the four values have the top bit set, so treating them as signed would sort them
  // wrongly.
  record.big = pick(uint64_t{0}, uint64_t{1}, uint64_t{1} << 63, UINT64_MAX);
  for (uint8_t& b : record.payload) b = static_cast<uint8_t>(rng());
  return record;
}

// The variable is read as a decimal number; text that does not start with one gives seed 0.
uint64_t seed_of_run() {
  if (const char* text = std::getenv("QUILLMERE_RECORDS_SEED")) {
    return std::strtoull(text, nullptr, 10);
  }
  return std::random_device{}();
}

class RecordModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_home(home_.path());
    open();
  }
  // Runs before the members are destroyed, so the record files are closed while the temporary
  // folder object still exists.
  void TearDown() override { close_all(); }
  void open() {
    host::open_record_file(kTestFileName, kTestRecordLength, test_layout());
  }

  // One random operation on both sides; returns what it was.
  std::string step(std::mt19937_64& rng);
  // Checks that engine and model answer alike and counts the answers.
  void agree(const std::string& kind, int got, int expected) {
    EXPECT_EQ(got, expected) << kind;
    // Slot 1 counts the answers of exactly 1 and slot 0 all others; the test reads both at the
    // end.
    ++answers_[kind][got == 1 ? 1 : 0];
  }
  std::string compare_get(int key, int code, const TestRecord& probe,
                          bool with_buffer);
  std::string walk_on(std::mt19937_64& rng, const TestRecord& start);

  testing::TempDir home_;
  Model model_;
  std::map<std::string, std::array<int, 2>> answers_;  // [kind][found]
  // Readers that each ask for the record after the one they found last,
  // by its number and one more or by greater-than, in turns with every
  // other operation: what readers and searches do, line after line.
  std::array<std::optional<TestRecord>, 3> walkers_;
};

std::string RecordModelTest::compare_get(int key, int code,
                                         const TestRecord& probe,
                                         bool with_buffer) {
  // The engine gets only the key value, while the model gets the whole probe record and decodes
  // the key itself.
  const Bytes value = key_value_of(probe, key);
  // The filler differs from zero, so bytes the engine fails to write show up against the model's
  // zero padding.
  Bytes buffer(kTestRecordLength, 0xAA);
  const int got = host::get_record(with_buffer ? buffer.data() : nullptr,
                                   value.data(), key, code);
  const int expected = model_.find(key, code, bytes_of(probe));
  agree("get_record", got, expected);
  // The contents are compared only if both sides found a record; on a disagreement, already
  // reported, the model has no record to read.
  if (got == 1 && expected == 1 && with_buffer) {
    EXPECT_EQ(buffer, model_.read(model_.current_position()));
  }
  return "get code " + std::to_string(code) + " key " + std::to_string(key);
}

std::string RecordModelTest::walk_on(std::mt19937_64& rng,
                                     const TestRecord& start) {
  // Three walkers advance in random turns between other operations, so each must find its way by
  // key and not by a cursor that others have moved.
  std::optional<TestRecord>& walker = walkers_[rng() % walkers_.size()];
  TestRecord probe = walker.value_or(start);
  int code = host::kGetGreaterOrEqual;
  if (!walker) {
    code = rng() % 2 == 0 ? host::kGetGreater : host::kGetGreaterOrEqual;
  } else if (rng() % 2 == 0) {
    // Two ways to ask for the same successor. After board 1 number 4, greater than (1, 4) and
    // greater or equal to (1, 5) must find the same record.
    code = host::kGetGreater;
  } else {
    ++probe.number;
  }
  const Bytes value = key_value_of(probe, 0);
  Bytes buffer(kTestRecordLength, 0xAA);
  const int got = host::get_record(buffer.data(), value.data(), 0, code);
  const int expected = model_.find(0, code, bytes_of(probe));
  agree("walk", got, expected);
  // A walker that finds nothing is cleared and starts from a random record at its next turn.
  walker.reset();
  if (got == 1 && expected == 1) {
    EXPECT_EQ(buffer, model_.read(model_.current_position()));
    walker.emplace();
    std::memcpy(&*walker, buffer.data(), sizeof(TestRecord));
  }
  return "walk code " + std::to_string(code);
}

std::string RecordModelTest::step(std::mt19937_64& rng) {
  // The roll selects the operation by thousandths: below 200 is an insert, 200 to 319 an update,
  // and so on. Only 998 and 999 reopen, about 16 times in 8000 steps.
  const int roll = static_cast<int>(rng() % 1000);
  const int key = static_cast<int>(rng() % 4);
  TestRecord record = random_record(rng);
  if (roll < 200) {
    // A quarter of the inserts store just the first 1 to 40 bytes, which can cut through a key
    // segment.
    const int length = rng() % 4 == 0
                           ? 1 + static_cast<int>(rng() % kTestRecordLength)
                           : kTestRecordLength;
    agree("insert", host::insert_record_sized(&record, length),
          model_.insert(bytes_of(record, length)));
    return "insert " + std::to_string(length);
  }
  if (roll < 320) {
    agree("update", host::update_record(&record),
          model_.update(bytes_of(record)));
    return "update";
  }
  if (roll < 400) {
    agree("delete", host::delete_record(), model_.erase());
    return "delete";
  }
  if (roll < 500) {
    const int codes[] = {5, 8, 9, 11, 12};
    return compare_get(key, codes[rng() % 5], record, rng() % 2 == 0);
  }
  if (roll < 600) return walk_on(rng, record);
  if (roll < 680) {
    const bool equal = rng() % 2 == 0;
    const Bytes value = key_value_of(record, key);
    // The query codes here are 50 above those given to the model: 55 goes with 5 and 59 with 9.
    agree("query_key", host::query_key(value.data(), key, equal ? 55 : 59),
          model_.find(key, equal ? 5 : 9, bytes_of(record)));
    return "query_key";
  }
  if (roll < 900) {
    agree("query_next", host::query_next(host::kQueryNext), model_.next());
    return "query_next";
  }
  if (roll < 960) {
    // Draws from 1 to two past the last position, so erased and never-used positions are asked for
    // as well. Adding 2 also keeps the divisor above zero before the first insert.
    const int position =
        1 + static_cast<int>(rng() % (model_.last_position() + 2));
    Bytes buffer(kTestRecordLength, 0);
    const int got = host::get_record_at(buffer.data(), position, key);
    agree("get_record_at", got, model_.at(position, key));
    if (got == 1) {
      EXPECT_EQ(buffer, model_.read(position));
    }
    return "get_record_at " + std::to_string(position);
  }
  if (roll < 990) {
    EXPECT_TRUE(IsOk(commit_call()));
    model_.commit();
    return "commit";
  }
  if (roll < 994) {
    // Ends the read the last calls kept open, as the loop does each second.
    EXPECT_TRUE(IsOk(commit_call()));
    model_.commit();
    checkpoint_idle();
    return "commit and checkpoint";
  }
  if (roll < 998) {
    rollback_call();
    model_.rollback();
    return "rollback";
  }
  // Closes without a commit call first; the model's reopen commits, so the engine must keep
  // uncommitted changes on close.
  close_all();
  open();
  model_.reopen();
  return "reopen";
}

TEST_F(RecordModelTest, RandomOperationsMatchTheModel) {
  const uint64_t seed = seed_of_run();
  std::cout << "record model seed " << seed
            << " (replay: QUILLMERE_RECORDS_SEED=" << seed << ")\n";
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  constexpr int kSteps = 8000;
  for (int i = 0; i < kSteps; ++i) {
    const std::string what = step(rng);
    // Compared after every step, so a wrongly placed cursor is noticed at once and not only when a
    // later next goes astray.
    EXPECT_EQ(host::current_position(), model_.current_position())
        << "after " << what;
    // Stops at the first difference, since engine and model hold different states from then on and
    // later failures would say little.
    if (HasFailure()) {
      FAIL() << "first difference at step " << i << ": " << what;
    }
  }
  // The run met both answers of every operation, so it tested them.
  for (const char* kind : {"insert", "update", "delete", "get_record", "walk",
                           "query_key", "query_next", "get_record_at"}) {
    std::cout << kind << ": " << answers_[kind][1] << " done, "
              << answers_[kind][0] << " not\n";
    // A run in which some operation always succeeded or always failed would pass the comparisons
    // without testing much, so it fails here.
    EXPECT_GT(answers_[kind][0], 0) << kind;
    EXPECT_GT(answers_[kind][1], 0) << kind;
  }
  // Everything committed is there after a last reopen.
  ASSERT_TRUE(IsOk(commit_call()));
  model_.commit();
  close_all();
  open();
  // Goes through every position ever given out. Those erased or rolled back must be missing, and
  // the others must read back complete.
  for (int64_t position = 1; position <= model_.last_position(); ++position) {
    Bytes buffer(kTestRecordLength, 0);
    const int expected = model_.at(position, 0);
    ASSERT_EQ(
        host::get_record_at(buffer.data(), static_cast<int32_t>(position), 0),
        expected);
    if (expected) {
      EXPECT_EQ(buffer, model_.read(position));
    }
  }
}

}  // namespace
}  // namespace quillmere::records
