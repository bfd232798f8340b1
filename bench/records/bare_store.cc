// Bare prepared SQLite statements on a message file.
#include "bench/records/bare_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillmere::bench {
namespace {

constexpr int kPageCacheKiB = 1024 * 1024;  // as the engine's default
// 64 MiB, that is 67,108,864 bytes.
constexpr int64_t kWalSizeLimitBytes = 64 * 1024 * 1024;  // as the engine's

// Writes the low `bytes` bytes of value, last byte first: 0x1234 in two bytes gives 12 34. SQLite
// compares blobs byte by byte, so this order makes keys sort as their numbers do.
void put_big_endian(uint8_t* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// Key 1 (created_date, created_time; unsigned) of a stored record.
std::array<uint8_t, 4> encode_key1(const uint8_t* record) {
  // The fields are read in the machine's byte order at offsets 0 and 2, with memcpy because the
  // record may be unaligned. Both are unsigned, so no sign bit is flipped.
  std::array<uint8_t, 4> key{};
  uint16_t date = 0;
  uint16_t time = 0;
  std::memcpy(&date, record, 2);
  std::memcpy(&time, record + 2, 2);
  put_big_endian(key.data(), date, 2);
  put_big_endian(key.data() + 2, time, 2);
  return key;
}

bool stepped_row(sqlite3_stmt* statement) {
  return sqlite3_step(statement) == SQLITE_ROW;
}

}  // namespace

// Flipping the sign bit puts negative values below positive ones in byte order: board -1 becomes
// 7F FF and board 1 becomes 80 01. The pair (1, 5) is stored as 80 01 80 00 00 05.
Key0 encode_key0(int16_t board, int32_t number) {
  Key0 key{};
  put_big_endian(key.data(), static_cast<uint16_t>(board) ^ 0x8000u, 2);
  put_big_endian(key.data() + 2, static_cast<uint32_t>(number) ^ 0x80000000u,
                 4);
  return key;
}

BareStore::BareStore(const std::filesystem::path& file,
                     const std::string& table, int record_length)
    : record_length_(record_length) {
  // Without the create flag, a missing database is an error and not a new empty file. NOMUTEX
  // drops SQLite's own locking of the connection, so one thread at a time may use the store.
  if (sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    fail("open");
  }
  // With automatic checkpoints off, the log is copied back during use only when checkpoint() is
  // called.
  const std::string pragmas =
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
      "PRAGMA wal_autocheckpoint = 0; PRAGMA cache_size = -" +
      std::to_string(kPageCacheKiB) +
      "; PRAGMA journal_size_limit = " + std::to_string(kWalSizeLimitBytes) +
      ";";
  if (sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    fail("pragmas");
  }
  // Waits up to two seconds for another connection's lock before a statement reports busy.
  sqlite3_busy_timeout(db_, 2000);
  // A table name cannot be a bound parameter, so it is quoted and built into each statement. The
  // table must exist already, since preparing checks it against the schema.
  const std::string t = "\"" + table + "\"";
  begin_ = prepare("BEGIN");
  commit_ = prepare("COMMIT");
  // The lookups keep data in column 1, where read_one() expects it.
  exact_ = prepare("SELECT position, data FROM " + t + " WHERE k0 = ?1");
  greater_ = prepare("SELECT position, data FROM " + t +
                     " WHERE k0 > ?1 ORDER BY k0 LIMIT 1");
  greater_or_equal_ = prepare("SELECT position, data FROM " + t +
                              " WHERE k0 >= ?1 ORDER BY k0 LIMIT 1");
  less_or_equal_ = prepare("SELECT position, data FROM " + t +
                           " WHERE k0 <= ?1 "
                           "ORDER BY k0 DESC LIMIT 1");
  // Records with the same stamp are ordered by position, so the lowest position wins.
  oldest_ = prepare("SELECT position, data FROM " + t +
                    " WHERE k1 > ?1 "
                    "ORDER BY k1, position LIMIT 1");
  // No LIMIT here: next_key() steps this one statement through many rows.
  next_ = prepare("SELECT k0 FROM " + t + " WHERE k0 > ?1 ORDER BY k0");
  at_position_ = prepare("SELECT k0, data FROM " + t + " WHERE position = ?1");
  insert_ = prepare("INSERT INTO " + t +
                    "(position, data, k0, k1) VALUES(?1, ?2, ?3, ?4)");
  find_position_ = prepare("SELECT position FROM " + t + " WHERE k0 = ?1");
  update_ = prepare("UPDATE " + t +
                    " SET data = ?2, k0 = ?3, k1 = ?4 WHERE position = ?1");
  delete_ = prepare("DELETE FROM " + t + " WHERE position = ?1");
}

BareStore::~BareStore() {
  // The open transaction is committed first, while commit_ still exists. Statements are then
  // finalized before the close, because sqlite3_close() refuses a connection that still has some.
  end_call();
  for (sqlite3_stmt* s : {begin_, commit_, exact_, greater_, greater_or_equal_,
                          less_or_equal_, oldest_, next_, at_position_, insert_,
                          find_position_, update_, delete_}) {
    sqlite3_finalize(s);
  }
  sqlite3_close(db_);
}

void BareStore::fail(const char* what) {
  std::fprintf(stderr, "bare SQLite %s: %s\n", what, sqlite3_errmsg(db_));
  // std::exit() does not destroy automatic objects, so a store on the stack never reaches the
  // commit in its destructor.
  std::exit(2);
}

sqlite3_stmt* BareStore::prepare(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                         &statement, nullptr) != SQLITE_OK) {
    fail(sql.c_str());
  }
  return statement;
}

