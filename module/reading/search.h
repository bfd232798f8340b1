// The search: one message examined per status event, so that a long search
// never holds other users back.
//
// While a step is pending the user's sub-state is 150 (not a prompt) and
// the channel has one status event 240 queued; the field searched is in
// `mode` (0 to, 1 from, 2 subject, 3 text), the search position (the last
// number examined) in `cursor` and the text in `scratch_text`. Any input
// while at 150 ends the search (end_search); an event that finds the
// sub-state changed goes to the host's default handling.
//
// Single-threaded: used only from inside a call from the host, with the
// searcher's channel current.
#ifndef QUILLMERE_MODULE_READING_SEARCH_H_
#define QUILLMERE_MODULE_READING_SEARCH_H_

namespace quimet {

// The status event code the search posts to its own channel.
inline constexpr int kSearchStatusCode = 240;

// One answer at the search field prompt (sub-state 42): 1 to 4 chooses
// the field, clears the search position and asks for the text (prompt
// 40); anything else gives message 43 and the same prompt.
void choose_search_field();

// Starts (or continues) the search from the search position: sub-state
// 150, message 44 and "\rSearching...", and the first step posted.
void start_search();

// The routine of the status slot: event 240 at sub-state 150 is a search
// step; every other event goes to the host's default_status.
void status_routine();

// Examines the next message above the search position: a match is shown
// with the reading prompt; a miss prints ".\b" and posts the next step;
// the end of the sub-board gives message 45 and end_search. Sends the
// output.
void search_step();

// Ends the search (clears `searching`) and shows the read options prompt.
void end_search();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_READING_SEARCH_H_
