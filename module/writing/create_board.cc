// Sub-board creation: the topic and starting number prompts, the new
// table entry, and the setting keywords of a description.
#include "module/writing/create_board.h"

#include <cstring>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/input.h"
#include "module/host/text.h"
#include "module/layouts/text_field.h"
#include "module/prompts/prompts.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/writing/compose.h"

namespace quimet {
namespace {

constexpr int kSettingCount = 4;
constexpr int kFirstNumericKeyword = 10;

// Keyword k into scratch_text, cut to the 40 characters the field holds.
void hold_keyword(int k) {
  char* held = area().scratch_text;
  const char* keyword = keyword_texts[k];
  set_text_field(held, kScratchTextSize, keyword != nullptr ? keyword : "");
}

// The same letter-case folding as the host's text comparison (ASCII only).
bool is_digit(char c) {
  return (host::char_class[static_cast<unsigned char>(c)] & host::kCharDigit) !=
         0;
}

// What keyword k does once found at `at` in the description of sub-board f.
void apply_keyword(int f, int k, const char* at) {
  BoardTable& t = table();
  if (k <= kAccessPrivate) {
    t.access_type[f] = static_cast<int16_t>(k);
  } else if (k < kFirstNumericKeyword) {
    t.flags[f] = static_cast<int16_t>(t.flags[f] | (kPostingClosed << (k - 4)));
  } else {
    t.settings[f][k - kFirstNumericKeyword] = keyword_number(at);
  }
}

}  // namespace

void take_topic() {
  read_line_input(area().scratch_text);
  show_prompt(kFirstNumberPrompt);
}

void take_starting_number() {
  ChannelArea& a = area();
  a.cursor = host::next_command_long();
  if (a.cursor > 0) {
    begin_message(1);
  } else {
    error_reprompt(kFirstNumberTooLow);
  }
}

void create_sub_board() {
  ChannelArea& a = area();
  const int f = a.current_board;
  if (!board_number_valid(f)) return;
  BoardTable& t = table();
  set_text_field(t.topic[f], a.scratch_text);
  std::memset(t.director[f], 0, kDirectorSize);
  std::strcpy(t.director[f], kDefaultDirector);
  t.message_count[f] = 0;
  t.high_message[f] = a.cursor - 1;
  t.generation[f] = 0;
  apply_setting_keywords();
}

void apply_setting_keywords() {
  ChannelArea& a = area();
  const int f = a.current_board;
  if (!board_number_valid(f)) return;
  BoardTable& t = table();
  t.flags[f] = 0;
  const int16_t access_before = t.access_type[f];
  t.access_type[f] = kAccessOpen;
  for (int slot = 0; slot < kSettingCount; ++slot) t.settings[f][slot] = 0;
  for (int k = kFirstKeyword; k <= kLastKeyword; ++k) {
    hold_keyword(k);
    const char* at = find_keyword(a.message.text());
    if (at != nullptr) apply_keyword(f, k, at);
  }
  if (t.access_type[f] != access_before) {
    t.generation[f] = static_cast<int16_t>(t.generation[f] + 1);
  }
}

int32_t keyword_number(const char* from) {
  const char* p = from;
  while (*p != '\0' && !is_digit(*p)) ++p;
  // Unsigned arithmetic wraps by definition; the 16 bits are then read as
  // a signed value.
  uint16_t value = 0;
  for (; is_digit(*p); ++p) {
    value =
        static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*p - '0'));
  }
  return static_cast<int16_t>(value);
}

}  // namespace quimet
