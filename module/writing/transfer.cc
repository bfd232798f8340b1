// Copy, move and delete, and the in-use rule that guards deletions.
#include "module/writing/transfer.h"

#include <cstring>
#include <limits>
#include <vector>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/clock.h"
#include "module/host/output.h"
#include "module/host/records.h"
#include "module/host/users.h"
#include "module/layouts/text_field.h"
#include "module/prompts/choices.h"
#include "module/prompts/prompts.h"
#include "module/reading/navigation.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/writing/compose.h"

namespace quimet {
namespace {

// The number the next message posted to sub-board f gets is not taken by
// a stored record (it never is while the table and the file agree), and
// there is one: a sub-board that has handed out the highest message number
// takes no more.
bool next_number_free(int f) {
  if (table().high_message[f] == std::numeric_limits<int32_t>::max()) {
    return false;
  }
  MessageRecord key_holder{};
  key_holder.board = static_cast<int16_t>(f);
  key_holder.number = table().high_message[f] + 1;
  uint8_t key[kMessageKey0Size];
  copy_message_key(key_holder, key);
  return host::query_key(key, 0, host::kQueryEqual) == 0;
}

bool stored_under_key(const MessageRecord& m) {
  uint8_t key[kMessageKey0Size];
  copy_message_key(m, key);
  return host::query_key(key, 0, host::kQueryEqual) != 0;
}

// After a move whose posting failed: the message goes back into its
// source sub-board as it was, counted again, and becomes the message at
// hand once more. When the record engine failed the call, it has already
// taken the deletion back (and refuses further work in this call), so the
// record is there again at its old position; otherwise it is inserted
// anew. Either way it is counted again.
void put_back(int16_t source, const std::vector<char>& original) {
  ChannelArea& a = area();
  a.current_board = source;
  std::memcpy(&a.message, original.data(), original.size());
  if (!stored_under_key(a.message)) {
    const int length = kMessageHeaderSize + 1 +
                       static_cast<int>(std::strlen(a.message.text()));
    (void)host::insert_record_sized(&a.message, length);
  }
  if (stored_under_key(a.message)) a.record_position = host::current_position();
  BoardTable& t = table();
  t.message_count[source] = t.message_count[source] + 1;
  save_board_table();
}

}  // namespace

void copy_message() {
  if (pick_message(0) == 0) return;
  make_transfer_note("Copied");
  ChannelArea& a = area();
  a.current_board = a.mode;
  post_message(kPostCopy, 0);
}

void move_message() {
  ChannelArea& a = area();
  const int target = read_board_number(kMayNotEnterBoard);
  if (target == 0) return;
  if (!next_number_free(target)) {
    error_reprompt(kMoveNotMade);
    return;
  }
  const std::vector<char> original(
      reinterpret_cast<const char*>(&a.message),
      reinterpret_cast<const char*>(&a.message) + message_record_length());
  if (delete_message(1) == 0) return;
  make_transfer_note("Moved");
  const int16_t source = a.current_board;
  a.current_board = static_cast<int16_t>(target);
  host::clear_output();
  if (store_message(kPostMove, 0) == 0) {
    host::clear_output();
    put_back(source, original);
    error_reprompt(kMoveNotMade);
    return;
  }
  end_composing(1);
  host::clear_output();
  a.current_board = source;
  show_prompt(kDirectorOptionsPrompt);
}

void make_transfer_note(const char* verb) {
  ChannelArea& a = area();
  const char* note =
      format_temp("%s by %s from S%d", verb, host::current_account().user_id,
                  a.current_board);
  set_text_field(a.message.note, note);
}

int delete_message(int for_move) {
  ChannelArea& a = area();
  const int32_t number = a.message.number;
  if (number == 0) {
    error_reprompt(kDescriptionNotDeletable);
    return 0;
  }
  if (message_in_use(a.record_position) != 0) {
    error_reprompt(for_move == 1 ? kInUseNoMove : kInUseNoDelete);
    return 0;
  }
  if (message_still_stored() == 0) {
    error_reprompt(kNoSuchMessage, host::long_text(number));
    return 0;
  }
  if (host::delete_record() == 0) {
    error_reprompt(for_move == 1 ? kMoveNotMade : kDeleteNotMade);
    return 0;
  }
  const int f = a.current_board;
  if (board_number_valid(f)) {
    table().message_count[f] = table().message_count[f] - 1;
  }
  save_board_table();
  print_message(kMessageDeleted, host::long_text(number));
  return 1;
}

}  // namespace quimet
