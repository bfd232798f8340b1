// The input routine: every line a user inside the module sends is routed,
// word by word, to the handler of the prompt the user is answering (the
// sub-state), with "?" (help) and "x" (back one level) meaning the same at
// every prompt.
#ifndef QUILLMERE_MODULE_DIALOGUE_DISPATCHER_H_
#define QUILLMERE_MODULE_DIALOGUE_DISPATCHER_H_

#include <cstdint>

namespace quimet {

// The routine of the input slot. Returns 1 to keep the user in the module,
// 0 to let the user leave it.
int16_t input_routine();

// After a sub-task started from the reading prompt (writing, editing):
// when `return_to_reading` is set, clears it, steps to the next message and
// returns 1; otherwise shows the prompt of the last menu shown and returns 0.
int resume_reading();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_DIALOGUE_DISPATCHER_H_
