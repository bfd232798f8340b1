// The search: one message examined per status event, so that a long search
// never holds other users back.
#ifndef QUILLMERE_MODULE_READING_SEARCH_H_
#define QUILLMERE_MODULE_READING_SEARCH_H_

namespace quimet {

// The status event code the search posts to its own channel.
inline constexpr int kSearchStatusCode = 240;

// One answer at the search field prompt (sub-state 42).
void choose_search_field();

// Starts (or continues) the search from the search position.
void start_search();

// The routine of the status slot.
void status_routine();

// Examines one message.
void search_step();

// Ends the search and shows the read options prompt.
void end_search();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_READING_SEARCH_H_
