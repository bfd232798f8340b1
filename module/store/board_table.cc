// The sub-board table: loading, saving, existence and labels.
#include "module/store/board_table.h"

#include <cstring>

#include "module/host/output.h"
#include "module/host/records.h"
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

}  // namespace

void load_board_table() {
  if (host::get_record(board_table, nullptr, 0, host::kGetFirst) != 0) {
    seal_text_fields(table());
    return;
  }
  std::memset(board_table, 0, sizeof(BoardTable));
  (void)host::insert_record(board_table);
}

void save_board_table() {
  host::select_record_file(table_file);
  (void)host::get_record_for_update(nullptr, nullptr, 0, host::kGetFirst);
  (void)host::update_record(board_table);
  host::select_record_file(messages_file);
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
