// The choice of a sub-board by number, the sub-board listing, the
// unknown-command complaint and the right to post.
#include "module/prompts/choices.h"

#include <cstdint>

#include "module/frame/output.h"
#include "module/host/clock.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/text.h"
#include "module/prompts/prompts.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/user_record.h"

namespace quimet {
namespace {

// The header comes before the first row; the two closing lines end in
// column 31, under the MSGS column.
constexpr char kListingHeader[] =
    "\r     TOPIC                 MSGS  DIRECTOR"
    "\r     --------------------  ----  ---------\r";
constexpr char kListingRow[] = " %2d  %-20s  %4s  %-9s\r";
constexpr char kListingTotal[] = "%31s\r";

// The header, one row per existing sub-board, then the "----" line and
// the total of the counts.
void print_listing() {
  const BoardTable& t = table();
  // Summed as unsigned so that even absurd stored counts cannot overflow;
  // the total shown is the 32-bit sum.
  uint32_t total = 0;
  print_text(kListingHeader);
  for (int f = 1; f <= kBoardCount; ++f) {
    if (board_exists(f) == 0) continue;
    const int32_t count = t.message_count[f];
    print_text(kListingRow, f, t.topic[f], host::long_text(count),
               t.director[f]);
    total += static_cast<uint32_t>(count);
  }
  print_text(kListingTotal, "----");
  print_text(kListingTotal, host::long_text(static_cast<int32_t>(total)));
}

}  // namespace

int list_boards(int keep) {
  bool any = false;
  for (int f = 1; f <= kBoardCount && !any; ++f) any = board_exists(f) != 0;
  // The existence test (keep 0) discards the listing, so it is not made.
  if (any && keep != 0) {
    print_listing();
  } else {
    host::clear_output();
  }
  if (!any) error_reprompt(kNoBoardExists);
  return any ? 1 : 0;
}

int read_board_number(Message deny_message) {
  if (!next_word_is_number()) {
    unknown_command(host::next_command_char());
    return 0;
  }
  const int f = host::next_command_int();
  if (!board_number_valid(f) || board_exists(f) == 0) {
    error_reprompt(kNoSuchBoard);
    return 0;
  }
  if (can_enter(f) == 0) {
    error_reprompt(deny_message);
    return 0;
  }
  return f;
}

int select_board(Message next_prompt, Message deny_message) {
  const int f = read_board_number(deny_message);
  if (f == 0) return 0;
  area().current_board = static_cast<int16_t>(f);
  show_prompt(next_prompt);
  return 1;
}

void unknown_command(char letter) {
  error_reprompt(host::end_of_commands() != 0 ? kUnknownCommand
                                              : kUnknownCommandRestDropped,
                 letter);
}

bool next_word_is_number() {
  const int index = host::next_word();
  if (index < 0 || index >= host::input_word_count()) return false;
  const unsigned char first =
      static_cast<unsigned char>(*host::input_word_starts()[index]);
  return (host::char_class[first] & host::kCharDigit) != 0;
}

int can_write() {
  const int f = area().current_board;
  if (is_privileged() || is_director(f)) return 1;
  if (!board_number_valid(f)) return 0;
  const BoardTable& t = table();
  const int16_t grant = area().user_record.access_override[f];
  if ((t.flags[f] & kPostingClosed) != 0 ||
      (grant == kGrantDefault && t.access_type[f] == kAccessReadOnly)) {
    error_reprompt(kBoardClosedToWriting);
    return 0;
  }
  if (grant == kGrantReadOnly) {
    error_reprompt(kReadOnlyForUser);
    return 0;
  }
  return 1;
}

}  // namespace quimet
