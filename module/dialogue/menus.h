// The menus whose commands reach into several dialogues: the main menu,
// the sub-board menu and the reading prompt. (The choices other dialogues
// share, a sub-board by number and the unknown-command complaint, are in
// module/prompts/choices.h.)
//
// Every refusal goes through error_reprompt: its message, the same prompt
// again, and the rest of the input line dropped.
//
// Single-threaded: used only from inside the input routine, with the
// user's channel current and the line parsed.
#ifndef QUILLMERE_MODULE_DIALOGUE_MENUS_H_
#define QUILLMERE_MODULE_DIALOGUE_MENUS_H_

namespace quimet {

// One command at the main menu (sub-state 18): O (sysop options, for
// privileged users only), Q (quickscan, with the key of option 6, else
// message 7), S (choose a sub-board: prompt 22, or message 21 when none
// exists); any other letter is an unknown command.
void main_menu_command();

// One command at the sub-board menu (sub-state 27): D, M and R show the
// prompts to delete, modify and read; O the Director options (privileged
// users and the sub-board's Director only); S another sub-board; W a new
// message when can_write allows it. Any other letter is an unknown command.
void board_menu_command();

// One command at the reading prompt (sub-state 70): a number jumps to that
// message; N, P, R, S (quickscan only), D and M (with the right to change
// the message), W (with the right to write); other letters are refused as
// unknown commands.
void reading_command();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_DIALOGUE_MENUS_H_
