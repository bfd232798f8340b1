// The input routine: every line a user inside the module sends is routed,
// word by word, to the handler of the prompt the user is answering (the
// sub-state), with "?" (help) and "x" (back one level) meaning the same at
// every prompt.
//
// The user's sub-state always holds the number of the prompt being
// answered; 149 (in the host's editor) and 150 (a search stepping) are the
// only values that are not prompts. A user enters at sub-state 0 with the
// line that chose the module and needs the key named by option 4.
//
// Single-threaded: called by the host for the current channel, one line at
// a time.
#ifndef QUILLMERE_MODULE_DIALOGUE_DISPATCHER_H_
#define QUILLMERE_MODULE_DIALOGUE_DISPATCHER_H_

#include <cstdint>

namespace quimet {

// The routine of the input slot. Returns 1 to keep the user in the module,
// 0 to let the user leave it: after "x" at the main menu (the user record
// is saved), when the host flags the user as leaving the system (the
// hang-up save runs, nothing is sent) and when the entry key is missing
// (message 5). The prepared output is sent at the end of the line. A line
// typed at any prompt the module shows never stops the host; only a
// sub-state that no code sets does ("Sub-state Error").
int16_t input_routine();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_DIALOGUE_DISPATCHER_H_