void BareStore::begin() {
  // Autocommit is off exactly while a transaction is open, so SQLite's own state serves as the
  // flag and repeated calls do nothing.
  if (!sqlite3_get_autocommit(db_)) return;
  if (sqlite3_step(begin_) != SQLITE_DONE) fail("BEGIN");
  sqlite3_reset(begin_);
}

void BareStore::end_walk() {
  if (!walking_) return;
  // The reset lets go of the row the walk stood on; clearing the flag makes the following
  // next_key() bind its key and seek afresh.
  sqlite3_reset(next_);
  walking_ = false;
}

void BareStore::end_call() {
  // The walk ends before the commit, since a SELECT left in mid-step would hold its read snapshot
  // beyond it.
  end_walk();
  if (sqlite3_get_autocommit(db_)) return;
  if (sqlite3_step(commit_) != SQLITE_DONE) fail("COMMIT");
  sqlite3_reset(commit_);
}

void BareStore::checkpoint() {
  // SQLite will not checkpoint on a connection with a write transaction open, so the commit comes
  // first.
  end_call();
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                nullptr, nullptr) != SQLITE_OK) {
    fail("checkpoint");
  }
}

void BareStore::copy_record(sqlite3_stmt* statement, int column,
                            uint8_t* buffer) {
  // The blob pointer is good only until the statement is stepped or reset, so callers copy before
  // resetting. The stored size may not exceed record_length_: 150 bytes stored in a 200-byte
  // record leave 50 zeros at the end.
  const void* data = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  std::memcpy(buffer, data, size);
  std::memset(buffer + size, 0, record_length_ - size);
}

// Binds the key, steps once and copies the record out.
bool BareStore::read_one(sqlite3_stmt* statement, const Key0& key,
                         uint8_t* buffer) {
  begin();
  // The key is not copied by SQLite. That is enough because it is used only in the step below, and
  // each later use binds again first.
  sqlite3_bind_blob(statement, 1, key.data(), key.size(), SQLITE_STATIC);
  const bool found = stepped_row(statement);
  if (found) copy_record(statement, 1, buffer);
  // A statement must be reset before it can take new bindings. On a miss the caller's buffer has
  // not been touched.
  sqlite3_reset(statement);
  return found;
}

bool BareStore::exact(int16_t board, int32_t number, uint8_t* buffer) {
  return read_one(exact_, encode_key0(board, number), buffer);
}

bool BareStore::greater(int16_t board, int32_t number, uint8_t* buffer) {
  return read_one(greater_, encode_key0(board, number), buffer);
}

bool BareStore::greater_or_equal(int16_t board, int32_t number,
                                 uint8_t* buffer) {
  return read_one(greater_or_equal_, encode_key0(board, number), buffer);
}

bool BareStore::less_or_equal(int16_t board, int32_t number, uint8_t* buffer) {
  return read_one(less_or_equal_, encode_key0(board, number), buffer);
}

bool BareStore::oldest(uint8_t* buffer) {
  begin();
  // The comparison is strict, so records whose date and time are both zero are passed over.
  static const uint8_t kZeroStamp[4] = {0, 0, 0, 0};
  sqlite3_bind_blob(oldest_, 1, kZeroStamp, 4, SQLITE_STATIC);
  const bool found = stepped_row(oldest_);
  if (found) copy_record(oldest_, 1, buffer);
  sqlite3_reset(oldest_);
  return found;
}

