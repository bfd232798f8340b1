// The input routine: entry conditions, the command loop, the routing table
// of the sub-states with its inline rows, and the finish of a line.
//
//   input line
//     |  select QUIMET.MCV and QUIMETMS.DAT
//     |  leaving the system (0x0010) -> hang-up save, return 0
//     |  re-display (0x0002) -> prompt again ----------------------+
//     |  in the editor (149) -> ignored ---------------------------+
//     |  search stepping (150) -> end_search ----------------------+
//     v                                                           |
//   command loop, one pass per command:                           |
//     note the menu (0x0800), parse_input, then by the next word: |
//       none (empty line)  answer_empty_line                      |
//       "?..."             answer_help        (drops the rest)    |
//       "x"                answer_exit        (drops the rest)    |
//       anything else      route_command      (sub-state's row)   |
//     again while unread words remain; then clear 0x0800          |
//     v                                                           v
//   finish: send the output; leaving (0x0001) -> save the record, return 0;
//           otherwise return 1
//
// The one early return besides the hang-up: first entry without the entry
// key returns 0 at once (the user never entered).
#include "module/dialogue/dispatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "module/admin/director_options.h"
#include "module/admin/sysop_options.h"
#include "module/dialogue/line_answers.h"
#include "module/dialogue/menus.h"
#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/frame.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/records.h"
#include "module/host/text.h"
#include "module/host/users.h"
#include "module/layouts/text_field.h"
#include "module/messages/catalogue.h"
#include "module/prompts/choices.h"
#include "module/prompts/prompts.h"
#include "module/reading/navigation.h"
#include "module/reading/quickscan.h"
#include "module/reading/search.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/user_record.h"
#include "module/writing/compose.h"
#include "module/writing/create_board.h"
#include "module/writing/transfer.h"

