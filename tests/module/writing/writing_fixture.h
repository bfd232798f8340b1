// Shared pieces of the writing tests (composing, posting, sub-board
// creation, copy, move and delete): a harness on the fixture message file
// with readable setting keywords, users entered into the module and taken
// to a sub-board menu, sub-boards and messages set up directly, and what
// the message file and the table hold afterwards.
//
// The fixture message file prints message n as "M<n>" with its arguments
// ("M108|5 "), so a test sees exactly which message came with which
// arguments. The editor's own texts are the host's.
#ifndef QUILLMERE_TESTS_MODULE_WRITING_WRITING_FIXTURE_H_
#define QUILLMERE_TESTS_MODULE_WRITING_WRITING_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "module/frame/module_state.h"
#include "module/host/clock.h"
#include "module/host/records.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/writing/compose.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {

// The setting keywords 1 to 13 of the tests, as the shipped file has them.
inline constexpr const char* kTestKeywords[] = {
    "/OPEN/",      "/READONLY/", "/PRIVATE/", "/CLOSED/", "/LOCKED/",
    "/ANONYMOUS/", "/COLOUR/",   "/SCREEN/",  "/ANYTO/",  "/SET-A/",
    "/SET-B/",     "/SET-C/",    "/SET-D/"};

inline FixtureMessages writing_messages() {
  FixtureMessages messages;
  for (int k = 1; k <= 13; ++k) {
    messages.options[134 + k] = kTestKeywords[k - 1];
  }
  return messages;
}

inline HarnessOptions writing_options() {
  return fixture_options(writing_messages());
}

inline AccountOptions sysop() {
  AccountOptions account;
  account.sysop = true;
  return account;
}

// A message as the file holds it: the header and the text.
struct StoredMessage {
  MessageRecord header;
  std::string text;
};

// Message `number` of sub-board `board` as the message file holds it.
inline std::optional<StoredMessage> stored_message(int board, int32_t number) {
  std::optional<StoredMessage> found;
  in_call(-1, [&] {
    std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
    auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
    m->board = static_cast<int16_t>(board);
    m->number = number;
    uint8_t key[kMessageKey0Size];
    copy_message_key(*m, key);
    host::select_record_file(messages_file);
    if (host::get_record(buffer.data(), key, 0, host::kGetEqual) != 0) {
      found = StoredMessage{*m, std::string(m->text())};
    }
  });
  return found;
}

// Numbers of the stored messages of sub-board `board`, ascending.
inline std::vector<int32_t> stored_numbers(int board) {
  std::vector<int32_t> numbers;
  in_call(-1, [&] {
    std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
    auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
    m->board = static_cast<int16_t>(board);
    m->number = -1;
    host::select_record_file(messages_file);
    uint8_t key[kMessageKey0Size];
    copy_message_key(*m, key);
    while (host::get_record(buffer.data(), key, 0, host::kGetGreater) != 0 &&
           m->board == board) {
      numbers.push_back(m->number);
      copy_message_key(*m, key);
    }
  });
  return numbers;
}

// Stores a message directly, as posting would, and returns its position.
inline int32_t put_message(int board, int32_t number, const std::string& text,
                           const char* from = "Writer",
                           const char* subject = "Subject") {
  int32_t position = 0;
  in_call(-1, [&] {
    std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
    auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
    m->board = static_cast<int16_t>(board);
    m->number = number;
    std::strcpy(m->to, "All users");
    std::strncpy(m->from, from, kNameSize - 1);
    std::strncpy(m->real_author, from, kNameSize - 1);
    std::strncpy(m->subject, subject, kSubjectSize - 1);
    std::memcpy(m->text(), text.data(), text.size());
    host::select_record_file(messages_file);
    EXPECT_NE(host::insert_record_sized(
                  buffer.data(),
                  kMessageHeaderSize + 1 + static_cast<int>(text.size())),
              0);
    position = host::current_position();
  });
  return position;
}

// Makes sub-board f exist with `topic` (open, Director "Sysop"), its
// numbers handed out up to `high`, and a description addressed to `to`.
inline void make_board(int f, const char* topic, int32_t high = 0,
                       const char* to = "All users") {
  create_board(f, topic);
  table().high_message[f] = high;
  in_call(-1, [&] {
    std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
    auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
    m->board = static_cast<int16_t>(f);
    std::strncpy(m->to, to, kNameSize - 1);
    std::strcpy(m->from, "Sysop");
    std::strcpy(m->text(), "About this sub-board.\r");
    host::select_record_file(messages_file);
    EXPECT_NE(host::insert_record_sized(
                  buffer.data(), kMessageHeaderSize + 1 +
                                     static_cast<int>(std::strlen(m->text()))),
              0);
  });
}

// The host's date and time words now.
struct Stamp {
  uint16_t date;
  uint16_t time;
};
inline Stamp now() {
  Stamp stamp{};
  in_call(-1, [&] {
    stamp.date = host::current_date();
    stamp.time = host::current_time();
  });
  return stamp;
}

// The bytes a message record is stored with: the header, the text, its
// NUL.
inline std::string record_bytes(const MessageRecord& header,
                                const std::string& text) {
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) +
         text + '\0';
}

// Logs `user_id` on and enters the module at the main menu (after the
// logon's new-message notice, when there is one).
inline int enter_as(Harness& h, const std::string& user_id,
                    const AccountOptions& account = {}) {
  const int channel = h.log_on(user_id, account);
  const std::string menu = account.sysop ? "M14|4.10 " : "M17|4.10 ";
  const std::string entered = h.enter(channel);
  EXPECT_TRUE(entered == menu || entered == "M13 " + menu) << entered;
  return channel;
}

// From the main menu to the full menu of sub-board f.
inline void go_to_board(Harness& h, int channel, int f) {
  const std::string shown = h.type(channel, "s " + std::to_string(f));
  EXPECT_NE(shown.find("|S" + std::to_string(f) + "/"), std::string::npos)
      << shown;
  EXPECT_EQ(h.user(channel).sub_state, 27);
}

// The sub-board's counters, copied out of the shared table.
struct Counters {
  int32_t high_message;
  int32_t message_count;
};
inline Counters counters(int f) {
  return {table().high_message[f], table().message_count[f]};
}

}  // namespace quimet::testing

#endif  // QUILLMERE_TESTS_MODULE_WRITING_WRITING_FIXTURE_H_
