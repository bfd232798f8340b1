// A move never loses its message: the record engine is made to fail each
// of the move's record operations in turn, and after every run the message
// is in exactly one place, the counts agree with what the file holds, and
// the user was told the truth.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/records/sqlite_db.h"
#include "module/dialogue/dispatcher.h"
#include "module/store/board_table.h"
#include "tests/module/writing/writing_fixture.h"

namespace quimet::testing {
namespace {

using quillmere::records::FaultInjection;
using ::testing::HasSubstr;
using ::testing::Not;

int numbered_messages(int board) {
  int count = 0;
  for (int32_t number : stored_numbers(board)) count += number > 0 ? 1 : 0;
  return count;
}

struct MoveRun {
  std::string shown;
  bool failed_inside_the_module = false;
  bool fault_fired = false;
};

// Sub-board 2 holds messages 1 to 3, sub-board 3 has handed out numbers up
// to 10; SYSOP has picked message 2 to move and is asked for the target.
// The nth record operation of the move's input line then fails.
MoveRun run_move_failing_at(int nth) {
  MoveRun run;
  Harness h(writing_options());
  make_board(2, "General", 3);
  make_board(3, "Archive", 10);
  table().message_count[2] = 3;
  for (int32_t n = 1; n <= 3; ++n) (void)put_message(2, n, "text\r", "Bob");
  const int channel = enter_as(h, "SYSOP", sysop());
  go_to_board(h, channel, 2);
  (void)h.type(channel, "o m 2");
  EXPECT_EQ(h.user(channel).sub_state, 99);

  quillmere::core::Host::active().channel(channel)->input.store("3");
  const int64_t start = FaultInjection::count();
  FaultInjection::fail_nth(nth);
  int64_t inside = 0;
  in_call(channel, [&] {
    (void)input_routine();
    inside = FaultInjection::count() - start;
  });
  run.fault_fired = FaultInjection::count() - start >= nth;
  FaultInjection::disarm();
  run.failed_inside_the_module = inside >= nth;
  run.shown = h.take_output(channel);

  const bool moved = stored_message(3, 11).has_value();
  const bool in_source = stored_message(2, 2).has_value();
  if (!run.failed_inside_the_module) {
    // A failure of the host's commit after the module is the host's to
    // report; only the module's own steps are judged here.
    return run;
  }
  // A failed operation rolls the whole call back: the message stays where
  // it was, and the caller sees the host's line instead of the module's.
  EXPECT_TRUE(in_source && !moved) << "the message is in exactly one place";
  EXPECT_EQ(numbered_messages(2), 3);
  EXPECT_EQ(run.shown, quillmere::core::kNotSavedLine) << "the user is told";
  // The module's numbers may be ahead (a skipped number), never behind.
  EXPECT_GE(counters(3).high_message, 10);
  return run;
}

TEST(MoveFaults, TheMessageSurvivesAFailureAtEveryStep) {
  int failures_judged = 0;
  for (int nth = 1; nth < 400; ++nth) {
    SCOPED_TRACE("record operation " + std::to_string(nth) + " fails");
    const MoveRun run = run_move_failing_at(nth);
    if (run.failed_inside_the_module) ++failures_judged;
    if (!run.fault_fired) {
      EXPECT_THAT(run.shown, HasSubstr("M111|11 ")) << "the move itself works";
      break;
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failures_judged, 5) << "the move's own operations were failed";
}

}  // namespace
}  // namespace quimet::testing
