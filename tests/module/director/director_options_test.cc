// The Director options prompt (30): its command letters and the prompts
// they lead to, and find_online_user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/module/director/director_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::EndsWith;

// The typed forms mix case and length: "c" works like a capital, and "rename" is settled by its
// first letter. Only the rename sets an input limit, the same 20 that its prompt shows.
TEST_F(DirectorTest, EachLetterLeadsToItsPrompt) {
  const struct {
    const char* typed;
    const char* output;
    int16_t state;
    int16_t input_limit;
  } cases[] = {
      {"A", "M31 ", 31, 0},
      {"c", "M96 ", 96, 0},
      {"M", "M98 ", 98, 0},
      {"rename", "M93|20 ", 93, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each round goes back to prompt 30 with mode cleared, because the case before it left the
    // channel at another prompt. The prompt's own text is then discarded so that the comparison
    // sees only the answer.
    in_call(dora_, [] {
      area().mode = 0;
      show_prompt(kDirectorOptionsPrompt);
    });
    (void)h_.take_output(dora_);
    EXPECT_EQ(answer(dora_, c.typed, director_options_command), c.output);
    EXPECT_EQ(sub_state(dora_), c.state);
    in_call(dora_, [&] { EXPECT_EQ(area().input_limit, c.input_limit); });
  }
}

TEST_F(DirectorTest, CopyKeepsTheReceivingSubBoardInMode) {
  in_call(dora_, [] { show_prompt(kDirectorOptionsPrompt); });
  (void)answer(dora_, "C", director_options_command);
  in_call(dora_, [] {
    EXPECT_EQ(area().mode, kGames);
    EXPECT_EQ(area().current_board, kGames);
  });
}

TEST_F(DirectorTest, AfterADropsTheRestOfTheLineAndSavesTheOwnRecord) {
  in_call(dora_, [] { area().user_record.last_read[kGames] = 33; });
  in_call(dora_, [] { show_prompt(kDirectorOptionsPrompt); });
  (void)h_.take_output(dora_);
  // The line is stored by hand instead of through answer(), since end_of_commands() has to be
  // asked in the same host call, straight after the handler.
  h_.host().channel(dora_)->input.store("A Tess 3");
  in_call(dora_, [] {
    host::parse_input();
    director_options_command();
    EXPECT_NE(host::end_of_commands(), 0) << "the rest of the line is gone";
  });
  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Dora", stored));
  // The mark 33 was set only in the channel's area, so finding it in the file proves that 'A'
  // saved the record before another one can take its place.
  EXPECT_EQ(stored.last_read[kGames], 33);
}

TEST_F(DirectorTest, AnUnknownLetterLeavesTheUserAtTheOptions) {
  in_call(dora_, [] { show_prompt(kDirectorOptionsPrompt); });
  (void)h_.take_output(dora_);
  EXPECT_THAT(answer(dora_, "Q", director_options_command),
              EndsWith("M30|Director Options "));
  EXPECT_EQ(sub_state(dora_), 30);
}

TEST_F(DirectorTest, FindOnlineUserFindsOnlyUsersInsideTheModule) {
  const int tess = make_online_user("Tess");
  const int outside = log_on_with_record("Olga");  // at the host's menu
  in_call(dora_, [&] {
    ASSERT_EQ(find_online_user("TESS"), 1);
    EXPECT_EQ(other_area, area_of(tess));
    EXPECT_EQ(host::other_channel(), tess);

    // This lookup follows a successful one, so the null pointer shows that a miss clears
    // other_area and does not leave Tess's area in it.
    EXPECT_EQ(find_online_user("Olga"), 0);
    EXPECT_EQ(other_area, nullptr);
    EXPECT_EQ(find_online_user("Nobody"), 0);
    EXPECT_EQ(other_area, nullptr);
  });
  (void)outside;
}

}  // namespace
}  // namespace quimet::testing
