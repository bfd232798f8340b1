// The main menu, the sub-board menu and the reading prompt: the menus whose
// commands reach into several dialogues.
#include "module/dialogue/menus.h"

#include <cstdint>

#include "module/frame/output.h"
#include "module/host/clock.h"
#include "module/host/frame.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/text.h"
#include "module/messages/catalogue.h"
#include "module/prompts/choices.h"
#include "module/prompts/prompts.h"
#include "module/reading/navigation.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/user_record.h"
#include "module/writing/compose.h"
#include "module/writing/transfer.h"

namespace quimet {
namespace {

// 'S' at either menu: the listing is only an existence test here, so
// whatever the line prepared so far goes, and prompt 22 follows.
void choose_another_board() {
  if (list_boards(0) != 0) show_prompt(kWhichBoardPrompt);
}

// D at the reading prompt: only for a message the user may change.
// delete_message itself refuses one that is no longer stored where it was
// read (129), so nothing else is ever deleted.
void delete_shown_message() {
  if (!may_change_message()) {
    unknown_command('D');
    return;
  }
  if (delete_message(0) != 0) step_message();
}

void edit_shown_message() {
  if (!may_change_message()) {
    unknown_command('M');
    return;
  }
  area().area_flags |= kReturnToReading;
  begin_edit();
}

void write_from_reading() {
  if (can_write() == 0) return;
  ChannelArea& a = area();
  if (a.cursor == 0) a.cursor = a.message.number;
  area().area_flags |= kReturnToReading;
  show_prompt(kNewOrReplyPrompt);
}

}  // namespace

void main_menu_command() {
  const char letter = host::next_command_char();
  switch (letter) {
    case 'O':
      if (is_privileged()) {
        show_prompt(kSysopOptionsMenu);
      } else {
        unknown_command(letter);
      }
      break;
    case 'Q':
      if (host::has_option_key(kQuickscanKeyOption) != 0) {
        show_prompt(kQuickscanMenu);
      } else {
        error_reprompt(kNoQuickscanKey);
      }
      break;
    case 'S':
      choose_another_board();
      break;
    default:
      unknown_command(letter);
      break;
  }
}

void board_menu_command() {
  const char letter = host::next_command_char();
  switch (letter) {
    case 'D':
      show_prompt(kDeleteWhichPrompt);
      break;
    case 'M':
      show_prompt(kModifyWhichPrompt);
      break;
    case 'O':
      if (is_privileged() || is_director(area().current_board)) {
        show_prompt(kDirectorOptionsMenu);
      } else {
        unknown_command(letter);
      }
      break;
    case 'R':
      show_prompt(kReadOptionsMenu);
      break;
    case 'S':
      choose_another_board();
      break;
    case 'W':
      if (can_write() != 0) begin_message(0);
      break;
    default:
      unknown_command(letter);
      break;
  }
}

void reading_command() {
  if (next_word_is_number()) {
    jump_to_typed_number();
    return;
  }
  const char letter = host::next_command_char();
  switch (letter) {
    case 'N':
      step_message();
      break;
    case 'P':
      step_back_once();
      break;
    case 'R':
      show_message_and_reading_prompt();
      break;
    case 'S':
      skip_rest_of_board();
      break;
    case 'D':
      delete_shown_message();
      break;
    case 'M':
      edit_shown_message();
      break;
    case 'W':
      write_from_reading();
      break;
    default:
      unknown_command(letter);
      break;
  }
}

}  // namespace quimet
