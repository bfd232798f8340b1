// The module-wide state set up at start-up: the version, the module number,
// the open files, the options read from QUIMET.MCV, the longest message
// text and the two module-wide buffers. One instance for the whole host,
// shared by every channel; it lives from _INIT__QMT to shutdown_routine.
//
// Single-threaded: the host calls the module one routine at a time.
// reset_module_state() returns everything to its state before start-up;
// _INIT__QMT runs it first, so a host that starts the module again (as the
// test harness does for every test) never sees state of an earlier run.
#ifndef QUILLMERE_MODULE_FRAME_MODULE_STATE_H_
#define QUILLMERE_MODULE_FRAME_MODULE_STATE_H_

#include <cstdint>

#include "module/host/frame.h"
#include "module/host/records.h"
#include "module/layouts/file_names.h"
#include "module/messages/catalogue.h"

namespace quimet {

struct BoardTable;
struct MessageRecord;

inline constexpr char version_text[] = "4.10";

// The number register_module gave the module.
extern int16_t module_number;

// QUIMET.MCV, the module's messages and options.
extern host::MessageFile message_file;

// The three record files: QUIMETMS.DAT (messages), QUIMETUS.DAT (user
// records) and QUIMETMC.DAT (the sub-board table).
extern host::RecordFile messages_file;
extern host::RecordFile users_file;
extern host::RecordFile table_file;

// Option 9 (1..32767): the cap on stored messages.
extern int16_t max_total_messages;
// Options 10 and 11 (0..15): colours of the message display.
extern int16_t header_colour;
extern int16_t text_colour;

// String options 134..147: entry i holds option 134 + i. Entries 1 to 13
// are the setting keywords of a sub-board description; entry 0 is read and
// not used.
extern const char* keyword_texts[kKeywordTextCount];

// The longest message text: the host's message size minus 251.
extern int max_text;

// The in-memory sub-board table (2042 bytes).
extern BoardTable* board_table;

// One message record of max_text + 252 bytes for the lookups; meaningful
// only inside the routine that filled it.
extern MessageRecord* message_buffer;

// Returns every datum above, and the rotating scratch buffer of the output
// helpers, to its state before start-up.
void reset_module_state();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_FRAME_MODULE_STATE_H_
