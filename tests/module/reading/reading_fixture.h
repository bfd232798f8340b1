// Shared pieces of the reading tests: messages stored straight into
// QUIMETMS.DAT with the record engine, a fixture with an ordinary user, a
// Director and a sysop inside the module at sub-board 3, handlers run with
// a typed line inside a host call, and the numbers of the messages an
// output shows.
#ifndef QUILLMERE_TESTS_MODULE_READING_READING_FIXTURE_H_
#define QUILLMERE_TESTS_MODULE_READING_READING_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/host.h"
#include "module/frame/module_state.h"
#include "module/host/input.h"
#include "module/host/records.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/store/user_record.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {

// 03/14/26 and 10:05 as packed DOS words.
inline constexpr uint16_t kDate = ((2026 - 1980) << 9) | (3 << 5) | 14;
inline constexpr uint16_t kTime = (10 << 11) | (5 << 5);

// A message as a test stores it; every field has a plain default.
struct StoredMessage {
  int16_t board = 3;
  int32_t number = 1;
  std::string text = "Hello";
  std::string from = "Writer";
  std::string to = "All users";
  std::string subject = "Subject";
  std::string note{};
  std::string real_author = "Writer";
  int32_t reply_to = 0;
  int16_t reply_count = 0;
  int16_t message_flags = 0;
};

// Stores `m` as posting does (header and text, 252 + text length bytes).
// Call inside a host call. Returns the record's position.
inline int32_t store_message(const StoredMessage& m) {
  std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
  auto* r = reinterpret_cast<MessageRecord*>(buffer.data());
  r->created_date = kDate;
  r->created_time = kTime;
  r->board = m.board;
  r->number = m.number;
  r->reply_to = m.reply_to;
  r->date = kDate;
  r->time = kTime;
  std::strncpy(r->to, m.to.c_str(), kNameSize - 1);
  std::strncpy(r->from, m.from.c_str(), kNameSize - 1);
  std::strncpy(r->subject, m.subject.c_str(), kSubjectSize - 1);
  std::strncpy(r->note, m.note.c_str(), kSubjectSize - 1);
  r->reply_count = m.reply_count;
  std::strncpy(r->real_author, m.real_author.c_str(), kNameSize - 1);
  r->message_flags = m.message_flags;
  std::memcpy(r->text(), m.text.data(), m.text.size());
  host::select_record_file(messages_file);
  EXPECT_EQ(host::insert_record_sized(
                r, static_cast<int>(kMessageHeaderSize + 1 + m.text.size())),
            1)
      << "message " << m.number << " of sub-board " << m.board;
  return host::current_position();
}

// Deletes message `number` of sub-board `board` as another user, the cap or
// a purge would. Call inside a host call.
inline void remove_message(int16_t board, int32_t number) {
  MessageRecord key_record{};
  key_record.board = board;
  key_record.number = number;
  uint8_t key[kMessageKey0Size];
  copy_message_key(key_record, key);
  host::select_record_file(messages_file);
  ASSERT_EQ(host::get_record(nullptr, key, 0, host::kGetEqual), 1);
  ASSERT_EQ(host::delete_record(), 1);
}

// Whether message `number` of sub-board `board` is stored. Inside a call.
inline bool message_stored(int16_t board, int32_t number) {
  MessageRecord key_record{};
  key_record.board = board;
  key_record.number = number;
  uint8_t key[kMessageKey0Size];
  copy_message_key(key_record, key);
  host::select_record_file(messages_file);
  return host::get_record(nullptr, key, 0, host::kGetEqual) != 0;
}

// How many messages sub-board `board` holds in the file. Inside a call.
inline int stored_count(int16_t board) {
  MessageRecord key_record{};
  key_record.board = board;
  key_record.number = 0;
  uint8_t key[kMessageKey0Size];
  copy_message_key(key_record, key);
  host::select_record_file(messages_file);
  int count = 0;
  std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
  auto* r = reinterpret_cast<MessageRecord*>(buffer.data());
  int found = host::get_record(r, key, 0, host::kGetGreaterOrEqual);
  while (found != 0 && r->board == board) {
    ++count;
    copy_message_key(*r, key);
    found = host::get_record(r, key, 0, host::kGetGreater);
  }
  return count;
}

// The numbers of the messages shown in `output`, in order: each display's
// first line holds "#: " and the number.
inline std::vector<int32_t> shown_numbers(std::string_view output) {
  std::vector<int32_t> numbers;
  for (std::size_t at = output.find("#: "); at != std::string_view::npos;
       at = output.find("#: ", at + 3)) {
    numbers.push_back(static_cast<int32_t>(
        std::atol(std::string(output.substr(at + 3, 12)).c_str())));
  }
  return numbers;
}

// A harness on the fixture message file with three users inside the
// module: Ursula (ordinary), Dora (Director of sub-board 3, "Games") and
// Simon (sysop), each with sub-board 3 current. Sub-board 5 is "Music".
class ReadingTest : public ::testing::Test {
 protected:
  explicit ReadingTest(const FixtureMessages& messages = {})
      : h_(fixture_options(messages)) {
    user_ = h_.log_on("Ursula");
    director_ = h_.log_on("Dora");
    AccountOptions sysop_account;
    sysop_account.sysop = true;
    sysop_ = h_.log_on("Simon", sysop_account);
    create_board(3, "Games");
    std::strcpy(table().director[3], "Dora");
    create_board(5, "Music");
    for (int channel : {user_, director_, sysop_}) {
      (void)h_.enter(channel);
      in_call(channel, [] {
        load_user_record();
        area().current_board = 3;
      });
      (void)h_.take_output(channel);
    }
  }

  // Stores the messages and raises each sub-board's high_message to the
  // highest number given.
  void store(std::initializer_list<StoredMessage> messages) {
    in_call(-1, [&] {
      for (const StoredMessage& m : messages) {
        (void)store_message(m);
        if (m.number > table().high_message[m.board]) {
          table().high_message[m.board] = m.number;
        }
      }
    });
  }

  // Runs `handler` inside a host call for `channel` with `line` as the
  // typed input, parsed, and returns what the channel was sent.
  std::string run(int channel, std::string_view line,
                  const std::function<void()>& handler) {
    h_.host().channel(channel)->input.store(line);
    in_call(channel, [&] {
      host::parse_input();
      handler();
    });
    return h_.take_output(channel);
  }

  // Runs `body` inside a host call for `channel` (to set up or look at its
  // area) and drops what it sent.
  void with_area(int channel, const std::function<void(ChannelArea&)>& body) {
    in_call(channel, [&] { body(area()); });
    (void)h_.take_output(channel);
  }

  int16_t sub_state(int channel) { return h_.user(channel).sub_state; }

  Harness h_;
  int user_ = -1, director_ = -1, sysop_ = -1;
};

}  // namespace quimet::testing

#endif  // QUILLMERE_TESTS_MODULE_READING_READING_FIXTURE_H_
