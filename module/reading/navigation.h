// The reader's side of a sub-board: the read options, the start prompts,
// the reading prompt, stepping, and the message pickers other dialogues use.
#ifndef QUILLMERE_MODULE_READING_NAVIGATION_H_
#define QUILLMERE_MODULE_READING_NAVIGATION_H_

#include <cstdint>

namespace quimet {

// One command at the read options prompt (sub-state 38).
void read_options_command();

// One command at the reading prompt (sub-state 70).
void reading_command();

// Loads the message whose number is typed; with `how` 3 or 4 starts a
// forward or reverse read there. 1 when a message was loaded (or shown).
int16_t pick_message(int16_t how);

// Loads the typed message when it exists and the user may change it.
int16_t pick_own_message();

// One step in the reading direction (or the next search step).
void step_message();

// Shows the nearest message from the key already set, in the reading
// direction. 1 when a message was shown.
int16_t show_nearest(int after_step);

// What happens when no further message was found.
void end_of_messages(int after_step);

// True when the reading goes downwards.
bool reading_backward();

// The current sub-board's `last_read` becomes its `high_message`.
void mark_all_read();

// True when the current user may change (modify or delete) the message in
// the channel area.
bool may_change_message();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_READING_NAVIGATION_H_
