// The ChannelArea: what the module remembers about a user between two input
// lines, laid over the module area the host keeps for every channel (where
// the user is, the user's board record, the message being read or written
// and a word of flags).
//
// The host zero-fills the area whenever the user enters the module (and at
// logon); the module relies on that and never clears it itself. The module
// keeps no pointer to an area between calls: area() and area_of() reach it
// afresh each time.
//
// Single-threaded: used only from inside a call from the host.
#ifndef QUILLMERE_MODULE_STORE_CHANNEL_AREA_H_
#define QUILLMERE_MODULE_STORE_CHANNEL_AREA_H_

#include <cstddef>
#include <cstdint>

#include "module/store/message_record.h"
#include "module/store/user_record.h"

namespace quimet {

inline constexpr int kScratchTextSize = 41;  // at most 40 characters + NUL

// Values of ChannelArea::mode while reading (during a search it holds the
// field searched instead).
inline constexpr int16_t kQuickscanAll = 1;   // sweep every sub-board
inline constexpr int16_t kQuickscanList = 2;  // sweep the quickscan list
inline constexpr int16_t kForwardFrom = 3;    // forward from a number
inline constexpr int16_t kReverseFrom = 4;    // in reverse from a number
inline constexpr int16_t kNewOnly = 5;        // new messages only

// Bits of ChannelArea::area_flags.
inline constexpr int16_t kLeaving = 0x0001;          // 'x' at the main menu
inline constexpr int16_t kEditing = 0x0002;          // rewriting a message
inline constexpr int16_t kReverseStep = 0x0004;      // one step backwards
inline constexpr int16_t kScanFoundNone = 0x0010;    // sweep found nothing yet
inline constexpr int16_t kSearching = 0x0020;        // a search runs
inline constexpr int16_t kReturnToReading = 0x0040;  // resume after a sub-task
inline constexpr int16_t kFullMenuShown = 0x0080;  // last menu was the full one

// The area, packed, integers in the machine's (little-endian) order:
//
// OFFSET  SIZE  FIELD
//      0     2  menu             short prompt of the menu last rendered
//      2     2  noted_menu       menu noted while the menu-return marker is set
//      4     2  current_board    the sub-board the user works in
//      6     2  mode             parameter of the multi-step operation
//      8     4  cursor           current message number while reading
//     12    41  scratch_text     text typed at a text prompt
//     53   252  user_record      the user's UserBoardRecord
//    305     2  input_limit      longest text accepted at the prompt shown
//    307     1  default_reply    hidden default answer of that prompt; 0 none
//    308     4  record_position  file position of `message`
//    312     2  area_flags       k* bits above
//    314   251  message          header of the message at hand
//    565   max_text + 1  (message text)
//
// The fields add up to exactly max_text + 566 bytes, the size declared to
// the host (kChannelAreaFixedSize + max_text + 1); natural alignment would
// add padding, hence the packed layout. Take no pointer or reference to a
// multi-byte member.
struct __attribute__((packed)) ChannelArea {
  int16_t menu;
  int16_t noted_menu;
  int16_t current_board;
  int16_t mode;
  int32_t cursor;
  char scratch_text[kScratchTextSize];
  UserBoardRecord user_record;
  int16_t input_limit;
  char default_reply;
  int32_t record_position;
  int16_t area_flags;
  MessageRecord message;  // its text follows, max_text + 1 bytes
};
inline constexpr int kChannelAreaFixedSize = 565;
static_assert(sizeof(ChannelArea) == kChannelAreaFixedSize);
static_assert(offsetof(ChannelArea, noted_menu) == 2);
static_assert(offsetof(ChannelArea, current_board) == 4);
static_assert(offsetof(ChannelArea, mode) == 6);
static_assert(offsetof(ChannelArea, cursor) == 8);
static_assert(offsetof(ChannelArea, scratch_text) == 12);
static_assert(offsetof(ChannelArea, user_record) == 53);
static_assert(offsetof(ChannelArea, input_limit) == 305);
static_assert(offsetof(ChannelArea, default_reply) == 307);
static_assert(offsetof(ChannelArea, record_position) == 308);
static_assert(offsetof(ChannelArea, area_flags) == 312);
static_assert(offsetof(ChannelArea, message) == 314);

// The size of each channel's area: max_text + 566.
int channel_area_size();

// The current channel's area. Only while a channel is current.
ChannelArea& area();

// Another channel's area, or null for a number that is no channel.
ChannelArea* area_of(int channel);

// Whether a user with this id is online and inside the module; when so,
// `other_area` is that user's channel area and the result is 1.
int find_online_user(const char* user_id);

// The channel area of the user found by the last find_online_user.
extern ChannelArea* other_area;

// 1 when another channel's user inside the module is at the reading
// prompt (69, 70) or in the editor (149) with the message at `position`.
// With no channel current (current_channel -1) every channel is examined.
int message_in_use(int32_t position);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_STORE_CHANNEL_AREA_H_
