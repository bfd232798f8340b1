// The sub-board table: the one record of QUIMETMC.DAT that describes all 20
// sub-boards (topic, Director, counters, access type, flags), kept in one
// module-wide buffer from start-up to shutdown and shared by every channel.
//
// Nothing else says which sub-boards exist: a number holds a sub-board
// exactly when board_exists() is true for it. Changes made in memory take
// effect for every channel at once and reach the file at the next
// save_board_table().
//
// Single-threaded: used only from inside a call from the host.
#ifndef QUILLMERE_MODULE_STORE_BOARD_TABLE_H_
#define QUILLMERE_MODULE_STORE_BOARD_TABLE_H_

#include "module/frame/module_state.h"
#include "module/host/records.h"
#include "module/layouts/board_table.h"

namespace quimet {

// The in-memory table (module_state's board_table). Valid after start-up.
inline BoardTable& table() { return *board_table; }

// Start-up, with QUIMETMC.DAT current: reads the first record into the
// table; when the file holds none, zero-fills the table and inserts it (a
// new installation: no sub-board exists). Text fields are cut to their
// size so that a damaged file cannot make a topic or Director run on.
void load_board_table();

// Writes the in-memory table over the first record of QUIMETMC.DAT, then
// makes QUIMETMS.DAT current again. Each sub-board that exists in what was
// written but did not in what was last stored, and each that was retired
// since, gets one line in the host's log (log_event) naming it, its topic
// and the current account: "sub-board 3 created: Games by Sysop",
// "sub-board 3 retired: Games by Simon". Changes still only in memory are
// not reported.
void save_board_table();

// The Director every new sub-board gets.
inline constexpr char kDefaultDirector[] = "Sysop";

// An account is gone: every sub-board whose Director it was falls back to
// kDefaultDirector when that account exists (and is not the one gone), and
// to no Director otherwise, so that nobody who signs up later under the
// freed id inherits the rights. Saves the table when anything changed.
void release_directorships(const char* user_id);

// 1 exactly when f is 1..20, sub-board f is not retired and its topic is
// not empty; 0 otherwise. The one existence test of a sub-board.
int board_exists(int f);

// The topic of sub-board f, or the empty text for a number outside 1..20.
const char* board_topic(int f);

// "S%d/%s" with the channel's current_board and its topic (S3/Games), at
// most 24 characters. The text lives in a module-wide buffer that the next
// call overwrites.
const char* board_label();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_STORE_BOARD_TABLE_H_
