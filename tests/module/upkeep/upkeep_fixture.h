// Setting up a message store for the upkeep tests: messages inserted as
// records straight into QUIMETMS.DAT (inside a host call, as the module
// does), and the store read back in key order.
#ifndef QUILLMERE_TESTS_MODULE_UPKEEP_UPKEEP_FIXTURE_H_
#define QUILLMERE_TESTS_MODULE_UPKEEP_UPKEEP_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "module/frame/module_state.h"
#include "module/host/records.h"
#include "module/store/board_table.h"
#include "module/store/message_record.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {

// (sub-board, number) of a stored message.
using MessageKey = std::pair<int, int>;

// The packed DOS date of day `day` of March 2026, and a time of day.
constexpr uint16_t march_2026(int day) {
  return static_cast<uint16_t>(((2026 - 1980) << 9) | (3 << 5) | day);
}
constexpr uint16_t dos_time(int hour, int minute) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5));
}

// Stores message `number` of sub-board `board` with the creation stamp
// (date, time); a description (number 0) carries 0/0 unless told. Returns
// the record's position.
inline int32_t insert_message(int16_t board, int32_t number, uint16_t date = 0,
                              uint16_t time = 0) {
  int32_t position = 0;
  in_call(-1, [&] {
    std::vector<char> bytes(static_cast<std::size_t>(message_record_length()));
    auto& m = *reinterpret_cast<MessageRecord*>(bytes.data());
    m.board = board;
    m.number = number;
    m.created_date = date;
    m.created_time = time;
    std::strcpy(m.to, "All users");
    std::strcpy(m.from, "Sysop");
    const std::string text =
        "S" + std::to_string(board) + "#" + std::to_string(number);
    std::strcpy(m.text(), text.c_str());
    host::select_record_file(messages_file);
    ASSERT_EQ(host::insert_record_sized(
                  &m, static_cast<int>(kMessageHeaderSize + 1 + text.size())),
              1);
    position = host::current_position();
  });
  return position;
}

// Every stored message, in key 0 order.
inline std::vector<MessageKey> stored_messages() {
  std::vector<MessageKey> keys;
  in_call(-1, [&] {
    host::select_record_file(messages_file);
    int found = host::get_record(message_buffer, nullptr, 0, host::kGetFirst);
    while (found != 0) {
      const int board = message_buffer->board;
      const int number = message_buffer->number;
      keys.emplace_back(board, number);
      uint8_t key[kMessageKey0Size];
      copy_message_key(*message_buffer, key);
      found = host::get_record(message_buffer, key, 0, host::kGetGreater);
    }
  });
  return keys;
}

// Fixture options with the message cap (option 9) at `cap`.
inline HarnessOptions options_with_cap(int cap) {
  FixtureMessages messages;
  messages.options[kMaxTotalMessagesOption] = std::to_string(cap);
  return fixture_options(messages);
}

}  // namespace quimet::testing

#endif  // QUILLMERE_TESTS_MODULE_UPKEEP_UPKEEP_FIXTURE_H_
