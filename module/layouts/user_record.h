// The stored layout of QUIMETUS.DAT: each user's board record (quickscan
// list, last message read and access grant per sub-board) and its key.
// Pure layout, shared by the module's user-record routines (module/store/),
// the sysop's tool and the benchmarks.
#ifndef QUILLMERE_MODULE_LAYOUTS_USER_RECORD_H_
#define QUILLMERE_MODULE_LAYOUTS_USER_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "module/host/records.h"
#include "module/layouts/board_table.h"
#include "module/layouts/text_field.h"

namespace quimet {

inline constexpr int kUserIdSize = 30;     // at most 29 characters + NUL
inline constexpr int kQuickscanSize = 21;  // at most 20 numbers + NUL
inline constexpr int kUserRecordSize = 252;

// Values of UserBoardRecord::access_override[f], the user's grant.
inline constexpr int16_t kGrantDefault = 0;
inline constexpr int16_t kGrantNone = 1;
inline constexpr int16_t kGrantReadOnly = 2;
inline constexpr int16_t kGrantReadWrite = 3;

// The record of QUIMETUS.DAT, little-endian, packed (f = 0..20):
//
// OFFSET    SIZE  FIELD
//      0      30  user_id              key 0 (unique, ignoring case)
//     30      21  quickscan            sub-board numbers as bytes, NUL-ended
//     51 + 4f    4  last_read[f]         int32, highest number seen; 0 none
//    135 + 2f    2  access_override[f]   int16, kGrant* above
//    177 + 2f    2  generation_seen[f]   int16, generation the grant holds for
//    219      33  reserved_219         zero in a new record
//
// A new record is all zero apart from user_id. Take no pointer or
// reference to a multi-byte member (packed).
struct __attribute__((packed)) UserBoardRecord {
  char user_id[kUserIdSize];
  char quickscan[kQuickscanSize];
  int32_t last_read[kBoardSlots];
  int16_t access_override[kBoardSlots];
  int16_t generation_seen[kBoardSlots];
  uint8_t reserved_219[33];
};
static_assert(sizeof(UserBoardRecord) == kUserRecordSize);
static_assert(offsetof(UserBoardRecord, quickscan) == 30);
static_assert(offsetof(UserBoardRecord, last_read) == 51);
static_assert(offsetof(UserBoardRecord, access_override) == 135);
static_assert(offsetof(UserBoardRecord, generation_seen) == 177);
static_assert(offsetof(UserBoardRecord, reserved_219) == 219);

// Key 0 of QUIMETUS.DAT: the user id, compared ignoring case, unique.
inline constexpr host::RecordLayout kUserFileLayout = {
    .key_count = 1,
    .keys = {{.segment_count = 1,
              .duplicates = false,
              .segments = {{0, kUserIdSize, host::SegmentType::kTextNoCase}}}},
};

// Key 0 of QUIMETUS.DAT for a user id: the whole 30-byte field, NUL-padded
// (at most 29 characters are kept), so that the engine never reads past a
// shorter text and the key outlives the record it came from.
struct UserKey {
  char bytes[kUserIdSize] = {};
  explicit UserKey(const char* user_id) { set_text_field(bytes, user_id); }
};

}  // namespace quimet

#endif  // QUILLMERE_MODULE_LAYOUTS_USER_RECORD_H_
