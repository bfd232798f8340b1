// The sysop options menu and the choice of the sub-board number that a
// creation or a retirement works on. (The retirement confirmation and the
// new Director are short steps the input routine takes itself.)
#include "module/admin/sysop_options.h"

#include "module/frame/output.h"
#include "module/host/input.h"
#include "module/host/users.h"
#include "module/prompts/choices.h"
#include "module/prompts/prompts.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"

namespace quimet {
namespace {

// Creation needs a free number: no live sub-board, and not one retired
// and still waiting for the daily purge.
void choose_number_to_create(int f) {
  if (board_exists(f) != 0) {
    error_reprompt(kBoardExistsAlready);
    return;
  }
  if ((table().flags[f] & kRetired) != 0) {
    error_reprompt(kBoardNotYetPurged);
    return;
  }
  area().current_board = static_cast<int16_t>(f);
  show_prompt(kTopicPrompt);
}

void choose_number_to_retire(int f) {
  if (board_exists(f) == 0) {
    error_reprompt(kNoSuchBoard);
    return;
  }
  area().current_board = static_cast<int16_t>(f);
  show_prompt(kConfirmRetirementPrompt);
}

}  // namespace

void sysop_options_command() {
  const char letter = host::next_command_char();
  switch (letter) {
    case 'A':
      if (list_boards(0) != 0) show_prompt(kNewDirectorBoardPrompt);
      break;
    case 'C':
      show_prompt(kNewBoardNumberPrompt);
      break;
    case 'D':
      if (list_boards(0) != 0) show_prompt(kRetireBoardNumberPrompt);
      break;
    default:
      unknown_command(letter);
      break;
  }
}

void sysop_board_number() {
  if (!next_word_is_number()) {
    unknown_command(host::next_command_char());
    return;
  }
  const int f = host::next_command_int();
  if (!board_number_valid(f)) {
    error_reprompt(kBoardNumberInvalid);
    return;
  }
  if (host::current_user().sub_state == kRetireBoardNumberPrompt) {
    choose_number_to_retire(f);
  } else {
    choose_number_to_create(f);
  }
}

}  // namespace quimet
