// Copying, moving and deleting messages.
//
// A copy and a moved message are posted as new messages of the receiving
// sub-board (post_message, modes copy and move) with a note saying who
// moved or copied them and from where. A deletion is refused for a
// sub-board's description, for a message another user is reading or
// editing, and for a message that has gone since it was picked.
//
// Prompts: 96 copy from which sub-board (the receiving one is kept in
// mode), 97 which message (copy_message), 98 which message to move, 99 to
// which sub-board (move_message), 123 which message to delete.
//
// Single-threaded: used only from inside a call from the host.
#ifndef QUILLMERE_MODULE_WRITING_TRANSFER_H_
#define QUILLMERE_MODULE_WRITING_TRANSFER_H_

#include <cstdint>

namespace quimet {

// The message to copy into the Director's sub-board (sub-state 97): the
// number typed is looked up in the source (current_board); the copy goes
// to the sub-board kept in mode.
void copy_message();

// The sub-board to move the message to (sub-state 99). The message leaves
// its sub-board only when the target can take it; when posting it there
// fails after all, it is put back and the user is told (message 153).
void move_message();

// Writes the copy or move note ("%s by %s from S%d": the verb, the acting
// user's id, current_board) into the message, cut to the 40 characters
// the field holds.
void make_transfer_note(const char* verb);

// Deletes the message in the channel area (the one at record_position).
// 1 when deleted (message 127); 0 when refused (already reported): the
// description (119), in use by another user (124, or 125 when for_move
// is 1), gone meanwhile (129).
int delete_message(int for_move);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_WRITING_TRANSFER_H_
