// Creating a sub-board from its description, and the setting keywords a
// description carries.
//
// The dialogue: the sysop chose a free number (it is current_board), then
// types the topic (prompt 92, kept in scratch_text) and the starting
// message number (prompt 94, kept in cursor); the description is then
// composed like a message numbered -1. Nothing of the sub-board exists
// until the description is posted, when create_sub_board fills its table
// entry. Every later edit of the description applies its keywords again.
//
// The thirteen keywords are keyword_texts[1..13], in the order tried:
//   1..3   access type open, read-only, private (the highest found wins)
//   4..9   flags posting_closed, locked, anonymous_allowed, colour_codes,
//          screen_codes, posting_unchecked (0x0002 doubling to 0x0040)
//   10..13 settings[0..3]: the first number written after the keyword
//
// Single-threaded: used only from inside a call from the host, with the
// sysop's (or the Director's) channel current.
#ifndef QUILLMERE_MODULE_WRITING_CREATE_BOARD_H_
#define QUILLMERE_MODULE_WRITING_CREATE_BOARD_H_

#include <cstdint>

namespace quimet {

// The keywords a description is searched for: keyword_texts[1..13].
inline constexpr int kFirstKeyword = 1;
inline constexpr int kLastKeyword = 13;

// The topic typed at prompt 92 (cut to 20 characters), then prompt 94.
void take_topic();

// The starting number typed at prompt 94: 1 or more begins the
// description, anything else is refused with message 95.
void take_starting_number();

// Sets up the entry of `current_board` for a new sub-board: the topic from
// scratch_text, Director "Sysop", no messages, high_message one below the
// starting number in cursor, generation 0, then the keywords.
void create_sub_board();

// Reads the description in the channel area's message and sets the
// sub-board's access type, flags and settings from its keywords; the
// generation rises by one when the access type changes. Uses scratch_text
// for each keyword in turn.
void apply_setting_keywords();

// The number a numeric keyword found at `from` sets: the first run of
// decimal digits at or after `from`, read into a 16-bit value that wraps,
// widened with its sign; 0 when no digit follows before the end of text.
int32_t keyword_number(const char* from);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_WRITING_CREATE_BOARD_H_
