// The sysop's options: create and retire sub-boards, appoint Directors.
#ifndef QUILLMERE_MODULE_ADMIN_SYSOP_OPTIONS_H_
#define QUILLMERE_MODULE_ADMIN_SYSOP_OPTIONS_H_

namespace quimet {

// One command at the sysop options prompt (sub-state 84).
void sysop_options_command();

// The sub-board number of a creation (sub-state 85) or a retirement (86).
void sysop_board_number();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_ADMIN_SYSOP_OPTIONS_H_
