// The read options, the start prompts, the reading prompt and the steps
// underneath them.
#include "module/reading/navigation.h"

#include <cstdint>
#include <limits>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/clock.h"
#include "module/host/input.h"
#include "module/host/records.h"
#include "module/host/text.h"
#include "module/host/users.h"
#include "module/prompts/choices.h"
#include "module/prompts/prompts.h"
#include "module/reading/display.h"
#include "module/reading/quickscan.h"
#include "module/reading/search.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/store/user_record.h"

namespace quimet {
namespace {

// A bit set here stays in the channel area's flags across input lines, until some code clears it.
void set_flag(int16_t bit) { area().area_flags |= bit; }
void clear_flag(int16_t bit) {
  area().area_flags = static_cast<int16_t>(area().area_flags & ~bit);
}
bool flag_set(int16_t bit) { return (area().area_flags & bit) != 0; }

bool searching() { return flag_set(kSearching); }

// Reading inside a sweep: mode 1 or 2 while no search runs (during a
// search `mode` holds the field searched instead).
bool quickscan_reading() {
  const int16_t mode = area().mode;
  return (mode == kQuickscanAll || mode == kQuickscanList) && !searching();
}

// Sets the lookup key and shows the nearest message from it.
int16_t show_nearest_from(int32_t number, int after_step) {
  set_message_key(number);
  return show_nearest(after_step);
}

void read_new_messages() {
  if (find_first_new() == 0) {
    error_reprompt(kNothingNew);
    return;
  }
  ChannelArea& a = area();
  a.mode = kNewOnly;
  // Zero makes the next step count from the message on display instead of from a position left by
  // an earlier jump or prompt.
  a.cursor = 0;
  show_message_and_reading_prompt();
}

}  // namespace

void show_message_and_reading_prompt() {
  display_message(1);
  show_prompt(kReadingPrompt);
}

// Sets a one-step reversal that step_message reads through reading_backward. The flag is dropped
// again by show_nearest on success or by end_of_messages on failure, so later steps run in the
// normal direction.
void step_back_once() {
  if (searching()) {
    unknown_command('P');
    return;
  }
  set_flag(kReverseStep);
  step_message();
}

void skip_rest_of_board() {
  if (!quickscan_reading()) {
    unknown_command('S');
    return;
  }
  // Must come before the increment, because mark_all_read works on current_board and would
  // otherwise mark the following sub-board.
  mark_all_read();
  ++area().current_board;
  continue_quickscan();
}

// A number typed at the reading prompt: the message read before the jump
// stays the point later steps continue from.
void jump_to_typed_number() {
  ChannelArea& a = area();
  // Saved before pick_message, which replaces the message at hand. Jumping from 12 to 40 leaves
  // cursor at 12, so the next forward step looks from 13, not 41.
  a.cursor = a.message.number;
  if (pick_message(0) != 0) show_message_and_reading_prompt();
}

bool reading_backward() {
  const bool reverse_read = area().mode == kReverseFrom;
  // The two conditions cancel out: one step back during a reverse read goes up in number, while in
  // any other mode it goes down.
  return reverse_read != flag_set(kReverseStep);
}

bool may_change_message() {
  const ChannelArea& a = area();
  return is_privileged() || is_director(a.current_board) ||
         is_author(a.message);
}

void mark_all_read() {
  const int f = area().current_board;
  if (!board_number_valid(f)) return;
  // Assigned outright rather than raised as the display does, so the mark ends exactly at the
  // table's highest number.
  area().user_record.last_read[f] = table().high_message[f];
}

void read_options_command() {
  if (next_word_is_number()) {
    if (pick_message(0) != 0) {
      display_message(0);
      show_prompt(kReadOptionsPrompt);
    }
    return;
  }
  ChannelArea& a = area();
  const char letter = host::next_command_char();
  switch (letter) {
    case 'F':
      a.cursor = 1;
      a.mode = kForwardFrom;
      show_prompt(kForwardFromPrompt);
      break;
    case 'N':
      read_new_messages();
      break;
    case 'R':
      a.cursor = board_number_valid(a.current_board)
                     ? table().high_message[a.current_board]
                     : 0;
      a.mode = kReverseFrom;
      show_prompt(kReverseFromPrompt);
      break;
    case 'S':
      show_prompt(kSearchFieldPrompt);
      break;
    default:
      unknown_command(letter);
      break;
  }
}

// `how` only chooses between nearest and exact lookup. The direction of a nearest lookup comes
// from the channel's mode, so the mode must be set before this is called. Nearest lookups also
// display the message; an exact one only loads it and leaves showing it to the caller.
int16_t pick_message(int16_t how) {
  if (!next_word_is_number()) {
    error_reprompt(kNotAMessageNumber);
    return 0;
  }
  const int32_t n = host::next_command_long();
  if (how == kForwardFrom || how == kReverseFrom) {
    return show_nearest_from(n, 0);
  }
  if (take_message(find_message(n)) == 0) {
    error_reprompt(kNoSuchMessage, host::long_text(n));
    return 0;
  }
  return 1;
}

int16_t pick_own_message() {
  // No complaint is needed here, since pick_message has already given one and repeated the prompt.
  if (pick_message(0) == 0) return 0;
  if (may_change_message()) return 1;
  error_reprompt(kNotYours, host::long_text(area().message.number));
  return 0;
}

void step_message() {
  const ChannelArea& a = area();
  // A positive cursor takes precedence over the message at hand; a running search uses neither and
  // goes on through start_search.
  const int32_t base = a.cursor > 0 ? a.cursor : a.message.number;
  if (searching()) {
    start_search();
    return;
  }
  // Wider arithmetic: stepping up from the highest number a message can
  // have finds nothing rather than wrapping round.
  const int64_t candidate =
      static_cast<int64_t>(base) + (reading_backward() ? -1 : 1);
  if (candidate < 0 || candidate > std::numeric_limits<int32_t>::max()) {
    end_of_messages(1);
    return;
  }
  (void)show_nearest_from(static_cast<int32_t>(candidate), 1);
}

// Expects the lookup key to be in message_buffer already, and takes a copy of it for the call.
// With messages 5 and 9 stored, a key of 7 finds 9 going forward and 5 going backward.
int16_t show_nearest(int after_step) {
  uint8_t key[kMessageKey0Size];
  copy_message_key(*message_buffer, key);
  const int code =
      reading_backward() ? host::kGetLessOrEqual : host::kGetGreaterOrEqual;
  if (take_message(host::get_record(message_buffer, key, 0, code)) == 0) {
    end_of_messages(after_step);
    return 0;
  }
  // Cleared only after the lookup, whose direction depends on it.
  clear_flag(kReverseStep);
  area().cursor = 0;
  show_message_and_reading_prompt();
  return 1;
}

void end_of_messages(int after_step) {
  // Tested first, so that a failed step back during a quickscan repeats the prompt instead of
  // moving on to the next sub-board.
  if (flag_set(kReverseStep)) {
    clear_flag(kReverseStep);
    error_reprompt(kNothingBehind);
    return;
  }
  if (quickscan_reading()) {
    ++area().current_board;
    continue_quickscan();
    return;
  }
  print_message(after_step != 0 ? kReadingRanOut : kNothingFromNumber);
  show_prompt(kBoardMenuPrompt);
}

int resume_reading() {
  ChannelArea& a = area();
  if ((a.area_flags & kReturnToReading) != 0) {
    // Cleared before stepping, so one request resumes reading once; the next call without a new
    // request shows the prompt of the last menu and returns 0.
    a.area_flags = static_cast<int16_t>(a.area_flags & ~kReturnToReading);
    step_message();
    return 1;
  }
  show_prompt(prompt_of_state(a.menu));
  return 0;
}

}  // namespace quimet
