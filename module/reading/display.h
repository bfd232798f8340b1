// Showing one message: the header lines in the header colour, the text in
// the text colour, escapes converted where the sub-board allows it.
//
// The message shown is the channel area's `message`, of the current
// sub-board. The display is the one place that raises a user's last_read
// (in the channel's copy of the user record), and it sends the prepared
// output itself: what a caller prints after it (the reading prompt) goes
// out with the next send.
//
// Single-threaded: used only from inside a call from the host, with the
// reader's channel current.
#ifndef QUILLMERE_MODULE_READING_DISPLAY_H_
#define QUILLMERE_MODULE_READING_DISPLAY_H_

#include <cstdint>

namespace quimet {

// Renders the message held in the channel area, raises the user's
// `last_read` for the sub-board, sends the output and then "\r".
// `clear_screen` nonzero puts a form feed before the message.
void display_message(int16_t clear_screen);

// Rewrites the prepared output in place, turning caret-bracket sequences
// into escape sequences as the sub-board's flags allow: "^[[" loses one
// bracket; a caret pair whose first letter after it is m becomes ESC, and
// with screen codes also one whose letter is A, B, C, D, H, s or u. Call
// only when the current sub-board has colour or screen codes.
void convert_escapes();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_READING_DISPLAY_H_
