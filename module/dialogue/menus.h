// The main menu, the sub-board menu and the choice of a sub-board, with
// the routines other dialogues reuse: the sub-board listing, reading a
// sub-board number with the access rule, and the complaint for an unknown
// command letter.
#ifndef QUILLMERE_MODULE_DIALOGUE_MENUS_H_
#define QUILLMERE_MODULE_DIALOGUE_MENUS_H_

namespace quimet {

// One command at the main menu (sub-state 18).
void main_menu_command();

// One command at the sub-board menu (sub-state 27).
void board_menu_command();

// Prepares the sub-board listing. Returns 1 when a sub-board exists, else
// 0. When none exists, or keep is 0, everything prepared so far is
// discarded; when none exists message 21 is given with error_reprompt.
int list_boards(int keep);

// Reads a sub-board number from the input: the number, or 0 after a
// complaint (132/133 for a letter, 104 for no such sub-board,
// `deny_message` when the user may not enter it).
int read_board_number(int deny_message);

// read_board_number, then on success makes the number the current
// sub-board and shows `next_prompt`. Returns 1 on success, 0 otherwise.
int select_board(int next_prompt, int deny_message);

// The complaint for a command letter a menu does not offer: message 132
// when no further word follows, 133 when more follow.
void unknown_command(char letter);

// True when the next unread word of the input begins with a digit.
bool next_word_is_number();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_DIALOGUE_MENUS_H_
