// The record a module hands the host when it registers: its title and the
// routines the host calls for the events of its channels.
//
// The host keeps a pointer to the record for as long as it runs; the module
// owns the storage (a module-wide object that lives from start-up on).
#ifndef QUILLMERE_MODULE_HOST_MODULE_RECORD_H_
#define QUILLMERE_MODULE_HOST_MODULE_RECORD_H_

#include <cstdint>

namespace host {

// Routine slot types. Every routine runs for the host's current channel
// (current_channel(), current_user()), except the shutdown, upkeep and
// account-deletion routines, which run with no channel current.
using PlainRoutine = void (*)();
using LogonRoutine = int16_t (*)();
// Returns 1 to keep the user in the module, 0 to let the user leave it.
using InputRoutine = int16_t (*)();
using AccountRoutine = void (*)(const char* user_id);

// Title first; then the nine routine slots in the host's fixed order. A null
// slot is an event the module does not handle: the host then does its own
// default (for the status slot, default_status()).
struct ModuleRecord {
  char title[25];               // at most 24 characters + NUL
  LogonRoutine logon_routine;   // slot 1: a user logs on
  InputRoutine input_routine;   // slot 2: a line from a user inside
  PlainRoutine status_routine;  // slot 3: a status event (status_code())
  PlainRoutine slot_4;          // slot 4: unused, null
  PlainRoutine slot_5;          // slot 5: unused, null
  PlainRoutine hangup_routine;  // slot 6: a user leaves the system
  PlainRoutine daily_routine;   // slot 7: the daily upkeep
  AccountRoutine delete_account_routine;  // slot 8: an account is deleted
  PlainRoutine shutdown_routine;          // slot 9: the host stops
};

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_MODULE_RECORD_H_
