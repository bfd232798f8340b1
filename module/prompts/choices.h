// The choices the dialogues share: a sub-board by number (with the
// listing), the complaint for a command letter a prompt does not offer,
// and the right to post, each refusal reported with error_reprompt (its
// message, the same prompt again, the rest of the input line dropped).
//
// Single-threaded: used only from inside the input routine, with the
// user's channel current and the line parsed.
#ifndef QUILLMERE_MODULE_PROMPTS_CHOICES_H_
#define QUILLMERE_MODULE_PROMPTS_CHOICES_H_

#include "module/messages/message_names.h"

namespace quimet {

// Prepares the sub-board listing: a header before the first row, one row
// per existing sub-board (number, topic, message count, Director), then a
// "----" line and the total of the counts, both ending in column 31.
// Returns 1 when a sub-board exists, else 0. When none exists, or keep is
// 0, everything prepared so far is discarded (keep 0 makes it an existence
// test); when none exists message 21 is given with error_reprompt.
int list_boards(int keep);

// Reads a sub-board number from the input: the number, or 0 after a
// complaint (132/133 for a word that does not begin with a digit, 104 for
// a number outside 1..20 or of no existing sub-board, `deny_message` when
// can_enter refuses it).
int read_board_number(Message deny_message);

// read_board_number, then on success makes the number the current
// sub-board and shows `next_prompt`. Returns 1 on success, 0 otherwise.
int select_board(Message next_prompt, Message deny_message);

// The complaint for a command letter a menu does not offer: message 132
// when no further word follows, 133 when more follow.
void unknown_command(char letter);

// True when the next unread word of the input begins with a digit.
bool next_word_is_number();

// 1 when the current user may post in the channel's current_board (ask only
// after can_enter passed for it). A refusal is reported with error_reprompt
// (message 112 or 113) and gives 0.
int can_write();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_PROMPTS_CHOICES_H_
