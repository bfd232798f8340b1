// The stored layout of QUIMETMC.DAT: the one record that describes all 20
// sub-boards (topic, Director, counters, access type, flags), its size and
// its key. Pure layout: the module's table routines (module/store/), the
// sysop's tool and the benchmarks all read the file through it.
#ifndef QUILLMERE_MODULE_LAYOUTS_BOARD_TABLE_H_
#define QUILLMERE_MODULE_LAYOUTS_BOARD_TABLE_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "module/host/records.h"

namespace quimet {

static_assert(std::endian::native == std::endian::little,
              "stored records are little-endian and read in place");

// Sub-board numbers run 1..20; every per-sub-board array has 21 entries
// indexed by the number, entry 0 unused.
inline constexpr int kBoardCount = 20;
inline constexpr int kBoardSlots = kBoardCount + 1;
inline constexpr int kTopicSize = 21;     // at most 20 characters + NUL
inline constexpr int kDirectorSize = 30;  // at most 29 characters + NUL
inline constexpr int kBoardTableSize = 2042;

// Bits of BoardTable::flags[f].
inline constexpr int16_t kRetired = 0x0001;
inline constexpr int16_t kPostingClosed = 0x0002;
inline constexpr int16_t kLocked = 0x0004;
inline constexpr int16_t kAnonymousAllowed = 0x0008;
inline constexpr int16_t kColourCodes = 0x0010;
inline constexpr int16_t kScreenCodes = 0x0020;
inline constexpr int16_t kPostingUnchecked = 0x0040;

// Values of BoardTable::access_type[f].
inline constexpr int16_t kAccessOpen = 1;
inline constexpr int16_t kAccessReadOnly = 2;
inline constexpr int16_t kAccessPrivate = 3;

// The record of QUIMETMC.DAT, little-endian, packed (f = 0..20):
//
// OFFSET     SIZE  FIELD
//      0        1  reserved_0          kept as read; zero in a new file
//      1 + 21f   21  topic[f]            empty: the number holds no sub-board
//    442 + 30f   30  director[f]         user id; empty: no Director
//   1072 + 4f     4  message_count[f]    int32, messages numbered above 0
//   1156 + 16f   16  settings[f][0..3]   int32 x 4, stored only
//   1492 + 4f     4  high_message[f]     int32, highest number handed out
//   1576 + 2f     2  access_type[f]      int16, kAccess* above
//   1618 + 2f     2  generation[f]       int16, +1 per access-type change
//   1660 + 2f     2  flags[f]            int16, bits above
//   1702      340  reserved_1702       kept as read; zero in a new file
//
// Packed members are read and written in place; take no pointer or
// reference to a multi-byte member (copy the value instead).
struct __attribute__((packed)) BoardTable {
  uint8_t reserved_0;
  char topic[kBoardSlots][kTopicSize];
  char director[kBoardSlots][kDirectorSize];
  int32_t message_count[kBoardSlots];
  int32_t settings[kBoardSlots][4];
  int32_t high_message[kBoardSlots];
  int16_t access_type[kBoardSlots];
  int16_t generation[kBoardSlots];
  int16_t flags[kBoardSlots];
  uint8_t reserved_1702[340];
};
static_assert(sizeof(BoardTable) == kBoardTableSize);
static_assert(offsetof(BoardTable, topic) == 1);
static_assert(offsetof(BoardTable, director) == 442);
static_assert(offsetof(BoardTable, message_count) == 1072);
static_assert(offsetof(BoardTable, settings) == 1156);
static_assert(offsetof(BoardTable, high_message) == 1492);
static_assert(offsetof(BoardTable, access_type) == 1576);
static_assert(offsetof(BoardTable, generation) == 1618);
static_assert(offsetof(BoardTable, flags) == 1660);
static_assert(offsetof(BoardTable, reserved_1702) == 1702);

// Key of QUIMETMC.DAT. The module never searches the file by key: it reads,
// positions on and rewrites its first record. Key 0 is the reserved first
// byte, unique, so the file can hold only the one table record.
inline constexpr host::RecordLayout kBoardTableLayout = {
    .key_count = 1,
    .keys = {{.segment_count = 1,
              .duplicates = false,
              .segments = {{0, 1, host::SegmentType::kUnsignedInt}}}},
};

// True for a number that indexes the per-sub-board arrays as a sub-board:
// 1..20. Every array access by a number from outside goes through it.
inline bool board_number_valid(int f) { return f >= 1 && f <= kBoardCount; }

}  // namespace quimet

#endif  // QUILLMERE_MODULE_LAYOUTS_BOARD_TABLE_H_
