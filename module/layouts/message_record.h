// The stored layout of QUIMETMS.DAT: the MessageRecord header (251 bytes,
// then a NUL-terminated text) and the file's two keys. Pure layout, shared
// by the module's message routines (module/store/), the sysop's tool and
// the benchmarks.
#ifndef QUILLMERE_MODULE_LAYOUTS_MESSAGE_RECORD_H_
#define QUILLMERE_MODULE_LAYOUTS_MESSAGE_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "module/host/records.h"

namespace quimet {

inline constexpr int kMessageHeaderSize = 251;
inline constexpr int kNameSize = 30;     // to, from, real_author
inline constexpr int kSubjectSize = 41;  // subject, note

// Bit of MessageRecord::message_flags.
inline constexpr int16_t kAnonymous = 0x0001;

// The header of a record of QUIMETMS.DAT, little-endian, packed; the text
// follows it at offset 251 (see text()):
//
// OFFSET  SIZE  FIELD
//      0     2  created_date   DOS date the number was handed out; key 1
//      2     2  created_time   DOS time of it; 0/0 for a description
//      4     2  board          int16, sub-board 1..20; key 0
//      6     4  number         int32, 0 = the description; key 0
//     10     4  reply_to       int32, number answered; 0 none
//     14     2  date           DOS date of the last write
//     16     2  time           DOS time of the last write
//     18    30  to             addressee
//     48    30  from           author as shown, or "Anonymous"
//     78    41  subject
//    119    41  note           "Moved/Copied by <id> from S<n>", or empty
//    160     2  reply_count    int16
//    162    30  real_author    the writer's user id
//    192    57  reserved_192   zero in messages the module writes
//    249     2  message_flags  int16, kAnonymous
//    251   ...  text           NUL-terminated, at most max_text characters
//
// A record occupies 252 + the length of its text in the file; a buffer for
// one holds max_text + 252 bytes. Take no pointer or reference to a
// multi-byte member (packed).
struct __attribute__((packed)) MessageRecord {
  uint16_t created_date;
  uint16_t created_time;
  int16_t board;
  int32_t number;
  int32_t reply_to;
  uint16_t date;
  uint16_t time;
  char to[kNameSize];
  char from[kNameSize];
  char subject[kSubjectSize];
  char note[kSubjectSize];
  int16_t reply_count;
  char real_author[kNameSize];
  uint8_t reserved_192[57];
  int16_t message_flags;

  // The text right after the header, inside the same buffer.
  char* text() { return reinterpret_cast<char*>(this) + kMessageHeaderSize; }
  const char* text() const {
    return reinterpret_cast<const char*>(this) + kMessageHeaderSize;
  }
};
static_assert(sizeof(MessageRecord) == kMessageHeaderSize);
static_assert(offsetof(MessageRecord, created_time) == 2);
static_assert(offsetof(MessageRecord, board) == 4);
static_assert(offsetof(MessageRecord, number) == 6);
static_assert(offsetof(MessageRecord, reply_to) == 10);
static_assert(offsetof(MessageRecord, date) == 14);
static_assert(offsetof(MessageRecord, time) == 16);
static_assert(offsetof(MessageRecord, to) == 18);
static_assert(offsetof(MessageRecord, from) == 48);
static_assert(offsetof(MessageRecord, subject) == 78);
static_assert(offsetof(MessageRecord, note) == 119);
static_assert(offsetof(MessageRecord, reply_count) == 160);
static_assert(offsetof(MessageRecord, real_author) == 162);
static_assert(offsetof(MessageRecord, reserved_192) == 192);
static_assert(offsetof(MessageRecord, message_flags) == 249);

// Key 0 is bytes 4..9 (board, number); key 1 bytes 0..3 (the creation
// stamp).
inline constexpr int kMessageKey0Offset = 4;
inline constexpr int kMessageKey0Size = 6;

// Keys of QUIMETMS.DAT. Key 0: sub-board, then number, ascending, unique.
// Key 1: creation date, then time, unsigned, duplicates allowed, so every
// description (0, 0) sorts before the oldest ordinary message.
inline constexpr host::RecordLayout kMessageFileLayout = {
    .key_count = 2,
    .keys = {{.segment_count = 2,
              .duplicates = false,
              .segments = {{4, 2, host::SegmentType::kSignedInt},
                           {6, 4, host::SegmentType::kSignedInt}}},
             {.segment_count = 2,
              .duplicates = true,
              .segments = {{0, 2, host::SegmentType::kUnsignedInt},
                           {2, 2, host::SegmentType::kUnsignedInt}}}},
};

}  // namespace quimet

#endif  // QUILLMERE_MODULE_LAYOUTS_MESSAGE_RECORD_H_
