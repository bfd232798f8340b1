// Showing one message: the header lines in the header colour, the text in
// the text colour, escapes converted where the sub-board allows it.
#ifndef QUILLMERE_MODULE_READING_DISPLAY_H_
#define QUILLMERE_MODULE_READING_DISPLAY_H_

#include <cstdint>

namespace quimet {

// Renders the message held in the channel area, raises the user's
// `last_read` for the sub-board, sends the output and then "\r".
// `clear_screen` nonzero puts a form feed before the message.
void display_message(int16_t clear_screen);

// Rewrites the prepared output in place, turning caret-bracket sequences
// into escape sequences as the sub-board's flags allow.
void convert_escapes();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_READING_DISPLAY_H_
