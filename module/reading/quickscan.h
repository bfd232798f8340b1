// The quickscan: sweeps over the sub-boards for new messages, the user's
// quickscan list and its editing, and the new-message notice at logon.
//
// A sweep is `mode` 1 (every sub-board the user may enter) or 2 (the
// user's list) with `current_board` as its position, 1 to 21; it shows
// every message above the user's last_read, sub-board after sub-board, and
// ends with message 50 (nothing found) or 51 and the quickscan menu.
//
// The list edit (command M) rebuilds the list in the channel's copy of the
// user record, offering each enterable sub-board at prompt 75; only Y at
// prompt 79 writes it to the file, anything else that ends the edit
// reloads the record.
//
// Single-threaded: used only from inside a call from the host, with the
// user's channel current.
#ifndef QUILLMERE_MODULE_READING_QUICKSCAN_H_
#define QUILLMERE_MODULE_READING_QUICKSCAN_H_

#include <cstdint>

namespace quimet {

// One command at the quickscan prompt (sub-state 73).
void quickscan_command();

// Starts a sweep with `mode` 1 (every sub-board) or 2 (the list).
void start_quickscan(int16_t mode);

// Goes on with the sweep from `current_board`.
void continue_quickscan();

// 1 when `current_board` is in scope and has a message above `last_read`
// (the message is then in the channel area).
int16_t board_has_new(int16_t use_list);

// The routine of the logon slot; returns 0.
int16_t logon_routine();

// 1 when sub-board f is on the user's list and the user may enter it.
int in_quickscan_list(int f);

// Prints the user's list; 1 when at least one line was printed.
int list_quickscan();

// The next step of editing the list.
void offer_next_board();

// The answer to the offer of one sub-board for the list (sub-state 75).
void quickscan_offer_answer();

// The answer to whether to keep the edited list (sub-state 79).
void quickscan_save_answer();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_READING_QUICKSCAN_H_
