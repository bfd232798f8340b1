// Copying, moving and deleting messages.
#ifndef QUILLMERE_MODULE_WRITING_TRANSFER_H_
#define QUILLMERE_MODULE_WRITING_TRANSFER_H_

#include <cstdint>

namespace quimet {

// The message to copy into the Director's sub-board (sub-state 97).
void copy_message();

// The sub-board to move the message to (sub-state 99).
void move_message();

// Writes the copy or move note ("%s by %s from S%d") into the message.
void make_transfer_note(const char* verb);

// Deletes the message in the channel area. 1 when deleted, 0 when refused
// (already reported).
int delete_message(int for_move);

// 1 when another channel's user is reading or editing the message at
// `position`.
int message_in_use(int32_t position);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_WRITING_TRANSFER_H_
