// Host operations for a module's frame: registration, the message file and
// its options, memory, the per-channel module area, the console, timers and
// status events.
//
// Single-threaded: the host calls a module one routine at a time on one
// thread, and these operations may only be called from inside such a call
// (or from the module's _INIT__ entry).
#ifndef QUILLMERE_MODULE_HOST_FRAME_H_
#define QUILLMERE_MODULE_HOST_FRAME_H_

#include <cstddef>
#include <cstdint>

#include "module/host/catalogue.h"
#include "module/host/module_record.h"

namespace host {

// ---- Registration --------------------------------------------------------

// Adds the record to the host's module table and returns its module number
// (1, 2, ...). The record must outlive the host's run.
int16_t register_module(ModuleRecord* record);

// The module record registered under `module_number`, or null.
ModuleRecord* module_table(int module_number);

// The title held in the module definition file `mdf_name` of the
// installation (for example "QUIMET.MDF"), at most 24 characters. The text
// stays valid until the host stops. A missing or unreadable file stops the
// host with fatal_error.
const char* module_title(const char* mdf_name);

// ---- Message file --------------------------------------------------------

// Handle of an open message file; 0 is never a valid handle.
using MessageFile = int;

// Opens and checks the installation's message file `name` against what the
// module declares (catalogue.h) and makes it current. A file that cannot be
// read, or that fails the check, stops the host with fatal_error naming the
// file, the line and the fault.
MessageFile open_message_file(const char* name,
                              const MessageCatalogue& declared);
void select_message_file(MessageFile file);
void close_message_file(MessageFile file);

// The text of message n of the current message file; the empty text for a
// number the file does not hold. Valid until the file is closed.
const char* message_text(int n);

// The value of numeric option n of the current message file. The host
// guarantees minimum <= value <= maximum: a value outside the range stops
// the host with a clear error at the call.
long numeric_option(int n, long minimum, long maximum);

// The text of text option n (or the key name of key option n) of the
// current message file. Valid until the file is closed.
const char* string_option(int n);

// Nonzero when the current user holds the key that key option n of the
// current message file names (an empty name is held by everybody; sysops
// hold every key).
int has_option_key(int n);

// The host's message size: the longest message text plus 251.
int message_size();

// ---- Memory and the module area ------------------------------------------

// `bytes` of zero-filled memory owned by the host, valid until the host
// stops (or, on the test harness, until the harness is destroyed). Never
// returns null: running out of memory stops the host.
void* allocate(std::size_t bytes);

// Declares the size of the area every channel keeps for this module.
void declare_module_area(std::size_t bytes);

// The current channel's module area, or another channel's. The area is
// zero-filled when the channel's user enters the module (and at logon);
// otherwise it keeps its contents between calls. Null for a channel number
// that does not exist.
void* module_area();
void* module_area_of(int channel);

// ---- Console and fatal stop ----------------------------------------------

// Shows two lines on the host console (and in its log).
void console_notice(const char* line1, const char* line2);

// Writes one line to the host's log only (not the console): a change a user
// made that the sysop keeps a record of. Control characters show as '?'.
void log_event(const char* line);

// Stops the host: the message goes to the console and the log, the current
// call's uncommitted record changes are rolled back, every record file is
// closed cleanly and the process exits non-zero. Does not return.
[[noreturn]] void fatal_error(const char* message);

// ---- Timers and status events --------------------------------------------

// Calls `routine` once, `seconds` from now, with no channel current
// (current_channel() is -1). One-shot: a routine that wants to run again
// schedules itself again.
void schedule_routine(int seconds, PlainRoutine routine);

// The code of the status event being delivered to the status routine.
int status_code();

// The host's own handling of the status event being delivered.
void default_status();

// Queues status event `code` for `channel`. The host later calls the status
// routine of the module the channel's user is in, with that channel current
// and status_code() == code. Events are served between input lines, fairly
// across channels, and are dropped when the channel hangs up.
void post_status(int channel, int code);

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_FRAME_H_
