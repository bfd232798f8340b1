// The reference for the record engine: the same operations on the same
// message file (or a copy of it), each written as the bare prepared SQLite
// statement a careful program would use, on a connection of its own
// configured as the engine configures its own (WAL, synchronous=NORMAL,
// the same page cache and WAL size limit, no automatic checkpoints).
//
// Keys are encoded here by hand (big-endian, sign bit flipped), the
// encoding the engine stores, so both sides find the same records. Like
// the engine, every operation runs inside the current transaction, begun
// by the first operation after end_call(), and a record read leaves the
// buffer as the engine's contract does: the stored bytes, then zeros up to
// the record length.
//
// Get-next keeps its statement stepping from one call of next_key() to the
// next, as the engine keeps its walk: it ends at every write and at
// end_call(), so each call's first get-next seeks and the rest step.
//
// Uses the SQLite C API directly: it is the baseline the engine's wrapper
// is measured against. Exits the process on any SQLite failure.
#ifndef QUILLMERE_BENCH_RECORDS_BARE_STORE_H_
#define QUILLMERE_BENCH_RECORDS_BARE_STORE_H_

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillmere::bench {

using Key0 = std::array<uint8_t, 6>;

// Key 0 (board, number) as the engine stores it.
Key0 encode_key0(int16_t board, int32_t number);

class BareStore {
 public:
  // The table `table` (a record file's) of the database at `file`.
  BareStore(const std::filesystem::path& file, const std::string& table,
            int record_length);
  ~BareStore();
  BareStore(const BareStore&) = delete;
  BareStore& operator=(const BareStore&) = delete;

  // Key 0 lookups that read the record into `buffer` (record_length
  // bytes); true when found.
  bool exact(int16_t board, int32_t number, uint8_t* buffer);
  bool greater(int16_t board, int32_t number, uint8_t* buffer);
  bool greater_or_equal(int16_t board, int32_t number, uint8_t* buffer);
  bool less_or_equal(int16_t board, int32_t number, uint8_t* buffer);
  // The oldest message: the first record above (0, 0) in key 1.
  bool oldest(uint8_t* buffer);
  // Key only: the key after `key` in key 0, which replaces it; within a
  // call, the key after the one the previous next_key() returned (`key`
  // is then that one).
  bool next_key(Key0& key);
  // The record at `position` with its key 0 value.
  bool at_position(int64_t position, uint8_t* buffer);
  // A new record at `position`.
  bool insert(int64_t position, const uint8_t* record, int length);
  // Finds (board, number), then rewrites it with `length` bytes of
  // `record` (keys recomputed from it).
  bool find_and_update(int16_t board, int32_t number, uint8_t* record,
                       int length);
  // Finds (board, number) by key only, then deletes it.
  bool find_and_delete(int16_t board, int32_t number);

  // Commits the open transaction, if any.
  void end_call();
  // Commits the open transaction, if any, and checkpoints the WAL as the
  // engine does its own (passive: with no reader left on an older
  // snapshot, every frame is copied and the next write starts the log
  // over).
  void checkpoint();

 private:
  sqlite3_stmt* prepare(const std::string& sql);
  void end_walk();
  void begin();
  bool read_one(sqlite3_stmt* statement, const Key0& key, uint8_t* buffer);
  void bind_keys(sqlite3_stmt* statement, const uint8_t* record, int length);
  void copy_record(sqlite3_stmt* statement, int column, uint8_t* buffer);
  [[noreturn]] void fail(const char* what);

  const int record_length_;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* exact_ = nullptr;
  sqlite3_stmt* greater_ = nullptr;
  sqlite3_stmt* greater_or_equal_ = nullptr;
  sqlite3_stmt* less_or_equal_ = nullptr;
  sqlite3_stmt* oldest_ = nullptr;
  sqlite3_stmt* next_ = nullptr;
  sqlite3_stmt* at_position_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* find_position_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  bool walking_ = false;  // next_ stands on the row next_key() returned
};

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_RECORDS_BARE_STORE_H_
