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

constexpr int kCreatePrompt = 85;
constexpr int kRetirePrompt = 86;

// Creation needs a free number: no live sub-board, and not one retired
// and still waiting for the daily purge.
void choose_number_to_create(int f) {
  if (board_exists(f) != 0) {
    error_reprompt(90);
    return;
  }
  if ((table().flags[f] & kRetired) != 0) {
    error_reprompt(91);
    return;
  }
  area().current_board = static_cast<int16_t>(f);
  show_prompt(92);
}

void choose_number_to_retire(int f) {
  if (board_exists(f) == 0) {
    error_reprompt(104);
    return;
  }
  area().current_board = static_cast<int16_t>(f);
  show_prompt(87);
}

}  // namespace

void sysop_options_command() {
  const char letter = host::next_command_char();
  switch (letter) {
    case 'A':
      if (list_boards(0) != 0) show_prompt(102);
      break;
    case 'C':
      show_prompt(kCreatePrompt);
      break;
    case 'D':
      if (list_boards(0) != 0) show_prompt(kRetirePrompt);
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
    error_reprompt(89);
    return;
  }
  if (host::current_user().sub_state == kRetirePrompt) {
    choose_number_to_retire(f);
  } else {
    choose_number_to_create(f);
  }
}

}  // namespace quimet
