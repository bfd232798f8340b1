// The quickscan: sweeps over the sub-boards for new messages, the user's
// quickscan list, its editing, and the new-message notice at logon.
#include "module/reading/quickscan.h"

#include <cstring>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/frame.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/users.h"
#include "module/prompts/choices.h"
#include "module/prompts/prompts.h"
#include "module/reading/display.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/store/user_record.h"

namespace quimet {
namespace {

// The longest list: one byte per sub-board, then the NUL.
constexpr int kListMax = kQuickscanSize - 1;

char* quickscan_list() { return area().user_record.quickscan; }

// The number of entries on the list, never past the field.
int list_length() {
  const char* list = quickscan_list();
  int n = 0;
  while (n < kListMax && list[n] != '\0') ++n;
  return n;
}

// Entry i of the list as a sub-board number.
int list_entry(int i) {
  return static_cast<unsigned char>(quickscan_list()[i]);
}

void clear_scan_found_none() {
  area().area_flags = static_cast<int16_t>(area().area_flags & ~kScanFoundNone);
}

void scan_list_command() {
  if (list_quickscan() == 0) {
    error_reprompt(kNoList);
    return;
  }
  // The listing only proved that something can be swept; it is not shown.
  host::clear_output();
  start_quickscan(kQuickscanList);
}

void show_list_command() {
  if (list_quickscan() == 0) print_message(kNoList);
  show_prompt(kQuickscanPrompt);
}

// M: the record as it stands (read marks included) goes to the file before
// the list is rebuilt from nothing, so a cancelled edit loses only the list.
void edit_list_command() {
  if (list_boards(0) == 0) return;
  save_user_record();
  std::memset(quickscan_list(), 0, kQuickscanSize);
  area().current_board = 1;
  print_message(kNewListBegins);
  offer_next_board();
}

void add_current_board_to_list() {
  const int n = list_length();
  if (n >= kListMax) return;
  quickscan_list()[n] = static_cast<char>(area().current_board);
  quickscan_list()[n + 1] = '\0';
}

void offer_following_board() {
  ++area().current_board;
  offer_next_board();
}

}  // namespace

void quickscan_command() {
  const char letter = host::next_command_char();
  switch (letter) {
    case 'A':
      start_quickscan(kQuickscanAll);
      break;
    case 'C':
      scan_list_command();
      break;
    case 'L':
      show_list_command();
      break;
    case 'M':
      edit_list_command();
      break;
    default:
      unknown_command(letter);
      break;
  }
}

void start_quickscan(int16_t mode) {
  ChannelArea& a = area();
  a.mode = mode;
  if (list_boards(0) == 0) return;
  a.current_board = 1;
  a.area_flags |= kScanFoundNone;
  continue_quickscan();
}

void continue_quickscan() {
  ChannelArea& a = area();
  const int16_t use_list = a.mode == kQuickscanAll ? 0 : 1;
  while (a.current_board <= kBoardCount) {
    if (board_has_new(use_list) != 0) {
      clear_scan_found_none();
      a.cursor = 0;
      display_message(1);
      show_prompt(kReadingPrompt);
      return;
    }
    ++a.current_board;
  }
  print_message((a.area_flags & kScanFoundNone) != 0 ? kNothingNew
                                                     : kQuickscanOver);
  show_prompt(kQuickscanPrompt);
}

int16_t board_has_new(int16_t use_list) {
  const int f = area().current_board;
  const bool in_scope = use_list != 0 && list_length() > 0
                            ? in_quickscan_list(f) != 0
                            : can_enter(f) != 0;
  return in_scope && find_first_new() != 0 ? 1 : 0;
}

int16_t logon_routine() {
  load_user_record();
  host::select_message_file(message_file);
  ChannelArea& a = area();
  for (a.current_board = 1; a.current_board <= kBoardCount; ++a.current_board) {
    if (board_has_new(1) != 0) {
      print_message(kNewMessagesNotice);
      host::send_output(host::current_channel());
      break;
    }
  }
  return 0;
}

int in_quickscan_list(int f) {
  const int n = list_length();
  for (int i = 0; i < n; ++i) {
    if (list_entry(i) == f) return can_enter(f);
  }
  return 0;
}

int list_quickscan() {
  const int n = list_length();
  int printed = 0;
  for (int i = 0; i < n; ++i) {
    const int f = list_entry(i);
    if (can_enter(f) == 0) continue;
    if (printed == 0) print_message(kListHeading);
    print_text(" %2d %s\r", f, board_topic(f));
    ++printed;
  }
  return printed != 0 ? 1 : 0;
}

void offer_next_board() {
  ChannelArea& a = area();
  for (; a.current_board <= kBoardCount; ++a.current_board) {
    if (can_enter(a.current_board) != 0) {
      show_prompt(kAddToListPrompt);
      (void)host::rest_of_input();
      return;
    }
  }
  if (list_quickscan() == 0) print_message(kNewListEmpty);
  show_prompt(kSaveListPrompt);
  (void)host::rest_of_input();
}

void quickscan_offer_answer() {
  switch (host::next_yes_no()) {
    case 'Y':
      add_current_board_to_list();
      offer_following_board();
      break;
    case 'N':
      offer_following_board();
      break;
    default:
      error_reprompt(kAnswerYesOrNo);
      break;
  }
}

void quickscan_save_answer() {
  switch (host::next_yes_no()) {
    case 'Y':
      save_user_record();
      print_message(kListSaved);
      load_user_record();
      show_prompt(kQuickscanPrompt);
      break;
    case 'N':
      load_user_record();  // the edited list is thrown away
      show_prompt(kQuickscanPrompt);
      break;
    default:
      error_reprompt(kAnswerYesOrNo);
      break;
  }
}

}  // namespace quimet
