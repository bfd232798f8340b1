// Prompts and menus: the one place where the module asks a user something.
//
// A prompt is a numbered message of QUIMET.MCV, and its number is also the
// user's sub-state, the state in which the input dispatcher routes the
// answer. show_prompt sets the sub-state, prints the prompt with the
// arguments it needs (the seven menus through show_menu), takes the hidden
// default answer off the end of the prompt text and sets how long a typed
// text may be; read_line_input copies a typed text into a field within
// that length.
//
// Menus, by the number of their short prompt (their identity, kept in the
// ChannelArea's menu), with the full menu one below:
//
//   main 17/18 "Quillmere"     sub-board 26/27 board_label()
//   Director options 29/30     read options 37/38      reading 69/70
//   quickscan 72/73            sysop options 83/84
//
// Single-threaded: used only from inside a call from the host, with the
// user's channel current.
#ifndef QUILLMERE_MODULE_PROMPTS_PROMPTS_H_
#define QUILLMERE_MODULE_PROMPTS_PROMPTS_H_

#include <cstddef>
#include <cstdint>

#include "module/frame/output.h"
#include "module/host/input.h"
#include "module/host/users.h"
#include "module/messages/message_names.h"

namespace quimet {

// Prompts several dialogues show.

// Longest texts accepted at the text prompts (each receiving field's size
// less its NUL).
inline constexpr int kSearchTextLimit = 40;  // prompt 40
inline constexpr int kTopicLimit = 20;       // prompts 92, 93
inline constexpr int kUserIdLimit = 29;      // prompts 103, 116
// The host's line limit at every other prompt.
inline constexpr int kLineLimit = 127;

// Sets the user's sub-state to n and prints prompt n (menus through
// show_menu, which leaves the sub-state at the menu's short prompt). Then
// the last prepared character, when it is not white space, becomes the
// channel's default_reply and is overwritten with a NUL in the output (the
// write position stays); otherwise default_reply is 0. Ends with
// set_prompt_limit.
void show_prompt(Message n);

// Rejects a command: message n with `args`, the prompt of the user's
// current sub-state again, and the unread rest of the input line dropped.
template <typename... Args>
void error_reprompt(Message n, Args... args) {
  print_message(n, args...);
  show_prompt(prompt_of_state(host::current_user().sub_state));
  (void)host::rest_of_input();
}

// Sets the channel's input_limit for the prompt now in the sub-state (40,
// 20, 29, or 0 with the host's line limit set to 127).
void set_prompt_limit();

// Prints menu m (18, 27, 30, 38, 70, 73 or 84): the full menu when the
// sub-state holds its full-menu number, else the short prompt, in the
// variant for the user's rights, with the menu title. Sets menu to m,
// full_menu_shown exactly for a full menu, and the sub-state to m. When m
// is the menu noted by the menu-return marker, the user record is saved
// and the host told (menu_revisited) first.
void show_menu(Message m);

// The six variants of the reading menu: the full menu, the prompt and the
// help text that go together.
struct ReadingMenuVariant {
  Message full_menu;
  Message prompt;
  Message help;
};

// The variant for the current user and channel: by whether a search runs,
// whether the user may change the message at hand (privileged, Director of
// the current sub-board, or its author) and whether the user reads from the
// quickscan (mode 1 or 2).
ReadingMenuVariant reading_menu_variant();

// Consumes the unread rest of the input line and copies at most
// input_limit characters of it, and a NUL, into `field`, never more than
// `capacity` - 1 characters. Longer input is cut without a message.
void read_line_input(char* field, std::size_t capacity);

template <std::size_t N>
void read_line_input(char (&field)[N]) {
  read_line_input(field, N);
}

// The first position in `text` where the text held in the channel's
// scratch_text (a keyword, or the text typed at the search prompt) begins
// (the host's prefix test, ignoring case), or null. An empty scratch_text
// is found at the start of any non-empty text.
const char* find_keyword(const char* text);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_PROMPTS_PROMPTS_H_