namespace quimet {
namespace {

enum class LineEnd {
  kFinish,  // send the output; the user stays unless leaving
  kLeave,   // return 0 at once: the user is not (or no longer) inside
};

enum class RouteResult {
  kHandled,       // the command was handled; the loop goes on
  kEntryRefused,  // first entry without the entry key: the user stays out
};

// ---- Inline rows of the routing table ------------------------------------
// Short steps that need nothing but the line and the table: first entry,
// the search text, the retirement confirmation, a new topic or Director,
// picking the message to move, modify or delete.

// Sub-state 0: the host hands the user in with the line that chose the
// module. Its first word (the module's number) is not a command. A user
// holding the entry key gets the full main menu, and the line's further
// words run as main-menu commands; anybody else is turned back.
RouteResult first_entry() {
  (void)host::next_command_char();
  if (host::has_option_key(kEntryKeyOption) == 0) {
    error_reprompt(kNoEntryKey);
    return RouteResult::kEntryRefused;
  }
  load_user_record();
  show_prompt(kMainMenu);
  return RouteResult::kHandled;
}

// Sub-state 40: the text to search for; the search then starts.
void take_search_text() {
  ChannelArea& a = area();
  read_line_input(a.scratch_text);
  a.area_flags |= kSearching;
  start_search();
}

// Sub-state 87: only a reply beginning with "yes" retires the sub-board,
// and the retirement reaches the file at once. Any reply ends at the
// sysop options.
void confirm_retirement() {
  const std::string reply = next_word_text();
  (void)host::next_command_char();
  const int f = area().current_board;
  if (host::is_prefix("yes", reply.c_str()) != 0 && board_number_valid(f)) {
    table().flags[f] = static_cast<int16_t>(table().flags[f] | kRetired);
    print_message(kBoardRetired);
    save_board_table();
  }
  show_prompt(kSysopOptionsPrompt);
  (void)host::rest_of_input();
}

// Sub-state 93: the Director's new topic, at most 20 characters. It takes
// effect at once and is written to the file at once, so that no later
// failure can lose it.
void take_new_topic() {
  const int f = area().current_board;
  if (board_number_valid(f)) {
    read_line_input(table().topic[f]);
    save_board_table();
  } else {
    (void)host::rest_of_input();
  }
  show_prompt(kDirectorOptionsPrompt);
}

// Sub-state 103: the sysop's new Director for the current sub-board: the
// rest of the line with its first letter upper-cased, at most 29
// characters. It must name an account: an id nobody holds would hand the
// Director's rights to whoever signs up under it later. The change is
// written to the file at once. (An empty reply is the empty-line rule.)
void take_new_director() {
  const int index = host::next_word();
  if (index < host::input_word_count()) {
    char* first = host::input_word_starts()[index];
    *first = host::to_upper(*first);
  }
  char director[kDirectorSize];
  read_line_input(director);
  const int f = area().current_board;
  if (board_number_valid(f)) {
    if (host::account_exists(director) == 0) {
      error_reprompt(kNoSuchDirector, director);
      return;
    }
    set_text_field(table().director[f], director);
    save_board_table();
  }
  show_prompt(kSysopOptionsPrompt);
}

// Sub-state 98: the message a Director moves; the description stays.
void pick_message_to_move() {
  if (pick_own_message() == 0) return;
  if (area().message.number == 0) {
    error_reprompt(kDescriptionNotMovable);
  } else {
    show_prompt(kMoveToBoardPrompt);
  }
}

// Sub-state 118: the message to modify.
void pick_message_to_edit() {
  if (pick_own_message() != 0) begin_edit();
}

// Sub-state 123: the message to delete; back at the sub-board menu
// whether the deletion happened or was refused.
void pick_message_to_delete() {
  if (pick_own_message() == 0) return;
  (void)delete_message(0);
  show_prompt(kBoardMenuPrompt);
}

// Rows that only pass the table's fixed arguments on.
void choose_board_to_enter() {
  (void)select_board(kBoardMenu, kMayNotEnterBoard);
}
void choose_copy_source() {
  (void)select_board(kCopyWhichPrompt, kMayNotEnterBoard);
}
void choose_board_for_director() {
  (void)select_board(kNewDirectorPrompt, kNoSuchBoard);
}
void pick_start_message() { (void)pick_message(area().mode); }

// ---- The routing table and the loop --------------------------------------

using Handler = RouteResult (*)();

// A row whose handler leaves the user inside.
template <void (*handle)()>
RouteResult handled() {
  handle();
  return RouteResult::kHandled;
}

struct Route {
  int16_t sub_state;
  Handler handler;
};

// The routing table: the handler of the prompt the user is answering takes
// the next command. Ascending by sub-state, each once.
constexpr Route kRoutes[] = {
    {kEntryPrompt, first_entry},
    {kMainMenuPrompt, handled<main_menu_command>},
    {kWhichBoardPrompt, handled<choose_board_to_enter>},
    {kBoardMenuPrompt, handled<board_menu_command>},
    {kDirectorOptionsPrompt, handled<director_options_command>},
    {kGrantUserPrompt, handled<take_grant_user>},
    {kGrantValuePrompt, handled<take_grant_value>},
    {kReadOptionsPrompt, handled<read_options_command>},
    {kSearchTextPrompt, handled<take_search_text>},
    {kSearchFieldPrompt, handled<choose_search_field>},
    {kForwardFromPrompt, handled<pick_start_message>},
    {kReverseFromPrompt, handled<pick_start_message>},
    {kReadingPrompt, handled<reading_command>},
    {kQuickscanPrompt, handled<quickscan_command>},
    {kAddToListPrompt, handled<quickscan_offer_answer>},
    {kSaveListPrompt, handled<quickscan_save_answer>},
    {kSysopOptionsPrompt, handled<sysop_options_command>},
    {kNewBoardNumberPrompt, handled<sysop_board_number>},
    {kRetireBoardNumberPrompt, handled<sysop_board_number>},
    {kConfirmRetirementPrompt, handled<confirm_retirement>},
    {kTopicPrompt, handled<take_topic>},
    {kNewTopicPrompt, handled<take_new_topic>},
    {kFirstNumberPrompt, handled<take_starting_number>},
    {kCopyFromBoardPrompt, handled<choose_copy_source>},
    {kCopyWhichPrompt, handled<copy_message>},
    {kMoveWhichPrompt, handled<pick_message_to_move>},
    {kMoveToBoardPrompt, handled<move_message>},
    {kNewDirectorBoardPrompt, handled<choose_board_for_director>},
    {kNewDirectorPrompt, handled<take_new_director>},
    {kAbandonChangesPrompt, handled<confirm_abandon>},
    {kAbandonMessagePrompt, handled<confirm_abandon>},
    {kNewOrReplyPrompt, handled<choose_new_or_reply>},
    {kAddresseePrompt, handled<take_addressee>},
    {kAnonymousPrompt, handled<choose_anonymous>},
    {kModifyWhichPrompt, handled<pick_message_to_edit>},
    {kDeleteWhichPrompt, handled<pick_message_to_delete>},
};

constexpr bool routes_ascending() {
  for (std::size_t i = 1; i < std::size(kRoutes); ++i) {
    if (kRoutes[i - 1].sub_state >= kRoutes[i].sub_state) return false;
  }
  return true;
}
static_assert(routes_ascending());

// The row of the user's sub-state. A sub-state without a row stops the host
// with "Sub-state Error": no code sets one, so reaching it means the
// dialogue state was corrupted.
RouteResult route_command() {
  const int16_t state = host::current_user().sub_state;
  const Route* row = std::lower_bound(
      std::begin(kRoutes), std::end(kRoutes), state,
      [](const Route& route, int16_t s) { return route.sub_state < s; });
  if (row == std::end(kRoutes) || row->sub_state != state) {
    fatal_module_error("Sub-state Error");
  }
  return row->handler();
}

bool user_flag(uint32_t bit) { return (host::current_user().flags & bit) != 0; }

// One pass: the command at the next word, or the empty line.
LineEnd run_one_command() {
  if (host::input_word_count() == 0) {
    answer_empty_line();
  } else if (next_word_asks_help()) {
    answer_help();
  } else if (next_word_is_exit()) {
    answer_exit();
  } else {
    const int before = host::next_word();
    if (route_command() == RouteResult::kEntryRefused) return LineEnd::kLeave;
    // Every handler consumes the word it acted on. One that did not would
    // make the loop take the same word again for ever; the rest of the line
    // is dropped instead, so that no input can hold the host.
    if (host::next_word() == before && host::end_of_commands() == 0) {
      (void)host::rest_of_input();
    }
  }
  return LineEnd::kFinish;
}

// Each word typed is handled at the sub-state the one before it left, until
// the line is used up or a command dropped its rest.
LineEnd run_commands() {
  for (;;) {
    if (user_flag(host::kUserMenuReturn)) {
      ChannelArea& a = area();
      a.noted_menu = a.menu;
    }
    host::parse_input();
    if (run_one_command() == LineEnd::kLeave) return LineEnd::kLeave;
    if (host::end_of_commands() != 0) break;
  }
  host::current_user().flags &= ~host::kUserMenuReturn;
  return LineEnd::kFinish;
}

// The conditions looked at before the line's words.
LineEnd handle_line() {
  const int state = host::current_user().sub_state;
  if (user_flag(host::kUserRedisplay)) {
    show_prompt(prompt_of_state(state));
    return LineEnd::kFinish;
  }
  if (state == kInEditor) return LineEnd::kFinish;
  if (state == kSearchStepping) {
    end_search();
    return LineEnd::kFinish;
  }
  return run_commands();
}

int16_t finish() {
  host::send_output(host::current_channel());
  if ((area().area_flags & kLeaving) != 0) {
    save_user_record();
    return 0;
  }
  return 1;
}

}  // namespace

int16_t input_routine() {
  host::select_message_file(message_file);
  host::select_record_file(messages_file);
  if (user_flag(host::kUserLeaving)) {
    hangup_routine();
    return 0;
  }
  if (handle_line() == LineEnd::kLeave) return 0;
  return finish();
}

}  // namespace quimet
