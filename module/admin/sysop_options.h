// The sysop's options: create and retire sub-boards, appoint Directors.
//
// Reached only by privileged users, from the main menu ('O'). Retiring only
// marks a sub-board (its messages go with the next daily purge); its number
// cannot be created again before that purge. The retirement confirmation
// (prompt 87) and the new Director (prompts 102 and 103) are answered by the
// input routine itself.
//
// Single-threaded: used only from inside the input routine, with the
// user's channel current.
#ifndef QUILLMERE_MODULE_ADMIN_SYSOP_OPTIONS_H_
#define QUILLMERE_MODULE_ADMIN_SYSOP_OPTIONS_H_

namespace quimet {

// One command at the sysop options prompt (sub-state 84): A (a new
// Director: prompt 102), C (create: prompt 85) or D (retire: prompt 86); A
// and D first make sure a sub-board exists (message 21 when none does).
// Any other letter is an unknown command.
void sysop_options_command();

// The sub-board number of a creation (sub-state 85) or a retirement (86).
// A word that is no number is an unknown command, a number outside 1..20
// gives message 89. Creation refuses a live sub-board (90) and a retired
// one not yet purged (91), else makes the number current and asks for the
// topic (prompt 92); retirement refuses a number holding no sub-board (104),
// else makes it current and asks for confirmation (prompt 87). Each refusal
// shows the same prompt again.
void sysop_board_number();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_ADMIN_SYSOP_OPTIONS_H_
