// Each user's board record in QUIMETUS.DAT (quickscan list, last message
// read and access grant per sub-board), the routines that load, save and
// delete it, and the access rule can_enter (its companion can_write, which
// reports a refusal, is in module/prompts/choices.h).
//
// The record a user works with is the copy in the channel's ChannelArea
// (user_record); it is loaded at logon and on entry and written back at the
// save points. Every routine here that uses QUIMETUS.DAT makes QUIMETMS.DAT
// current again afterwards, except delete_account_routine (which leaves
// either file current).
//
// Single-threaded: used only from inside a call from the host, with the
// user's channel current (the account routine runs with none).
#ifndef QUILLMERE_MODULE_STORE_USER_RECORD_H_
#define QUILLMERE_MODULE_STORE_USER_RECORD_H_

#include "module/layouts/user_record.h"
#include "module/store/board_table.h"
#include "module/store/message_record.h"

namespace quimet {

// The name the module prints for a grant value: "default", "none",
// "read-only", "read/write"; "unknown" for a value no grant has.
const char* access_name(int grant);

// Loads the current account's record into the channel's user_record; when
// the file has none, a new one (all zero, the account's user id) is made
// and inserted.
void load_user_record();

// Rewrites the record whose user id is in the channel's user_record
// (whoever that is) from user_record.
void save_user_record();

// Hang-up slot: saves the user record when the user was inside the module.
void hangup_routine();

// Account-deletion slot: deletes the record of `user_id` when there is
// one, and takes the id off every sub-board it directs
// (release_directorships). Leaves QUIMETUS.DAT current, or QUIMETMS.DAT
// when the table was saved. The user's messages stay.
void delete_account_routine(const char* user_id);

// A grant is valid only for the sub-board generation it was made in: when
// the user record's generation_seen[f] differs from the table's, the
// table's value is taken and the grant falls back to "default". In memory
// only. Does nothing for a number outside 1..20.
void sync_generation(int f);

// Nonzero when the current user is privileged (host user flag 0x40).
bool is_privileged();

// Nonzero when the current account is the Director of sub-board f (its id
// equals director[f]; an empty director names nobody).
bool is_director(int f);

// Nonzero when the current account wrote message `m`: its real_author,
// which an anonymous posting keeps too, equals the account's id. The shown
// author (from) is not asked: it may read "Anonymous", and an account of
// that name must not pass for the writer of every anonymous posting.
bool is_author(const MessageRecord& m);

// 1 when the current user may enter, read and scan sub-board f, else 0.
// Prints nothing: the caller chooses the message.
int can_enter(int f);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_STORE_USER_RECORD_H_
