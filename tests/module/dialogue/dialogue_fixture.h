// Shared pieces of the dialogue tests (input routine, menus, sysop
// options): a harness on the fixture message file whose unknown-command
// messages show the letter typed, users entered into the module, direct
// set-up of a user's dialogue state, and reading back what the record
// files hold.
#ifndef QUILLMERE_TESTS_MODULE_DIALOGUE_DIALOGUE_FIXTURE_H_
#define QUILLMERE_TESTS_MODULE_DIALOGUE_DIALOGUE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "module/frame/module_state.h"
#include "module/host/records.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/store/user_record.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {

// The fixture messages, with 132 and 133 showing the command letter as a
// character ("M132|Z ") rather than its code.
inline FixtureMessages dialogue_messages() {
  FixtureMessages messages;
  messages.texts[132] = "M132|%c ";
  messages.texts[133] = "M133|%c ";
  return messages;
}

inline AccountOptions sysop_account() {
  AccountOptions account;
  account.sysop = true;
  return account;
}

// Logs `user_id` on and enters the module; the entry's output (the full
// main menu) is checked so that a test never starts from a failed entry.
inline int enter_as(Harness& h, const std::string& user_id,
                    const AccountOptions& account = {}) {
  const int channel = h.log_on(user_id, account);
  const std::string entered = h.enter(channel);
  EXPECT_EQ(entered, account.sysop ? "M14|4.10 " : "M17|4.10 ");
  return channel;
}

// Runs `change` on the channel's area inside a host call, then discards
// whatever that call sent.
inline void with_area(Harness& h, int channel,
                      const std::function<void(ChannelArea&)>& change) {
  in_call(channel, [&] { change(area()); });
  (void)h.take_output(channel);
}

// Puts the user at `sub_state` with `menu` as the last menu shown and
// `board` as the current sub-board; mode, the area flags, the default reply
// and the header of the message at hand are cleared.
inline void place_at(Harness& h, int channel, int sub_state, int menu,
                     int board) {
  with_area(h, channel, [&](ChannelArea& a) {
    a.menu = static_cast<int16_t>(menu);
    a.current_board = static_cast<int16_t>(board);
    a.mode = 0;
    a.area_flags = 0;
    a.default_reply = 0;
    std::memset(&a.message, 0, sizeof a.message);
  });
  h.user(channel).sub_state = static_cast<int16_t>(sub_state);
}

// The record QUIMETUS.DAT holds for `user_id`, or none.
inline std::optional<UserBoardRecord> stored_user_record(
    const std::string& user_id) {
  std::optional<UserBoardRecord> found;
  in_call(-1, [&] {
    char key[kUserIdSize] = {};
    std::strncpy(key, user_id.c_str(), kUserIdSize - 1);
    UserBoardRecord record{};
    host::select_record_file(users_file);
    if (host::get_record(&record, key, 0, host::kGetEqual) != 0) {
      found = record;
    }
    host::select_record_file(messages_file);
  });
  return found;
}

// The table QUIMETMC.DAT holds (not the in-memory one).
inline BoardTable stored_board_table() {
  BoardTable stored{};
  in_call(-1, [&] {
    host::select_record_file(table_file);
    EXPECT_NE(host::get_record(&stored, nullptr, 0, host::kGetFirst), 0);
    host::select_record_file(messages_file);
  });
  return stored;
}

// Stores a description (message 0) with `text` for sub-board f.
inline void insert_description(int f, const char* text) {
  in_call(-1, [&] {
    std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
    auto* message = reinterpret_cast<MessageRecord*>(buffer.data());
    message->board = static_cast<int16_t>(f);
    message->number = 0;
    std::strcpy(message->to, "All users");
    std::strcpy(message->from, "Sysop");
    std::strcpy(message->text(), text);
    host::select_record_file(messages_file);
    EXPECT_NE(host::insert_record_sized(
                  buffer.data(),
                  kMessageHeaderSize + 1 + static_cast<int>(std::strlen(text))),
              0);
  });
}

// The sub-states that have a row in the routing table.
inline const std::vector<int>& routed_sub_states() {
  static const std::vector<int> states = {
      0,  18, 22, 27,  30,  31,  33,  38,  40,  42,  46,  47,
      70, 73, 75, 79,  84,  85,  86,  87,  92,  93,  94,  96,
      97, 98, 99, 102, 103, 105, 106, 114, 116, 117, 118, 123};
  return states;
}

}  // namespace quimet::testing

#endif  // QUILLMERE_TESTS_MODULE_DIALOGUE_DIALOGUE_FIXTURE_H_
