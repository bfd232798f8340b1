// Creating a sub-board from its description, and the setting keywords a
// description carries.
#ifndef QUILLMERE_MODULE_WRITING_CREATE_BOARD_H_
#define QUILLMERE_MODULE_WRITING_CREATE_BOARD_H_

namespace quimet {

// The topic typed at prompt 92.
void take_topic();

// The starting number typed at prompt 94.
void take_starting_number();

// Sets up the entry of `current_board` for a new sub-board.
void create_sub_board();

// Reads the description in the channel area's message and sets the
// sub-board's access type, flags and settings from its keywords.
void apply_setting_keywords();

// The first position in `text` where the keyword held in `scratch_text`
// begins, or null.
const char* find_keyword(const char* text);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_WRITING_CREATE_BOARD_H_
