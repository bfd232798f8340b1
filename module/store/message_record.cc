// Message lookups and the placeholder descriptions.
#include "module/store/message_record.h"

#include <cstring>

#include "module/frame/module_state.h"
#include "module/host/clock.h"
#include "module/host/frame.h"
#include "module/host/output.h"
#include "module/messages/message_names.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"

namespace quimet {
namespace {

void seal_field(char* field, std::size_t size) { field[size - 1] = '\0'; }

// A placeholder description of sub-board `board` in message_buffer: the
// text of message 151, every other field zero apart from the key, the
// last-write stamp and the three texts.
std::size_t build_placeholder(int16_t board) {
  MessageRecord& m = *message_buffer;
  std::memset(&m, 0, static_cast<std::size_t>(message_record_length()));
  m.board = board;
  m.number = 0;
  m.date = host::current_date();
  m.time = host::current_time();
  std::strcpy(m.to, "All users");
  std::strcpy(m.from, "Sysop");
  std::strcpy(m.subject, "Missing Msg#0");
  return host::format_into(m.text(), static_cast<std::size_t>(max_text) + 1,
                           host::message_text(kPlaceholderDescription), {});
}

}  // namespace

int message_record_length() { return max_text + kMessageHeaderSize + 1; }

void copy_message_key(const MessageRecord& message,
                      uint8_t (&key)[kMessageKey0Size]) {
  std::memcpy(key,
              reinterpret_cast<const uint8_t*>(&message) + kMessageKey0Offset,
              kMessageKey0Size);
}

void seal_message(MessageRecord& message) {
  seal_field(message.to, sizeof message.to);
  seal_field(message.from, sizeof message.from);
  seal_field(message.subject, sizeof message.subject);
  seal_field(message.note, sizeof message.note);
  seal_field(message.real_author, sizeof message.real_author);
  message.text()[max_text] = '\0';
}

void set_message_key(int32_t n) {
  message_buffer->board = area().current_board;
  message_buffer->number = n;
}

int find_message(int32_t n) {
  set_message_key(n);
  uint8_t key[kMessageKey0Size];
  copy_message_key(*message_buffer, key);
  if (host::get_record(message_buffer, key, 0, host::kGetEqual) == 0) return 0;
  seal_message(*message_buffer);
  return 1;
}

int take_message(int found) {
  if (found == 0) return 0;
  ChannelArea& a = area();
  if (message_buffer->board != a.current_board) return 0;
  seal_message(*message_buffer);
  a.record_position = host::current_position();
  // The header and the text through its NUL: what lies after the NUL means
  // nothing (every write stores the text's own length), and a text is
  // mostly far shorter than the longest one allowed.
  const std::size_t used =
      kMessageHeaderSize + std::strlen(message_buffer->text()) + 1;
  std::memcpy(&a.message, message_buffer, used);
  return 1;
}

int find_first_new() {
  ChannelArea& a = area();
  const int f = a.current_board;
  if (!board_number_valid(f)) return 0;
  UserBoardRecord& record = a.user_record;
  if (record.last_read[f] > table().high_message[f]) record.last_read[f] = 0;
  set_message_key(record.last_read[f]);
  uint8_t key[kMessageKey0Size];
  copy_message_key(*message_buffer, key);
  return take_message(
      host::get_record(message_buffer, key, 0, host::kGetGreater));
}

void ensure_descriptions() {
  for (int16_t j = 1; j <= kBoardCount; ++j) {
    if (board_exists(j) == 0) continue;
    message_buffer->board = j;
    message_buffer->number = 0;
    uint8_t key[kMessageKey0Size];
    copy_message_key(*message_buffer, key);
    if (host::query_key(key, 0, host::kQueryEqual) != 0) continue;
    const std::size_t text_length = build_placeholder(j);
    (void)host::insert_record_sized(
        message_buffer, static_cast<int>(kMessageHeaderSize + 1 + text_length));
  }
}

}  // namespace quimet
