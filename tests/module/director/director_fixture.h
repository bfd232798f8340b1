// A harness for the Director options: sub-board 3 "Games" with Dora as its
// Director, and the users a grant is made to. Every user's record exists in
// QUIMETUS.DAT as logging on leaves it; a user is "online in the module"
// when the test says so (module_state), with his record in his area.
//
// Answers are handed to the handlers as the dispatcher does: the line is
// the channel's input, parsed, and the handler of the prompt runs in a host
// call for the channel.
#ifndef QUILLMERE_TESTS_MODULE_DIRECTOR_DIRECTOR_FIXTURE_H_
#define QUILLMERE_TESTS_MODULE_DIRECTOR_DIRECTOR_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/channel.h"
#include "host/core/host.h"
#include "module/admin/director_options.h"
#include "module/frame/module_state.h"
#include "module/host/input.h"
#include "module/host/records.h"
#include "module/host/users.h"
#include "module/prompts/choices.h"
#include "module/prompts/prompts.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/user_record.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {

inline constexpr int kGames = 3;

// The stored record of `user_id`, read straight from QUIMETUS.DAT inside a
// call; false when there is none.
inline bool stored_user_record(const char* user_id, UserBoardRecord& record) {
  bool found = false;
  in_call(-1, [&] {
    char key[kUserIdSize] = {};
    std::strncpy(key, user_id, kUserIdSize - 1);
    host::select_record_file(users_file);
    found = host::get_record(&record, key, 0, host::kGetEqual) != 0;
    host::select_record_file(messages_file);
  });
  return found;
}

// The bytes of a record, for comparing whole records.
inline std::string record_bytes(const UserBoardRecord& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

class DirectorTest : public ::testing::Test {
 protected:
  explicit DirectorTest(HarnessOptions options = fixture_options())
      : h_(std::move(options)) {
    create_board(kGames, "Games");
    std::strcpy(table().director[kGames], "Dora");
    table().access_type[kGames] = kAccessPrivate;
    dora_ = log_on_with_record("Dora");
    h_.user(dora_).module_state = module_number;
    in_call(dora_, [] { area().current_board = kGames; });
  }

  // Logs `user_id` on and loads (creating) his record into his area.
  int log_on_with_record(const char* user_id) {
    const int channel = h_.log_on(user_id);
    in_call(channel, [] { load_user_record(); });
    (void)h_.take_output(channel);
    return channel;
  }

  // A user who has a record but is not online.
  void make_offline_user(const char* user_id) {
    h_.hang_up(log_on_with_record(user_id));
  }

  // A user online in the module, his own record in his area.
  int make_online_user(const char* user_id) {
    const int channel = log_on_with_record(user_id);
    h_.user(channel).module_state = module_number;
    return channel;
  }

  // `line` typed at `channel` and handled by `handler`; what was sent.
  std::string answer(int channel, const std::string& line, void (*handler)()) {
    h_.host().channel(channel)->input.store(line);
    in_call(channel, [handler] {
      host::parse_input();
      handler();
    });
    return h_.take_output(channel);
  }

  // Dora at the Director options prompt, then 'A'.
  std::string begin_grant() {
    in_call(dora_, [] { show_prompt(kDirectorOptionsPrompt); });
    (void)h_.take_output(dora_);
    return answer(dora_, "A", director_options_command);
  }

  // A whole grant by Dora: 'A', the user, the value.
  void grant(const std::string& user, const std::string& value) {
    (void)begin_grant();
    (void)answer(dora_, user, take_grant_user);
    (void)answer(dora_, value, take_grant_value);
  }

  int16_t sub_state(int channel) { return h_.user(channel).sub_state; }

  // A copy of the record in `channel`'s area.
  UserBoardRecord area_record(int channel) {
    UserBoardRecord copy{};
    in_call(channel, [&] { copy = area().user_record; });
    return copy;
  }

  Harness h_;
  int dora_ = -1;
};

}  // namespace quimet::testing

#endif  // QUILLMERE_TESTS_MODULE_DIRECTOR_DIRECTOR_FIXTURE_H_