// The walk's statement steps on from the row it stands on; only the first
// get-next of a call seeks from `key` (bound as a copy: the walk outlives
// the caller's buffer).
bool BareStore::next_key(Key0& key) {
  begin();
  // During a walk the incoming key is not looked at; the statement's own place decides the next
  // row.
  if (!walking_) {
    sqlite3_bind_blob(next_, 1, key.data(), key.size(), SQLITE_TRANSIENT);
    walking_ = true;
  }
  if (!stepped_row(next_)) {
    // At the end the key keeps its last value, and another call would seek again from it.
    end_walk();
    return false;
  }
  std::memcpy(key.data(), sqlite3_column_blob(next_, 0), key.size());
  return true;
}

bool BareStore::at_position(int64_t position, uint8_t* buffer) {
  begin();
  sqlite3_bind_int64(at_position_, 1, position);
  const bool found = stepped_row(at_position_);
  if (found) copy_record(at_position_, 1, buffer);
  sqlite3_reset(at_position_);
  return found;
}

void BareStore::bind_keys(sqlite3_stmt* statement, const uint8_t* record,
                          int length) {
  int16_t board = 0;
  int32_t number = 0;
  // Board is at offset 4 and number at offset 6, so a record needs at least 10 bytes. Insert and
  // update number their parameters alike, which lets both share this; the caller binds the
  // position as ?1.
  std::memcpy(&board, record + 4, 2);
  std::memcpy(&number, record + 6, 4);
  const Key0 key0 = encode_key0(board, number);
  const std::array<uint8_t, 4> key1 = encode_key1(record);
  sqlite3_bind_blob(statement, 2, record, length, SQLITE_STATIC);
  // The keys are locals that are gone before the caller steps, so SQLite must copy them. The
  // record is bound without a copy and has to stay unchanged until that step.
  sqlite3_bind_blob(statement, 3, key0.data(), key0.size(), SQLITE_TRANSIENT);
  sqlite3_bind_blob(statement, 4, key1.data(), key1.size(), SQLITE_TRANSIENT);
}

bool BareStore::insert(int64_t position, const uint8_t* record, int length) {
  end_walk();
  begin();
  sqlite3_bind_int64(insert_, 1, position);
  bind_keys(insert_, record, length);
  // Any result but DONE returns false, a refused duplicate key included.
  const bool done = sqlite3_step(insert_) == SQLITE_DONE;
  sqlite3_reset(insert_);
  return done;
}

// The contents of `record` on entry are not used: it is filled with the stored record, changed,
// and written back. It must have room for record_length_ bytes.
bool BareStore::find_and_update(int16_t board, int32_t number, uint8_t* record,
                                int length) {
  end_walk();
  begin();
  const Key0 key = encode_key0(board, number);
  sqlite3_bind_blob(exact_, 1, key.data(), key.size(), SQLITE_STATIC);
  if (!stepped_row(exact_)) {
    sqlite3_reset(exact_);
    return false;
  }
  // Position and data are taken before the reset, which ends the row.
  const int64_t position = sqlite3_column_int64(exact_, 0);
  copy_record(exact_, 1, record);
  sqlite3_reset(exact_);
  int16_t replies = 0;
  // The count at offsets 160 and 161 goes up by one, say from 3 to 4, so each call writes a
  // changed record. Board, number and stamp stay as stored, so the recomputed keys equal the old
  // ones.
  std::memcpy(&replies, record + 160, 2);
  ++replies;
  std::memcpy(record + 160, &replies, 2);
  sqlite3_bind_int64(update_, 1, position);
  bind_keys(update_, record, length);
  const bool done = sqlite3_step(update_) == SQLITE_DONE;
  sqlite3_reset(update_);
  return done;
}

// The lookup fetches the position alone, without the record's data, and the delete then goes by
// position. False when the key is absent.
bool BareStore::find_and_delete(int16_t board, int32_t number) {
  end_walk();
  begin();
  const Key0 key = encode_key0(board, number);
  sqlite3_bind_blob(find_position_, 1, key.data(), key.size(), SQLITE_STATIC);
  if (!stepped_row(find_position_)) {
    sqlite3_reset(find_position_);
    return false;
  }
  const int64_t position = sqlite3_column_int64(find_position_, 0);
  sqlite3_reset(find_position_);
  sqlite3_bind_int64(delete_, 1, position);
  const bool done = sqlite3_step(delete_) == SQLITE_DONE;
  sqlite3_reset(delete_);
  return done;
}

}  // namespace quillmere::bench
