// The search of a sub-board by addressee, author, subject or text, cut into
// steps of one message each.
//
// The states and the routine behind each transition:
//
//   prompt 42 --choose_search_field--> prompt 40 --text--> start_search
//   start_search            sub-state 150, one event 240 posted
//   event 240 at 150        search_step:
//     a miss                  ".\b", event 240 posted again, still at 150
//     a match                 the message and prompt 70 (N: start_search)
//     the sub-board's end     message 45, end_search
//   any line at 150         end_search (the event already posted then
//                           finds another sub-state: default_status)
//   end_search              `searching` cleared, prompt 38
//
// Each step does one keyed lookup and one field scan and returns to the
// host, which serves every other channel before the next step: the search
// never holds another user's line back by more than one message.
#include "module/reading/search.h"

#include <cstdint>
#include <limits>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/frame.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/records.h"
#include "module/host/users.h"
#include "module/prompts/prompts.h"
#include "module/reading/display.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"

namespace quimet {
namespace {

// The sub-state while a step is pending: not a prompt.

// Values of ChannelArea::mode during a search: the field searched (the
// user types them as 1 to 4). Any other value searches the text.
constexpr int16_t kFieldTo = 0;
constexpr int16_t kFieldFrom = 1;
constexpr int16_t kFieldSubject = 2;
constexpr int16_t kFieldText = 3;

int16_t& sub_state() { return host::current_user().sub_state; }

const char* searched_field(const MessageRecord& m, int16_t mode) {
  switch (mode) {
    case kFieldTo:
      return m.to;
    case kFieldFrom:
      return m.from;
    case kFieldSubject:
      return m.subject;
    default:
      return m.text();
  }
}

// The next message above the search position, taken into the channel
// area; false when the sub-board has none.
bool take_next_candidate() {
  const int32_t position = area().cursor;
  if (position == std::numeric_limits<int32_t>::max()) return false;
  set_message_key(position + 1);
  uint8_t key[kMessageKey0Size];
  copy_message_key(*message_buffer, key);
  return take_message(host::get_record(message_buffer, key, 0,
                                       host::kGetGreaterOrEqual)) != 0;
}

void show_match() {
  print_text("\r");
  display_message(1);
  show_prompt(kReadingPrompt);
}

}  // namespace

void choose_search_field() {
  const int n = host::next_command_int() - 1;
  if (n < kFieldTo || n > kFieldText) {
    error_reprompt(kSearchFieldInvalid);
    return;
  }
  ChannelArea& a = area();
  a.mode = static_cast<int16_t>(n);
  a.cursor = 0;
  show_prompt(kSearchTextPrompt);
}

void start_search() {
  sub_state() = kSearchStepping;
  print_message(kSearchGoesOn);
  print_text("\rSearching...");
  host::post_status(host::current_channel(), kSearchStatusCode);
}

void status_routine() {
  if (host::status_code() == kSearchStatusCode &&
      sub_state() == kSearchStepping) {
    search_step();
    return;
  }
  host::default_status();
}

void search_step() {
  host::select_message_file(message_file);
  host::select_record_file(messages_file);
  ChannelArea& a = area();
  if (take_next_candidate()) {
    a.cursor = a.message.number;
    // find_keyword looks for scratch_text, the search text, at every
    // position of the field; an empty field never matches.
    if (find_keyword(searched_field(a.message, a.mode)) != nullptr) {
      show_match();
    } else {
      print_text(".\b");
      host::post_status(host::current_channel(), kSearchStatusCode);
    }
  } else {
    print_message(kNoFurtherMatch);
    end_search();
  }
  host::send_output(host::current_channel());
}

void end_search() {
  area().area_flags = static_cast<int16_t>(area().area_flags & ~kSearching);
  show_prompt(kReadOptionsPrompt);
}

}  // namespace quimet
