// A sub-board whose table was saved behind its stored messages (its high
// number below a stored number) takes postings again after a start: the
// start raises the high number to the highest stored one and recounts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/writing/compose.h"
#include "tests/module/writing/writing_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

TEST(CounterMend, AHighNumberBehindTheMessagesIsRaisedAtStartUp) {
  TempHome home;
  HarnessOptions options = writing_options();
  options.home = home.path();
  {
    Harness h(options);
    make_board(2, "General", 4);
    make_board(3, "Archive", 2);
    for (int32_t n = 1; n <= 4; ++n) (void)put_message(2, n, "text\r");
    for (int32_t n = 1; n <= 2; ++n) (void)put_message(3, n, "text\r");
    table().message_count[2] = 4;
    table().message_count[3] = 2;
    in_call(-1, [] { save_board_table(); });
    // Messages 5 and 6 are stored, the table still says 4.
    (void)put_message(2, 5, "text\r");
    (void)put_message(2, 6, "text\r");
  }
  Harness h(options);
  EXPECT_EQ(counters(2).high_message, 6);
  EXPECT_EQ(counters(2).message_count, 6);
  EXPECT_EQ(counters(3).high_message, 2) << "a sound sub-board is left alone";
  EXPECT_EQ(counters(3).message_count, 2);
  EXPECT_THAT(h.console(),
              Contains(HasSubstr("sub-board 2: high number 4 raised to 6")));

  const int alice = enter_as(h, "Alice");
  go_to_board(h, alice, 2);
  in_call(alice, [&] {
    ChannelArea& a = area();
    std::memset(&a.message, 0, sizeof a.message);
    std::strcpy(a.message.to, "All users");
    std::strcpy(a.message.subject, "Subject");
    std::strcpy(a.message.text(), "Hello\r");
    post_message(kPostNew, 0);
  });
  EXPECT_THAT(h.take_output(alice), HasSubstr("M108|7 "));
  EXPECT_TRUE(stored_message(2, 7).has_value());
}

}  // namespace
}  // namespace quimet::testing
