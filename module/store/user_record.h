// Each user's board record in QUIMETUS.DAT (quickscan list, last message
// read and access grant per sub-board), the routines that load, save and
// delete it, and the two access rules of the system, can_enter and
// can_write.
//
// The record a user works with is the copy in the channel's ChannelArea
// (user_record); it is loaded at logon and on entry and written back at the
// save points. Every routine here that uses QUIMETUS.DAT makes QUIMETMS.DAT
// current again afterwards, except delete_account_routine.
//
// Single-threaded: used only from inside a call from the host, with the
// user's channel current (the account routine runs with none).
#ifndef QUILLMERE_MODULE_STORE_USER_RECORD_H_
#define QUILLMERE_MODULE_STORE_USER_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/host/records.h"
#include "module/store/board_table.h"
#include "module/store/text_field.h"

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

// The name the module prints for a grant value: "default", "none",
// "read-only", "read/write"; "unknown" for a value no grant has.
// Key 0 of QUIMETUS.DAT for a user id: the whole 30-byte field, NUL-padded
// (at most 29 characters are kept), so that the engine never reads past a
// shorter text and the key outlives the record it came from.
struct UserKey {
  char bytes[kUserIdSize] = {};
  explicit UserKey(const char* user_id) { set_text_field(bytes, user_id); }
};

const char* access_name(int grant);

// Loads the current account's record into the channel's user_record; when
// the file has none, a new one (all zero, the account's user id) is made
// and inserted.
void load_user_record();

// Rewrites the record whose user id is in the channel's user_record
// (whoever that is) from user_record.
void save_user_record();

// Hang-up slot: saves the user record when the user was inside the module.
void hangup_routine();

// Account-deletion slot: deletes the record of `user_id` when there is
// one. Leaves QUIMETUS.DAT current. The user's messages stay.
void delete_account_routine(const char* user_id);

// A grant is valid only for the sub-board generation it was made in: when
// the user record's generation_seen[f] differs from the table's, the
// table's value is taken and the grant falls back to "default". In memory
// only. Does nothing for a number outside 1..20.
void sync_generation(int f);

// Nonzero when the current user is privileged (host user flag 0x40).
bool is_privileged();

// Nonzero when the current account is the Director of sub-board f (its id
// equals director[f]; an empty director names nobody).
bool is_director(int f);

// 1 when the current user may enter, read and scan sub-board f, else 0.
// Prints nothing: the caller chooses the message.
int can_enter(int f);

// 1 when the current user may post in the channel's current_board (ask only
// after can_enter passed for it). A refusal is reported with error_reprompt
// (message 112 or 113) and gives 0.
int can_write();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_STORE_USER_RECORD_H_
