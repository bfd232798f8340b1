// The sub-board table: loading, saving, existence and labels.
#include "module/store/board_table.h"

#include <cstring>

#include "module/host/frame.h"
#include "module/host/output.h"
#include "module/host/records.h"
#include "module/host/text.h"
#include "module/host/users.h"
#include "module/layouts/text_field.h"
#include "module/store/channel_area.h"

namespace quimet {
namespace {

// "S20/" and a 20-character topic: 24 characters and the NUL.
constexpr std::size_t kLabelSize = 25;
char label_text[kLabelSize];

// A topic or Director read from the file always ends inside its field.
void seal_text_fields(BoardTable& t) {
  for (int f = 0; f < kBoardSlots; ++f) {
    t.topic[f][kTopicSize - 1] = '\0';
    t.director[f][kDirectorSize - 1] = '\0';
  }
}

// Which sub-boards existed in the table as the file last held it, so that
// a save can tell what it creates or retires.
bool stored_exists[kBoardSlots];

void note_stored_table() {
  for (int f = 1; f <= kBoardCount; ++f)
    stored_exists[f] = board_exists(f) != 0;
}

void log_board_change(int f, const char* change, const char* topic) {
  char line[128];
  const host::FormatArg args[] = {f, change, topic,
                                  host::current_account().user_id};
  (void)host::format_into(line, sizeof line, "sub-board %d %s: %s by %s", args);
  host::log_event(line);
}

// Logs the sub-boards the table just written creates or retires.
void log_board_changes() {
  const BoardTable& t = table();
  for (int f = 1; f <= kBoardCount; ++f) {
    if (!stored_exists[f] && board_exists(f) != 0) {
      log_board_change(f, "created", t.topic[f]);
    } else if (stored_exists[f] && (t.flags[f] & kRetired) != 0) {
      log_board_change(f, "retired", t.topic[f]);
    }
  }
}

}  // namespace

void load_board_table() {
  if (host::get_record(board_table, nullptr, 0, host::kGetFirst) != 0) {
    seal_text_fields(table());
  } else {
    std::memset(board_table, 0, sizeof(BoardTable));
    (void)host::insert_record(board_table);
  }
  note_stored_table();
}

void save_board_table() {
  host::select_record_file(table_file);
  (void)host::get_record_for_update(nullptr, nullptr, 0, host::kGetFirst);
  if (host::update_record(board_table) != 0) {
    log_board_changes();
    note_stored_table();
  }
  host::select_record_file(messages_file);
}

void release_directorships(const char* user_id) {
  if (user_id == nullptr || user_id[0] == '\0') return;
  const bool fallback_holds = host::same_text(user_id, kDefaultDirector) == 0 &&
                              host::account_exists(kDefaultDirector) != 0;
  BoardTable& t = table();
  bool changed = false;
  for (int f = 1; f <= kBoardCount; ++f) {
    if (host::same_text(t.director[f], user_id) == 0) continue;
    set_text_field(t.director[f], fallback_holds ? kDefaultDirector : "");
    changed = true;
  }
  if (changed) save_board_table();
}

int board_exists(int f) {
  if (!board_number_valid(f)) return 0;
  const BoardTable& t = table();
  if ((t.flags[f] & kRetired) != 0) return 0;
  return t.topic[f][0] != '\0' ? 1 : 0;
}

const char* board_topic(int f) {
  if (f < 0 || f > kBoardCount) return "";
  return table().topic[f];
}

const char* board_label() {
  const int f = area().current_board;
  const host::FormatArg args[] = {f, board_topic(f)};
  (void)host::format_into(label_text, kLabelSize, "S%d/%s", args);
  return label_text;
}

}  // namespace quimet
