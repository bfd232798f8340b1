// Interim definitions of the dialogue's routines whose real ones are being
// written: each real definition replaces its weak one here at link time.
// Until then a command routed to one of them shows the user's prompt again,
// so no input can stop the host. This file goes once every routine exists.
#include "module/admin/director_options.h"
#include "module/admin/sysop_options.h"
#include "module/admin/upkeep.h"
#include "module/dialogue/dispatcher.h"
#include "module/dialogue/menus.h"
#include "module/dialogue/prompts.h"
#include "module/host/input.h"
#include "module/host/users.h"
#include "module/reading/display.h"
#include "module/reading/navigation.h"
#include "module/reading/quickscan.h"
#include "module/reading/search.h"
#include "module/writing/compose.h"
#include "module/writing/create_board.h"
#include "module/writing/transfer.h"

// Supplies weak fallbacks so that the module links and runs while a routine has no strong
// definition. Handlers of commands and answers mostly go through prompt_again, queries give a
// fixed value such as 0, false or null, and background routines do little or nothing. A strong
// definition takes over only if its name, namespace and parameter types match; with other
// parameters it is a separate overload, and calls to the declared one still land here.
#define QUIMET_PENDING __attribute__((weak))

namespace quimet {
namespace {
// Uses the sub-state the user is already in, so the user stays at the same level. The unread words
// are dropped because they would otherwise be left for the next pass over the line.
void prompt_again() {
  show_prompt(host::current_user().sub_state);
  (void)host::rest_of_input();
}
}  // namespace

// Takes no notice of the line; the 1 keeps the user in the module, where 0 would let the user
// leave.
QUIMET_PENDING int16_t input_routine() { return 1; }
// answer_exit ends many sub-tasks through this call, so with this definition "x" there shows the
// same prompt again.
QUIMET_PENDING int resume_reading() {
  prompt_again();
  return 0;
}
QUIMET_PENDING void main_menu_command() { prompt_again(); }
QUIMET_PENDING void board_menu_command() { prompt_again(); }
QUIMET_PENDING int list_boards(int) { return 0; }
QUIMET_PENDING int read_board_number(int) {
  prompt_again();
  return 0;
}
QUIMET_PENDING int select_board(int, int) {
  prompt_again();
  return 0;
}
QUIMET_PENDING void unknown_command(char) { prompt_again(); }
// With false, reading_command makes no jump: a typed 12 goes on to the letter switch and ends in
// unknown_command.
QUIMET_PENDING bool next_word_is_number() { return false; }
QUIMET_PENDING void sysop_options_command() { prompt_again(); }
QUIMET_PENDING void sysop_board_number() { prompt_again(); }
QUIMET_PENDING void director_options_command() { prompt_again(); }
QUIMET_PENDING void take_grant_user() { prompt_again(); }
QUIMET_PENDING void take_grant_value() { prompt_again(); }
QUIMET_PENDING int find_online_user(const char*) { return 0; }
// A strong definition replaces the storage and the initial value together; until one is linked the
// pointer starts out null.
QUIMET_PENDING ChannelArea* other_area = nullptr;
// Has to exist even while empty, because _INIT__QMT hands its address to the host's scheduler.
QUIMET_PENDING void cap_routine() {}
QUIMET_PENDING void daily_routine() {}
QUIMET_PENDING void display_message(int16_t) {}
QUIMET_PENDING void convert_escapes() {}
QUIMET_PENDING void read_options_command() { prompt_again(); }
QUIMET_PENDING void reading_command() { prompt_again(); }
QUIMET_PENDING int16_t pick_message(int16_t) {
  prompt_again();
  return 0;
}
QUIMET_PENDING int16_t pick_own_message() {
  prompt_again();
  return 0;
}
QUIMET_PENDING void step_message() { prompt_again(); }
QUIMET_PENDING int16_t show_nearest(int) {
  prompt_again();
  return 0;
}
QUIMET_PENDING void end_of_messages(int) { prompt_again(); }
QUIMET_PENDING bool reading_backward() { return false; }
QUIMET_PENDING void mark_all_read() {}
// False is the refusing answer: D and M at the reading prompt then end in unknown_command.
QUIMET_PENDING bool may_change_message() { return false; }
QUIMET_PENDING void quickscan_command() { prompt_again(); }
QUIMET_PENDING void start_quickscan(int16_t) { prompt_again(); }
QUIMET_PENDING void continue_quickscan() { prompt_again(); }
QUIMET_PENDING int16_t board_has_new(int16_t) { return 0; }
QUIMET_PENDING int16_t logon_routine() { return 0; }
QUIMET_PENDING int in_quickscan_list(int) { return 0; }
QUIMET_PENDING int list_quickscan() { return 0; }
QUIMET_PENDING void offer_next_board() { prompt_again(); }
QUIMET_PENDING void quickscan_offer_answer() { prompt_again(); }
QUIMET_PENDING void quickscan_save_answer() { prompt_again(); }
QUIMET_PENDING void choose_search_field() { prompt_again(); }
QUIMET_PENDING void start_search() { prompt_again(); }
// assign_routine_slots puts this address in the status slot, so the slot is not null and the host
// does not fall back on its default by itself; the call here keeps that default.
QUIMET_PENDING void status_routine() { host::default_status(); }
QUIMET_PENDING void search_step() {}
QUIMET_PENDING void end_search() { prompt_again(); }
QUIMET_PENDING void begin_message(int) { prompt_again(); }
QUIMET_PENDING void choose_new_or_reply() { prompt_again(); }
QUIMET_PENDING void take_addressee() { prompt_again(); }
QUIMET_PENDING int addressee_refused() { return 0; }
QUIMET_PENDING void begin_edit() { prompt_again(); }
QUIMET_PENDING void open_editor(uint16_t) { prompt_again(); }
QUIMET_PENDING int16_t editor_completion(uint16_t) { return 1; }
QUIMET_PENDING int text_is_blank() { return 1; }
QUIMET_PENDING void confirm_abandon() { prompt_again(); }
QUIMET_PENDING void choose_anonymous() { prompt_again(); }
QUIMET_PENDING void post_message(int, int) {}
QUIMET_PENDING void end_composing(int) {}
QUIMET_PENDING void take_topic() { prompt_again(); }
QUIMET_PENDING void take_starting_number() { prompt_again(); }
QUIMET_PENDING void create_sub_board() {}
QUIMET_PENDING void apply_setting_keywords() {}
QUIMET_PENDING const char* find_keyword(const char*) { return nullptr; }
QUIMET_PENDING void copy_message() { prompt_again(); }
QUIMET_PENDING void move_message() { prompt_again(); }
QUIMET_PENDING void make_transfer_note(const char*) {}
// Zero reports that nothing was deleted, so delete_shown_message does not step on to another
// message.
QUIMET_PENDING int delete_message(int) { return 0; }
QUIMET_PENDING int message_in_use(int32_t) { return 0; }

}  // namespace quimet
