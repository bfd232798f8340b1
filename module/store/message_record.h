// The messages of all sub-boards: the MessageRecord of QUIMETMS.DAT (a
// 251-byte header and a NUL-terminated text), the keys of the file, and the
// lookups the reading, writing and upkeep routines build on.
//
// Message number 0 of a sub-board is its description. Lookups go through
// the module-wide message_buffer; take_message copies a found message into
// the channel's ChannelArea. QUIMETMS.DAT must be the current record file
// when these run (the module's default current file).
//
// Single-threaded: used only from inside a call from the host.
#ifndef QUILLMERE_MODULE_STORE_MESSAGE_RECORD_H_
#define QUILLMERE_MODULE_STORE_MESSAGE_RECORD_H_

#include <cstdint>

#include "module/host/records.h"
#include "module/layouts/message_record.h"

namespace quimet {

// The record length QUIMETMS.DAT is opened with, and the size of every
// buffer holding one message: max_text + 252.
int message_record_length();

// Key 0 of `message` as the record engine takes it: bytes 4..9 copied
// into `key`.
void copy_message_key(const MessageRecord& message,
                      uint8_t (&key)[kMessageKey0Size]);

// Sets board of message_buffer to the channel's current_board and number
// to n.
void set_message_key(int32_t n);

// Reads message n of the current sub-board into message_buffer. 1 when it
// exists, 0 when not (message_buffer then holds the key only).
int find_message(int32_t n);

// After a lookup into message_buffer: when `found` is nonzero and the
// record belongs to the current sub-board, remembers its position in the
// channel's record_position, copies it into the channel's message (the
// header and the text through its NUL; the bytes after the NUL are left as
// they were) and returns 1; otherwise changes nothing and returns 0. A lookup
// that runs off the current sub-board into a neighbour therefore finds nothing.
int take_message(int found);

// The first message of the current sub-board numbered above the user's
// last_read for it (a last_read above the sub-board's high_message is set
// back to 0 first). 1 and the message taken (take_message), or 0.
int find_first_new();

// Start-up: every live sub-board whose message 0 is missing gets a
// placeholder description holding the text of message 151.
void ensure_descriptions();

// Ends every text field of `message` inside its field and the text inside
// max_text characters, so that a damaged record cannot make a text run on.
void seal_message(MessageRecord& message);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_STORE_MESSAGE_RECORD_H_
