// The empty line, help and exit: the answers every prompt understands.
#include "module/dialogue/line_answers.h"

#include <cstring>

#include "module/dialogue/dispatcher.h"
#include "module/dialogue/menus.h"
#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/input.h"
#include "module/host/text.h"
#include "module/host/users.h"
#include "module/prompts/choices.h"
#include "module/prompts/prompts.h"
#include "module/reading/navigation.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/store/user_record.h"
#include "module/writing/compose.h"

namespace quimet {
namespace {

Message sub_state() { return prompt_of_state(host::current_user().sub_state); }

bool area_flag(int16_t bit) { return (area().area_flags & bit) != 0; }

void clear_area_flag(int16_t bit) {
  ChannelArea& a = area();
  a.area_flags = static_cast<int16_t>(a.area_flags & ~bit);
}

// The line becomes the one character `reply`, read from its first word.
void replace_line_by(char reply) {
  char* line = host::input_line();
  line[0] = reply;
  line[1] = '\0';
  host::input_word_starts()[0] = line;
  host::input_word_ends()[0] = line + 1;
  host::input_word_count() = 1;
  host::input_length() = 1;
  host::parse_input();
}

// The reason passed to every help text of the short menu prompts.
const char* help_reason() {
  return is_author(area().message) ? "this message was written by you"
                                   : "you are the Director of this sub-board";
}

bool is_short_menu_prompt(Message state) {
  switch (state) {
    case kMainMenuPrompt:
    case kBoardMenuPrompt:
    case kDirectorOptionsPrompt:
    case kReadOptionsPrompt:
    case kReadingPrompt:
    case kQuickscanPrompt:
    case kSysopOptionsPrompt:
      return true;
    default:
      return false;
  }
}

bool asks_board_number(Message state) {
  switch (state) {
    case kWhichBoardPrompt:
    case kNewBoardNumberPrompt:
    case kRetireBoardNumberPrompt:
    case kCopyFromBoardPrompt:
    case kMoveToBoardPrompt:
    case kNewDirectorBoardPrompt:
      return true;
    default:
      return false;
  }
}

// At the sub-board menu the help starts with the sub-board's description.
void print_description() {
  if (find_message(0) == 0) return;
  seal_message(*message_buffer);
  print_text("\r%s\r", message_buffer->text());
}

// A first "?" at a short menu prompt shows the full menu; a second one,
// right after the full menu, explains the commands and asks again.
void help_at_menu(Message state) {
  if (!area_flag(kFullMenuShown)) {
    show_prompt(full_menu_of(state));
    return;
  }
  if (state == kBoardMenuPrompt) print_description();
  const Message help =
      state == kReadingPrompt ? reading_menu_variant().help : help_of(state);
  print_message(help, help_reason());
  show_prompt(state);
}

// Reading from a quickscan sweep (mode 1 or 2) without a search returns to
// the quickscan menu; any other reading to the sub-board menu.
void exit_reading() {
  const ChannelArea& a = area();
  const bool quickscan = a.mode == kQuickscanAll || a.mode == kQuickscanList;
  show_prompt(quickscan && !area_flag(kSearching) ? kQuickscanPrompt
                                                  : kBoardMenuPrompt);
  clear_area_flag(kSearching);
}

// The end of a copy's source choice: the Director's own sub-board, kept
// in mode meanwhile, is current again.
void exit_copy_source() {
  ChannelArea& a = area();
  a.current_board = a.mode;
  show_prompt(kDirectorOptionsPrompt);
}

}  // namespace

std::string next_word_text() {
  const int index = host::next_word();
  if (index < 0 || index >= host::input_word_count()) return std::string();
  const char* start = host::input_word_starts()[index];
  const char* end = host::input_word_ends()[index];
  return std::string(start, static_cast<std::size_t>(end - start));
}

bool next_word_asks_help() {
  return host::is_prefix("?", next_word_text().c_str()) != 0;
}

bool next_word_is_exit() {
  const std::string word = next_word_text();
  return !word.empty() && host::same_text(word.c_str(), "x") != 0;
}

void answer_empty_line() {
  ChannelArea& a = area();
  switch (sub_state()) {
    case kAddresseePrompt:
      open_editor(area_flag(kEditing) ? kEditorEdit : kEditorNewMessage);
      return;
    case kForwardFromPrompt:
    case kReverseFromPrompt:
      set_message_key(a.cursor);
      (void)show_nearest(0);
      return;
    case kNewDirectorPrompt: {
      const int f = a.current_board;
      if (board_number_valid(f)) {
        std::memset(table().director[f], 0, kDirectorSize);
        save_board_table();
      }
      show_prompt(kSysopOptionsPrompt);
      return;
    }
    default:
      if (a.default_reply != 0) {
        replace_line_by(a.default_reply);
      } else {
        show_prompt(sub_state());
      }
      return;
  }
}

void answer_help() {
  const Message state = sub_state();
  if (is_short_menu_prompt(state)) {
    help_at_menu(state);
  } else if (asks_board_number(state)) {
    if (list_boards(1) != 0) show_prompt(state);
  } else if (state == kSearchTextPrompt || state == kSearchFieldPrompt) {
    print_message(state == kSearchTextPrompt ? kSearchTextHelp
                                             : kSearchFieldHelp);
    show_prompt(state);
  } else {
    show_prompt(state);
  }
  (void)host::rest_of_input();
}

void answer_exit() {
  switch (sub_state()) {
    case kMainMenuPrompt:
      print_message(kLeavingModule);
      area().area_flags |= kLeaving;
      break;
    case kBoardMenuPrompt:
    case kQuickscanPrompt:
    case kSysopOptionsPrompt:
      show_prompt(kMainMenuPrompt);
      break;
    case kDirectorOptionsPrompt:
    case kReadOptionsPrompt:
      show_prompt(kBoardMenuPrompt);
      break;
    case kReadingPrompt:
      exit_reading();
      break;
    case kCopyWhichPrompt:
      exit_copy_source();
      break;
    case kGrantUserPrompt:
    case kGrantValuePrompt:
    case kAddToListPrompt:
    case kSaveListPrompt:
      // These dialogues keep another user's record or an unsaved
      // quickscan list in the area: the user's own comes back.
      load_user_record();
      (void)resume_reading();
      break;
    case kAbandonChangesPrompt:
    case kAbandonMessagePrompt:
    case kNewOrReplyPrompt:
    case kAddresseePrompt:
    case kAnonymousPrompt:
    case kModifyWhichPrompt:
      // Composing ends and nothing is stored.
      clear_area_flag(kEditing);
      (void)resume_reading();
      break;
    default:
      (void)resume_reading();
      break;
  }
  (void)host::rest_of_input();
}

}  // namespace quimet
