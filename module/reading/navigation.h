// The reader's side of a sub-board: the read options, the start prompts,
// the reading prompt, stepping, and the message pickers other dialogues use.
//
// Reading keeps its state in the channel's ChannelArea:
//   mode     1 / 2 a quickscan sweep (every sub-board / the list),
//            3 forward from a number, 4 in reverse from a number,
//            5 new messages only; during a search the field searched;
//   cursor   the resume point: 0 means steps follow the message on screen;
//            a jump by number keeps the message read before it here, and
//            during a search it is the search position;
//   message  the message on screen, record_position its place in the file;
//   area_flags reverse_step (one step against the reading direction),
//            searching, return_to_reading (W and M come back to reading).
// Reading never saves the user record; the raised last_read marks reach
// the file at the user record's save points.
//
// Single-threaded: used only from inside a call from the host, with the
// reader's channel current and QUIMETMS.DAT the current record file.
#ifndef QUILLMERE_MODULE_READING_NAVIGATION_H_
#define QUILLMERE_MODULE_READING_NAVIGATION_H_

#include <cstdint>

namespace quimet {

// One command at the read options prompt (sub-state 38): a number shows
// that one message (no form feed) and asks again; F and R ask for a start
// number (prompts 46, 47), N shows the first new message (or message 50),
// S asks for the search field (prompt 42).
void read_options_command();

// Loads the message whose number is typed next on the line; with `how` 3
// or 4 starts a forward or reverse read there (show_nearest). 1 when a
// message was loaded (or shown); 0 after message 128 (no number) or 129
// (no such message), reported with error_reprompt.
int16_t pick_message(int16_t how);

// pick_message with 0, then the right to change it: 1 when the typed
// message exists and the user may change it; 0 after a refusal (121 with
// its number, or pick_message's).
int16_t pick_own_message();

// One step in the reading direction from the cursor (or from the message
// on screen), or the next search step while a search runs.
void step_message();

// Shows the nearest message from the key already set in message_buffer
// (set_message_key), downward when reading_backward(), else upward, within
// the current sub-board, followed by the reading prompt. 1 when a message
// was shown; otherwise end_of_messages(`after_step`) and 0.
int16_t show_nearest(int after_step);

// What happens when no further message was found: a failed P gives
// message 52; a sweep goes on with the next sub-board; otherwise message
// 49 (after a step) or 48 (nothing from the start number) and the
// sub-board menu.
void end_of_messages(int after_step);

// The message in the channel area (display_message with its form feed),
// then the reading prompt.
void show_message_and_reading_prompt();

// P at the reading prompt: one step against the reading direction
// (refused as an unknown command while a search runs).
void step_back_once();

// S at the reading prompt, in a quickscan sweep only: the rest of the
// sub-board is marked read and the sweep goes on with the next one.
void skip_rest_of_board();

// A number typed at the reading prompt: that message, the one read before
// the jump staying the point later steps continue from.
void jump_to_typed_number();

// After a sub-task started from the reading prompt (writing, editing):
// when `return_to_reading` is set, clears it, steps to the next message and
// returns 1; otherwise shows the prompt of the last menu shown and returns 0.
int resume_reading();

// True when the reading goes downwards: a reverse read, or one step back
// (P) in a forward read, but not both.
bool reading_backward();

// The current sub-board's `last_read` becomes its `high_message`.
void mark_all_read();

// True when the current user may change (modify or delete) the message in
// the channel area: privileged, the current sub-board's Director, or its
// author as shown (so the author of an anonymous message may not).
bool may_change_message();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_READING_NAVIGATION_H_
