// Shared pieces of the record engine tests: a temporary home folder, the
// test record layout with one key of every kind, and builders for records
// and key values.
#ifndef QUILLMERE_TESTS_HOST_RECORDS_RECORD_TEST_SUPPORT_H_
#define QUILLMERE_TESTS_HOST_RECORDS_RECORD_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/host_context.h"
#include "host/records/record_sql.h"
#include "host/records/sqlite_db.h"
#include "module/host/records.h"

namespace quillmere::records {

// The record calls (host::open_record_file, ...) of these tests serve one
// host context without a host, active for the whole test program; these
// name its store's call boundaries as the host's core uses them.
inline core::HostContext& test_context() {
  static core::HostContext context;
  static core::ActiveContext active(context);
  return context;
}
inline RecordStore& test_store() { return test_context().records; }
inline void set_home(const std::filesystem::path& dir) {
  test_store().set_home(dir);
}
inline void set_durability(Durability durability) {
  test_store().set_durability(durability);
}
inline void set_page_cache(int kib) { test_store().set_page_cache(kib); }
[[nodiscard]] inline Status commit_call() { return test_store().commit_call(); }
inline void rollback_call() { test_store().rollback_call(); }
inline void close_all() { core::close_files(test_context()); }
inline void checkpoint_idle() { test_store().checkpoint_idle(); }
inline void checkpoint_in_background() {
  test_store().checkpoint_in_background();
}
inline bool checkpoint_due() { return test_store().checkpoint_due(); }
inline RecordStore& record_store() { return test_store(); }

}  // namespace quillmere::records

namespace quillmere::records::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "records-test-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The test record, little-endian:
//
// OFFSET  SIZE  FIELD   KEY
//      0     2  board   key 0, first segment (signed)
//      2     4  number  key 0, second segment (signed); key 0 unique
//      6     2  date    key 1, first segment (unsigned)
//      8     2  time    key 1, second segment (unsigned); key 1 duplicates
//     10    12  name    key 2 (text, no case); unique
//     22     1  small   key 3, first segment (signed)
//     23     8  big     key 3, second segment (unsigned); key 3 duplicates
//     31     9  payload no key
struct [[gnu::packed]] TestRecord {
  int16_t board;
  int32_t number;
  uint16_t date;
  uint16_t time;
  char name[12];
  int8_t small;
  uint64_t big;
  uint8_t payload[9];
};
static_assert(sizeof(TestRecord) == 40);
static_assert(offsetof(TestRecord, number) == 2);
static_assert(offsetof(TestRecord, date) == 6);
static_assert(offsetof(TestRecord, time) == 8);
static_assert(offsetof(TestRecord, name) == 10);
static_assert(offsetof(TestRecord, small) == 22);
static_assert(offsetof(TestRecord, big) == 23);
static_assert(offsetof(TestRecord, payload) == 31);

inline constexpr int kTestRecordLength = sizeof(TestRecord);
inline constexpr char kTestFileName[] = "TEST.DAT";

inline host::RecordLayout test_layout() {
  using host::SegmentType;
  host::RecordLayout layout{};
  layout.key_count = 4;
  layout.keys[0] = {
      2,
      false,
      {{0, 2, SegmentType::kSignedInt}, {2, 4, SegmentType::kSignedInt}}};
  layout.keys[1] = {
      2,
      true,
      {{6, 2, SegmentType::kUnsignedInt}, {8, 2, SegmentType::kUnsignedInt}}};
  layout.keys[2] = {1, false, {{10, 12, SegmentType::kTextNoCase}}};
  layout.keys[3] = {
      2,
      true,
      {{22, 1, SegmentType::kSignedInt}, {23, 8, SegmentType::kUnsignedInt}}};
  return layout;
}

inline TestRecord make_record(int16_t board, int32_t number, uint16_t date,
                              uint16_t time, std::string_view name,
                              uint8_t payload = 0) {
  TestRecord record{};
  record.board = board;
  record.number = number;
  record.date = date;
  record.time = time;
  std::memcpy(record.name, name.data(),
              std::min(name.size(), sizeof(record.name)));
  record.payload[0] = payload;
  return record;
}

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const TestRecord& record,
                      int length = kTestRecordLength) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(p, p + length);
}

// The value of key `key_number` of `record` as the module passes it: the
// key's segments one after the other.
inline Bytes key_value_of(const TestRecord& record, int key_number) {
  const host::KeyDefinition& key = test_layout().keys[key_number];
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  Bytes value;
  for (int s = 0; s < key.segment_count; ++s) {
    value.insert(value.end(), p + key.segments[s].offset,
                 p + key.segments[s].offset + key.segments[s].length);
  }
  return value;
}

// For EXPECT_TRUE(IsOk(status)): prints the failure when there is one.
inline ::testing::AssertionResult IsOk(const Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.to_string();
}

// Number of rows in the table of record file `name` in the record database
// of `home`, read through a connection of its own (so only committed rows
// count).
inline int64_t committed_rows(const std::filesystem::path& home,
                              std::string_view name = kTestFileName) {
  Result<Database> db =
      Database::open(home / kRecordDatabaseName, Database::Mode::kReadOnly);
  if (!db.ok()) {
    ADD_FAILURE() << db.status().to_string();
    return -1;
  }
  Result<Statement> count =
      db->prepare("SELECT count(*) FROM " + quoted_name(name));
  if (!count.ok()) {
    ADD_FAILURE() << count.status().to_string();
    return -1;
  }
  Status status = count->step();
  EXPECT_TRUE(status.has_row()) << status.to_string();
  return count->column_int64(0);
}

}  // namespace quillmere::records::testing

#endif  // QUILLMERE_TESTS_HOST_RECORDS_RECORD_TEST_SUPPORT_H_
