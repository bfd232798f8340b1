// A posting is reported only once it is stored: the record engine is made
// to fail each of the posting's record operations in turn, and after every
// run the notice, the counters and the file agree. A failed operation
// rolls the whole call back, so the caller sees the host's line instead of
// anything the module said, and the sub-board still takes the next
// posting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/records/sqlite_db.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "tests/module/writing/writing_fixture.h"

namespace quimet::testing {
namespace {

using quillmere::records::FaultInjection;
using ::testing::HasSubstr;
using ::testing::Not;

struct PostingRun {
  bool failed_inside_the_module = false;
  bool fault_fired = false;
  bool stored = false;
  std::string shown;
};

// Alice posts message 5 of sub-board 2 while the nth record operation of
// the posting fails.
PostingRun post_failing_at(int nth) {
  PostingRun run;
  Harness h(writing_options());
  make_board(2, "General", 4);
  table().message_count[2] = 4;
  const int alice = enter_as(h, "Alice");
  go_to_board(h, alice, 2);
  const int64_t start = FaultInjection::count();
  in_call(alice, [&] {
    ChannelArea& a = area();
    std::memset(&a.message, 0, sizeof a.message);
    std::strcpy(a.message.to, "All users");
    std::strcpy(a.message.subject, "Subject");
    std::strcpy(a.message.text(), "Hello\r");
    FaultInjection::fail_nth(nth);
    post_message(kPostNew, 0);
    run.failed_inside_the_module = FaultInjection::count() - start >= nth;
  });
  run.fault_fired = FaultInjection::count() - start >= nth;
  FaultInjection::disarm();
  run.shown = h.take_output(alice);
  run.stored = stored_message(2, 5).has_value();
  // A failure of the host's commit after the module is the host's to
  // report; only the module's own steps are judged here.
  if (!run.failed_inside_the_module) return run;
  EXPECT_FALSE(run.stored) << "a failed operation fails the whole call";
  EXPECT_EQ(run.shown, quillmere::core::kNotSavedLine) << "the user is told";
  // The module's own numbers may be ahead (a skipped number), never
  // behind: the next posting is stored.
  EXPECT_GE(counters(2).high_message, 4);
  in_call(alice, [&] {
    ChannelArea& a = area();
    std::memset(&a.message, 0, sizeof a.message);
    std::strcpy(a.message.to, "All users");
    std::strcpy(a.message.subject, "Again");
    std::strcpy(a.message.text(), "Hello again\r");
    a.current_board = 2;
    post_message(kPostNew, 0);
  });
  const std::string again = h.take_output(alice);
  const int32_t number = counters(2).high_message;
  EXPECT_THAT(again, HasSubstr("M108|" + std::to_string(number))) << again;
  EXPECT_TRUE(stored_message(2, number).has_value());
  return run;
}

TEST(PostingFaults, NothingIsReportedThatWasNotStored) {
  int judged = 0;
  for (int nth = 1; nth < 200; ++nth) {
    SCOPED_TRACE("record operation " + std::to_string(nth) + " fails");
    const PostingRun run = post_failing_at(nth);
    if (!run.fault_fired) {
      EXPECT_TRUE(run.stored) << "the posting itself works";
      break;
    }
    if (run.failed_inside_the_module) ++judged;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(judged, 1);
}

}  // namespace
}  // namespace quimet::testing
