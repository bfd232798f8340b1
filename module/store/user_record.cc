// User board records and the access rules.
#include "module/store/user_record.h"

#include <cstring>

#include "module/host/records.h"
#include "module/host/text.h"
#include "module/host/users.h"
#include "module/layouts/text_field.h"
#include "module/store/channel_area.h"

namespace quimet {
namespace {

constexpr const char* kAccessNames[] = {"default", "none", "read-only",
                                        "read/write"};

// A record read from the file keeps its texts inside their fields.
void seal_user_record(UserBoardRecord& record) {
  record.user_id[kUserIdSize - 1] = '\0';
  record.quickscan[kQuickscanSize - 1] = '\0';
}

void make_new_user_record(UserBoardRecord& record, const char* user_id) {
  std::memset(&record, 0, sizeof record);
  set_text_field(record.user_id, user_id);
}

}  // namespace

const char* access_name(int grant) {
  if (grant < 0 || grant > kGrantReadWrite) return "unknown";
  return kAccessNames[grant];
}

void load_user_record() {
  UserBoardRecord& record = area().user_record;
  const UserKey key(host::current_account().user_id);
  host::select_record_file(users_file);
  if (host::get_record(&record, key.bytes, 0, host::kGetEqual) != 0) {
    seal_user_record(record);
  } else {
    make_new_user_record(record, key.bytes);
    (void)host::insert_record(&record);
  }
  host::select_record_file(messages_file);
}

void save_user_record() {
  const UserBoardRecord& record = area().user_record;
  const UserKey key(record.user_id);
  host::select_record_file(users_file);
  (void)host::get_record_for_update(nullptr, key.bytes, 0, host::kGetEqual);
  (void)host::update_record(&record);
  host::select_record_file(messages_file);
}

// Saves the record held in the area only when it is the user's own: in the
// middle of a Director's grant the area holds the target's record, read a
// while ago, and saving it then could overwrite what the target has saved
// since. The Director's own record was saved when the grant began.
void hangup_routine() {
  if (host::current_user().module_state != module_number) return;
  if (host::same_text(area().user_record.user_id,
                      host::current_account().user_id) == 0) {
    return;
  }
  save_user_record();
}

void delete_account_routine(const char* user_id) {
  const UserKey key(user_id);
  host::select_record_file(users_file);
  if (host::get_record(nullptr, key.bytes, 0, host::kGetEqual) != 0) {
    (void)host::delete_record();
  }
  release_directorships(user_id);
}

void sync_generation(int f) {
  if (!board_number_valid(f)) return;
  UserBoardRecord& record = area().user_record;
  const int16_t generation = table().generation[f];
  if (record.generation_seen[f] == generation) return;
  record.generation_seen[f] = generation;
  record.access_override[f] = kGrantDefault;
}

bool is_privileged() {
  return (host::current_user().flags & host::kUserSysop) != 0;
}

bool is_director(int f) {
  if (f < 0 || f > kBoardCount) return false;
  const char* director = table().director[f];
  return director[0] != '\0' &&
         host::same_text(host::current_account().user_id, director) != 0;
}

bool is_author(const MessageRecord& m) {
  return m.real_author[0] != '\0' &&
         host::same_text(host::current_account().user_id, m.real_author) != 0;
}

int can_enter(int f) {
  sync_generation(f);
  if (board_exists(f) == 0) return 0;
  if (is_privileged() || is_director(f)) return 1;
  const BoardTable& t = table();
  const int16_t grant = area().user_record.access_override[f];
  if ((t.flags[f] & kLocked) != 0) return 0;
  if (grant == kGrantNone) return 0;
  if (t.access_type[f] == kAccessPrivate && grant == kGrantDefault) return 0;
  return 1;
}

}  // namespace quimet
