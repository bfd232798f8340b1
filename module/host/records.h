// The host's keyed record engine, as a module uses it.
//
// A record file holds fixed-layout records of up to `record_length` bytes,
// each at a position (a 32-bit number that is never reused) and findable by
// its keys. A key is made of segments of the record; a key value passed to
// these operations is the concatenation of the key's segments in the same
// layout as in the record (for a key over adjacent fields, simply the bytes
// of those fields).
//
// Every operation works on the current record file (the last one opened or
// selected). Each open file has one current record, shared by every
// channel: positioning operations set it, and update and delete act on it.
// A failed positioning leaves no current record; an update or delete with
// no current record fails and changes nothing.
//
// The writes of one call from the host (one input line, one timer run, one
// status event) are committed together when the call returns.
#ifndef QUILLMERE_MODULE_HOST_RECORDS_H_
#define QUILLMERE_MODULE_HOST_RECORDS_H_

#include <cstdint>
#include <span>

namespace host {

// How a key segment's bytes are ordered.
enum class SegmentType : uint8_t {
  kSignedInt,    // little-endian signed integer of 1, 2, 4 or 8 bytes
  kUnsignedInt,  // little-endian unsigned integer of 1, 2, 4 or 8 bytes
  kTextNoCase,   // NUL-terminated text, compared ignoring letter case
};

struct KeySegment {
  uint16_t offset;  // from the start of the record
  uint16_t length;  // bytes
  SegmentType type;
};

inline constexpr int kMaxKeySegments = 4;
inline constexpr int kMaxKeys = 4;

struct KeyDefinition {
  uint8_t segment_count;
  bool duplicates;  // several records may share a value; ordered by position
  KeySegment segments[kMaxKeySegments];
};

// The keys of a file, key 0 first. Stored in the file when it is created; a
// later open with other definitions is refused (fatal_error naming the file).
struct RecordLayout {
  uint8_t key_count;
  KeyDefinition keys[kMaxKeys];
};

// Operation codes.
inline constexpr int kGetEqual = 5;
inline constexpr int kGetGreater = 8;
inline constexpr int kGetGreaterOrEqual = 9;
inline constexpr int kGetLessOrEqual = 11;
inline constexpr int kGetFirst = 12;
inline constexpr int kQueryEqual = 55;
inline constexpr int kQueryNext = 56;
inline constexpr int kQueryGreaterOrEqual = 59;

// Handle of an open record file; 0 is never a valid handle.
using RecordFile = int;

// Opens (creating when missing) the record file `name` of the installation
// and makes it current. A file that cannot be opened, or whose stored key
// definitions differ from `layout`, stops the host with fatal_error.
RecordFile open_record_file(const char* name, int record_length,
                            const RecordLayout& layout);
void select_record_file(RecordFile file);
// Commits what the file holds and closes it.
void close_record_file(RecordFile file);

// Positions on a record of key `key_number` by `code` (5, 8, 9, 11 or 12;
// `key` is ignored for 12) and, when `buffer` is not null, copies the record
// into it (record_length bytes: the stored bytes, zeros after them). Returns
// 1 when a record was found (it is then the current record), 0 otherwise
// (no current record).
int get_record(void* buffer, const void* key, int key_number, int code);
// The same, before an update_record of the record found.
int get_record_for_update(void* buffer, const void* key, int key_number,
                          int code);

// Key-only positioning: code 55 (equal) or 59 (greater or equal) on key
// `key_number`, reading no record. 1 when found (it becomes current).
int query_key(const void* key, int key_number, int code);
// Code 56: the next record in the key of the last positioning. Works after
// the current record was deleted: it continues from the deleted record's
// key. 1 when found.
int query_next(int code);

// Positions on the record at `position` and establishes position in key
// `key_number` (so query_next continues from it). Copies the record into
// `buffer` when not null. 1 when a record is at that position.
int get_record_at(void* buffer, int32_t position, int key_number);

// The position of the current record; 0 when there is none.
int32_t current_position();

// Inserts a new record of record_length bytes, or of `length` bytes (at
// most record_length). 1 when stored; 0 when refused (a duplicate value of
// a key that allows none) or not stored. The new record becomes current.
int insert_record(const void* buffer);
int insert_record_sized(const void* buffer, int length);

// Rewrites the current record with record_length bytes, or `length` bytes.
// 1 when stored; 0 when there is no current record or the change would
// duplicate a unique key (nothing changes then).
int update_record(const void* buffer);
int update_record_sized(const void* buffer, int length);

// Deletes the current record. 1 when deleted; 0 when there is none.
int delete_record();

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_RECORDS_H_
