// Showing prompts and rendering menus.
#include "module/prompts/prompts.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/text.h"
#include "module/host/users.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/user_record.h"

namespace quimet {
namespace {

constexpr std::size_t kTitleSize = 80;

int16_t& sub_state() { return host::current_user().sub_state; }

Message current_prompt() { return prompt_of_state(sub_state()); }

// The seven menus by their short prompts; each full menu is one below.
constexpr Message kMenus[] = {kMainMenuPrompt,        kBoardMenuPrompt,
                              kDirectorOptionsPrompt, kReadOptionsPrompt,
                              kReadingPrompt,         kQuickscanPrompt,
                              kSysopOptionsPrompt};

bool is_menu(int n) {
  return std::find(std::begin(kMenus), std::end(kMenus), n) != std::end(kMenus);
}

bool is_full_menu(int n) { return is_menu(n + 1); }

// The short prompt of the menu that prompt n belongs to, or 0 when n is no
// menu prompt.
int menu_of_prompt(int n) {
  if (is_menu(n)) return n;
  return is_full_menu(n) ? n + 1 : 0;
}

// Prompts that are not menus: those that take arguments, then the rest.
void print_plain_prompt(Message n) {
  ChannelArea& a = area();
  const int f = a.current_board;
  switch (n) {
    case kGrantValuePrompt: {
      const UserBoardRecord& record = a.user_record;
      const int grant = board_number_valid(f) ? record.access_override[f] : 0;
      print_message(n, record.user_id, access_name(grant), record.user_id);
      break;
    }
    case kSearchTextPrompt:
      print_message(n, kSearchTextLimit);
      break;
    case kAddToListPrompt:
      print_message(n, board_topic(f));
      break;
    case kNewBoardNumberPrompt:
    case kTopicPrompt:
    case kNewTopicPrompt:
      print_message(n, kBoardCount);
      break;
    case kConfirmRetirementPrompt:
      print_message(n, f, board_topic(f));
      break;
    case kAddresseePrompt:
      print_message(n, a.message.to);
      break;
    default:
      print_message(n);
      break;
  }
}

// The last prepared character, when it is not white space, is the prompt's
// hidden default answer: kept in default_reply and blotted out with a NUL.
void capture_default_reply() {
  ChannelArea& a = area();
  a.default_reply = 0;
  host::PreparedOutput& out = host::output_buffer();
  if (out.empty()) return;
  char& last = out.data()[out.size() - 1];
  if ((host::char_class[static_cast<unsigned char>(last)] & host::kCharWhite) !=
      0) {
    return;
  }
  a.default_reply = last;
  last = '\0';
}

void append_title(char* title, const char* text) {
  const std::size_t used = std::strlen(title);
  if (used + 1 >= kTitleSize) return;
  std::strncat(title, text, kTitleSize - 1 - used);
}

// Privileged for sub-board f: the privilege flag or its Director.
bool privileged_for_board(int f) { return is_privileged() || is_director(f); }

struct MenuTitle {
  Message menu;
  const char* title;
};

// Fixed titles; the sub-board menu's title is its board_label().
constexpr MenuTitle kMenuTitles[] = {
    {kMainMenuPrompt, "Quillmere"},
    {kDirectorOptionsPrompt, "Director Options"},
    {kReadOptionsPrompt, "Read Options"},
    {kReadingPrompt, "Reading"},
    {kQuickscanPrompt, "Quickscan"},
    {kSysopOptionsPrompt, "Sysop Options"},
};

const char* menu_title(int m) {
  if (m == kBoardMenuPrompt) return board_label();
  for (const MenuTitle& entry : kMenuTitles) {
    if (entry.menu == m) return entry.title;
  }
  return "";
}

// The title of menu m; the full sub-board menu shown to a user privileged
// there also says whether posting is closed and whether it is locked.
void fill_menu_title(int m, char* title) {
  append_title(title, menu_title(m));
  const int f = area().current_board;
  if (sub_state() != kBoardMenu || !board_number_valid(f) ||
      !privileged_for_board(f)) {
    return;
  }
  const int16_t flags = table().flags[f];
  if ((flags & kPostingClosed) != 0) append_title(title, " (read)");
  if ((flags & kLocked) != 0) append_title(title, " (locked)");
}

// The message of the menu variant asked for by the sub-state.
Message menu_message(Message state) {
  const int f = area().current_board;
  switch (state) {
    case kMainMenu:
      return is_privileged() ? kMainMenuSysop : kMainMenu;
    case kMainMenuPrompt:
      return is_privileged() ? kMainMenuPromptSysop : kMainMenuPrompt;
    case kBoardMenu:
      return privileged_for_board(f) ? kBoardMenuSysop : kBoardMenu;
    case kBoardMenuPrompt:
      return privileged_for_board(f) ? kBoardMenuPromptSysop : kBoardMenuPrompt;
    case kReadingMenu:
      return reading_menu_variant().full_menu;
    case kReadingPrompt:
      return reading_menu_variant().prompt;
    default:
      return state;
  }
}

void note_menu_return(int m) {
  if (area().noted_menu != m) return;
  save_user_record();
  host::current_user().flags |= host::kUserMenuReturn;
  host::menu_revisited();
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

void show_prompt(Message n) {
  sub_state() = static_cast<int16_t>(n);
  const int menu = menu_of_prompt(n);
  if (menu != 0) {
    show_menu(prompt_of_state(menu));
  } else {
    print_plain_prompt(n);
  }
  capture_default_reply();
  set_prompt_limit();
}

void set_prompt_limit() {
  int16_t limit = 0;
  switch (sub_state()) {
    case kSearchTextPrompt:
      limit = kSearchTextLimit;
      break;
    case kTopicPrompt:
    case kNewTopicPrompt:
      limit = kTopicLimit;
      break;
    case kNewDirectorPrompt:
    case kAddresseePrompt:
      limit = kUserIdLimit;
      break;
    default:
      host::set_input_limit(host::current_channel(), kLineLimit);
      break;
  }
  area().input_limit = limit;
}

void show_menu(Message m) {
  note_menu_return(m);
  char* title = temp_buffer(static_cast<int>(kTitleSize));
  area().menu = static_cast<int16_t>(m);
  fill_menu_title(m, title);
  const Message state = current_prompt();
  const Message message = menu_message(state);
  if (state == kMainMenu) {
    print_message(message, version_text);
  } else {
    print_message(message, title);
  }
  ChannelArea& a = area();
  a.area_flags = static_cast<int16_t>(a.area_flags & ~kFullMenuShown);
  if (is_full_menu(state)) a.area_flags |= kFullMenuShown;
  sub_state() = static_cast<int16_t>(m);
}

ReadingMenuVariant reading_menu_variant() {
  const ChannelArea& a = area();
  const bool searching = (a.area_flags & kSearching) != 0;
  const bool privileged =
      privileged_for_board(a.current_board) || is_author(a.message);
  const bool quickscan = a.mode == kQuickscanAll || a.mode == kQuickscanList;
  if (searching) {
    return privileged
               ? ReadingMenuVariant{kReadingMenuSearchChange,
                                    kReadingPromptSearchChange,
                                    kReadingHelpSearchChange}
               : ReadingMenuVariant{kReadingMenuSearch, kReadingPromptSearch,
                                    kReadingHelpSearch};
  }
  if (quickscan) {
    return privileged ? ReadingMenuVariant{kReadingMenuQuickscanChange,
                                           kReadingPromptQuickscanChange,
                                           kReadingHelpQuickscanChange}
                      : ReadingMenuVariant{kReadingMenuQuickscan,
                                           kReadingPromptQuickscan,
                                           kReadingHelpQuickscan};
  }
  return privileged
             ? ReadingMenuVariant{kReadingMenuChange, kReadingPromptChange,
                                  kReadingHelpChange}
             : ReadingMenuVariant{kReadingMenu, kReadingPrompt, kReadingHelp};
}

void read_line_input(char* field, std::size_t capacity) {
  if (capacity == 0) return;
  const char* text = host::rest_of_input();
  const int limit = std::max<int>(area().input_limit, 0);
  const std::size_t length = std::min(
      {std::strlen(text), static_cast<std::size_t>(limit), capacity - 1});
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// The host's prefix test runs only where the first letter already matches,
// and those places are found by the C library's scan for either case of
// it: a search scans every position of a text of up to max_text
// characters, and a call per position would cost more than the lookup that
// fetched the text.
const char* find_keyword(const char* text) {
  const char* keyword = area().scratch_text;
  if (keyword[0] == '\0') return text[0] != '\0' ? text : nullptr;
  const char first[3] = {ascii_upper(keyword[0]), ascii_lower(keyword[0]),
                         '\0'};
  for (const char* p = std::strpbrk(text, first); p != nullptr;
       p = std::strpbrk(p + 1, first)) {
    if (host::is_prefix(keyword, p) != 0) return p;
  }
  return nullptr;
}

}  // namespace quimet
