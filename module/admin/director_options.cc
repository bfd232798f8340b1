// The Director options: the command letters of prompt 30, and the access
// grant for one user (prompts 31 and 33).
//
// A grant borrows the channel's user_record. 'A' saves the Director's own
// record and shows prompt 31; the user id typed there is looked up among
// the host's accounts and the target's stored record is read into
// user_record (prompt 33 shows it from there); the value typed at 33 is
// written, and the Director's own record is loaded back from the file.
// Between 31 and the end of the grant the Director's own record is in the
// file only, so nothing of it can be lost; 'x' at 31 or 33 (the
// dispatcher) loads it back the same way.
//
//   30 --A--> 31 --user with a record--> 33 --0..3--> 30 (own record back)
//              \--unknown, ambiguous,        \--other--> 33 (message 34)
//                 no record--> 31
//
// Where the grant goes. The target's stored record is always rewritten with
// the grant, from a fresh read of the file rather than from the copy
// borrowed at 31, which may be stale by the time the value is typed (the
// target may have logged on, read and left meanwhile). When the target is
// online in the module with his own record in his area, the grant goes into
// that live copy too, so that his own later save keeps it; writing the file
// as well keeps the grant when he drops his live copy and reloads from the
// file instead (leaving a grant or quickscan dialogue of his own with 'x').
#include "module/admin/director_options.h"

#include <cassert>
#include <cstring>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/input.h"
#include "module/host/records.h"
#include "module/host/text.h"
#include "module/host/users.h"
#include "module/prompts/choices.h"
#include "module/prompts/prompts.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/user_record.h"

namespace quimet {

namespace {

// Reads the stored record of `id` into `record`. False, and `record`
// untouched, when the file holds none. Leaves QUIMETMS.DAT current.
bool read_stored_record(const UserKey& id, UserBoardRecord& record) {
  host::select_record_file(users_file);
  UserBoardRecord read{};
  const bool found =
      host::query_key(id.bytes, 0, host::kQueryEqual) != 0 &&
      host::get_record_at(&read, host::current_position(), 0) != 0;
  host::select_record_file(messages_file);
  if (!found) return false;
  read.user_id[kUserIdSize - 1] = '\0';
  read.quickscan[kQuickscanSize - 1] = '\0';
  record = read;
  return true;
}

// Writes grant `value` for sub-board f into the stored record of `target`,
// through the borrowed user_record: a fresh read of the file, the grant's
// generation brought up to date (an expired grant falls back first), the
// grant set, and the record saved under its own id. False, with nothing
// written, when the record is gone (the account was deleted meanwhile).
bool grant_in_file(const UserKey& target, int f, int16_t value) {
  UserBoardRecord& borrowed = area().user_record;
  if (!read_stored_record(target, borrowed)) return false;
  sync_generation(f);
  borrowed.access_override[f] = value;
  save_user_record();
  return true;
}

// Writes grant `value` into the live record of `target` when he is online
// in the module and his area holds his own record (not one he has borrowed
// for a grant of his own). True when it did.
bool grant_in_live_record(const UserKey& target, int f, int16_t value) {
  if (find_online_user(target.bytes) == 0) return false;
  UserBoardRecord& live = other_area->user_record;
  if (host::same_text(live.user_id, host::other_user_id()) == 0) return false;
  // As sync_generation would: a grant holds for the generation it is made
  // in, so his next access check does not throw it away as expired.
  live.generation_seen[f] = table().generation[f];
  live.access_override[f] = value;
  return true;
}

// The Director's own record back from the file, and the options prompt.
void end_grant() {
  load_user_record();
  show_prompt(kDirectorOptionsPrompt);
}

}  // namespace

void director_options_command() {
  const char letter = host::next_command_char();
  switch (letter) {
    case 'A':
      save_user_record();
      show_prompt(kGrantUserPrompt);
      (void)host::rest_of_input();
      break;
    case 'C':
      area().mode = area().current_board;
      show_prompt(kCopyFromBoardPrompt);
      break;
    case 'M':
      show_prompt(kMoveWhichPrompt);
      break;
    case 'R':
      show_prompt(kNewTopicPrompt);
      break;
    default:
      unknown_command(letter);
      break;
  }
}

void take_grant_user() {
  // The host's lookup tells the user itself what it found missing or
  // ambiguous.
  if (host::find_account(host::rest_of_input()) != 0) {
    show_prompt(kGrantUserPrompt);
    return;
  }
  const UserKey target(host::found_account().user_id);
  // The target's record replaces the Director's own copy only once it has
  // been read whole; a refusal leaves the own copy in place.
  if (!read_stored_record(target, area().user_record)) {
    error_reprompt(kUserHasNoRecord, target.bytes);
    return;
  }
  sync_generation(area().current_board);
  show_prompt(kGrantValuePrompt);
}

void take_grant_value() {
  // A sign does not count: "-1" or "+2" is no grant value.
  if (!next_word_is_number()) {
    error_reprompt(kGrantValueInvalid);
    return;
  }
  const int value = host::next_command_int();
  if (value < kGrantDefault || value > kGrantReadWrite) {
    error_reprompt(kGrantValueInvalid);
    return;
  }
  const int f = area().current_board;
  assert(board_number_valid(f) && "the Director options work on a sub-board");
  const UserKey target(area().user_record.user_id);
  const auto grant = static_cast<int16_t>(value);
  bool made = false;
  if (board_number_valid(f)) {
    made = grant_in_file(target, f, grant);
    made = grant_in_live_record(target, f, grant) || made;
  }
  if (made) {
    print_message(kGrantMade, target.bytes, access_name(value));
  } else {
    print_message(kUserHasNoRecord, target.bytes);
  }
  end_grant();
}

}  // namespace quimet
