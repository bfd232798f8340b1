// Timers and status events: the queues on their own, and the host running
// them for a module through the harness.
#include "host/core/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/core/host.h"
#include "module/host/host.h"
#include "tests/host/core/test_module.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- The queues
// ---------------------------------------------------------------

TEST(TimerQueueTest, TakesDueTimersInDueOrderThenScheduleOrder) {
  core::TimerQueue queue;
  core::TimerQueue::Time t0{};
  std::vector<int> ran;
  // Each timer adds its id to ran when run, so the order of execution can be read from the list.
  // The queue only hands timers out; the test runs them itself.
  auto add = [&](int due, int id) {
    queue.schedule(
        {t0 + seconds(due), -1, 0, [&ran, id] { ran.push_back(id); }});
  };
  add(30, 1);
  add(10, 2);
  add(30, 3);
  add(20, 4);
  EXPECT_EQ(queue.next_due(), t0 + seconds(10));
  // One second before the earliest timer is due, nothing may be taken.
  EXPECT_FALSE(queue.take_due(t0 + seconds(9)).has_value());
  while (auto timer = queue.take_due(t0 + seconds(30))) timer->run();
  // Timers 1 and 3 are both due at 30 and keep the order in which they were scheduled, behind 2
  // (due at 10) and 4 (due at 20).
  EXPECT_THAT(ran, ElementsAre(2, 4, 1, 3));
  EXPECT_FALSE(queue.next_due().has_value());
}

TEST(TimerQueueTest, DropChannelRemovesOnlyThatChannelsTimers) {
  core::TimerQueue queue;
  core::TimerQueue::Time t0{};
  queue.schedule({t0 + seconds(1), 3, 1, [] {}});
  queue.schedule({t0 + seconds(2), -1, 1, [] {}});
  queue.schedule({t0 + seconds(3), 3, 1, [] {}});
  // The timer of channel -1 lies between the two removed ones and must stay, which makes its time
  // the next one due.
  queue.drop_channel(3);
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.next_due(), t0 + seconds(2));
}

TEST(StatusQueueTest, ChannelsTakeTurnsAndKeepTheirOwnOrder) {
  core::StatusQueue queue;
  for (int code = 1; code <= 3; ++code) queue.post(0, code);
  queue.post(1, 10);
  queue.post(2, 20);
  queue.post(1, 11);
  std::vector<std::pair<int, int>> served;
  while (auto event = queue.take())
    served.emplace_back(event->channel, event->code);
  // One event is taken per channel and turn: 0, 1, 2, then 0 and 1 again, and 0 alone once the
  // others have run out. The three posts of channel 0 at the start don't hold up the others.
  EXPECT_THAT(served,
              ElementsAre(std::pair(0, 1), std::pair(1, 10), std::pair(2, 20),
                          std::pair(0, 2), std::pair(1, 11), std::pair(0, 3)));
  EXPECT_TRUE(queue.empty());
}

TEST(StatusQueueTest, DropChannelForgetsItsEventsAndItsTurn) {
  core::StatusQueue queue;
  queue.post(0, 1);
  queue.post(1, 2);
  queue.post(0, 3);
  // Channel 0 was first in line with two events. Dropping it must also give up its place, so the
  // next take gives channel 1's event and not an empty turn.
  queue.drop_channel(0);
  EXPECT_EQ(queue.pending(0), 0u);
  auto event = queue.take();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->channel, 1);
  EXPECT_FALSE(queue.take().has_value());
}

// ---- Through the host
// -----------------------------------------------------------

class HostEventsTest : public ::testing::Test {
 protected:
  // The log is shared by the tests through test_module, so it is emptied after the module's
  // start-up to begin each test with no entries.
  HostEventsTest() : h_(test_module::harness_options(4)) {
    h_.load_module(test_module::start_up);
    test_module::log().clear();
  }
  std::vector<std::string>& log() { return test_module::log(); }
  Harness h_;
};

TEST_F(HostEventsTest, TimersRunOnceInDueOrderWithNoChannelCurrent) {
  int ch = h_.log_on("Alice");
  // The longer timer is set first, so running in the order of scheduling would fail here. Clearing
  // the log afterwards leaves only what the clock causes.
  h_.enter(ch, "1 timer 30");
  h_.type(ch, "timer 10");
  log().clear();
  h_.advance(seconds(9));
  EXPECT_THAT(log(), IsEmpty());
  h_.advance(seconds(1));
  EXPECT_THAT(log(), ElementsAre("timer channel -1"));
  h_.advance(seconds(100));
  EXPECT_THAT(log(), ElementsAre("timer channel -1", "timer channel -1"));
  h_.advance(seconds(1000));
  EXPECT_EQ(log().size(), 2u);  // one-shot: nothing ran again
}

TEST_F(HostEventsTest, SelfRearmingTimerRunsOncePerPeriodOfAnAdvance) {
  int ch = h_.log_on("Alice");
  h_.enter(ch, "1 every 60");
  log().clear();
  h_.advance(seconds(59));
  EXPECT_THAT(log(), IsEmpty());
  h_.advance(seconds(1));
  EXPECT_EQ(log().size(), 1u);
  // 300 seconds hold five periods of 60, which with the first run makes six. The timer must be set
  // anew from the time it was due; counted from the end of the advance it would run just once.
  h_.advance(seconds(300));
  EXPECT_EQ(log().size(), 6u);
  EXPECT_EQ(log().back(), "every channel -1");
}

TEST_F(HostEventsTest, TimerScheduledAtZeroSecondsWaitsOneSecond) {
  int ch = h_.log_on("Alice");
  h_.enter(ch, "1 timer 0");
  log().clear();
  // Even an advance by nothing must not run the timer, so a handler that sets itself again at zero
  // seconds can't loop within one moment.
  h_.advance(seconds(0));
  EXPECT_THAT(log(), IsEmpty());
  h_.advance(seconds(1));
  EXPECT_THAT(log(), ElementsAre("timer channel -1"));
}

TEST_F(HostEventsTest, TimersOfAChannelThatHungUpAreDropped) {
  int alice = h_.log_on("Alice");
  int bob = h_.log_on("Bob");
  h_.enter(alice, "1 timer 5");
  h_.enter(bob, "1 timer 5");
  // Both timers are due at the same second, so the single entry left in the log shows that one of
  // them went with its channel.
  h_.hang_up(alice);
  log().clear();
  h_.advance(seconds(5));
  EXPECT_THAT(log(), ElementsAre("timer channel -1"));  // Bob's only
}

TEST_F(HostEventsTest, StatusEventsWaitUntilServedAndReachTheModule) {
  int ch = h_.log_on("Alice");
  h_.enter(ch, "1 status 240");
  log().clear();
  // The return value is the number of events served; the second call finds the queue empty.
  EXPECT_EQ(h_.run_status_events(), 1);
  EXPECT_THAT(log(), ElementsAre("status channel 0 code 240"));
  EXPECT_EQ(h_.run_status_events(), 0);
}

// The output of a chain of status events is held for the interval and
// let out whole when it passes, when the chain ends, or before the reply to
// a line the user types.
TEST(HostStatusOutputTest, AChainsOutputGoesOutTogether) {
  HarnessOptions options = test_module::harness_options(2);
  options.status_output_every = std::chrono::seconds(1);
  Harness h(options);
  h.load_module(test_module::start_up);
  const int ch = h.log_on("Alice");
  // The chain started here runs seven events, six of which write a mark. They are served below in
  // steps of 2, 1, 1 and 3.
  h.enter(ch, "1 status 1006");
  (void)h.take_output(ch);

  EXPECT_EQ(h.run_status_events(2), 2);
  EXPECT_EQ(h.take_output(ch), "") << "held while the chain goes on";
  // Passing the interval is followed by one more event, whose mark goes out together with the two
  // held ones, making three.
  h.advance(std::chrono::seconds(1));
  EXPECT_EQ(h.run_status_events(1), 1);
  EXPECT_EQ(h.take_output(ch), "...") << "the interval has passed";

  // This fourth mark is held again, as a new interval has begun, until the typed line forces it
  // out ahead of its reply.
  EXPECT_EQ(h.run_status_events(1), 1);
  EXPECT_EQ(h.type(ch, "line"), ".line [line]\r")
      << "held output comes before the reply";

  // Without a limit the call goes on through events posted while it runs, until none is left.
  EXPECT_EQ(h.run_status_events(), 3) << "two more marks, then the end";
  EXPECT_EQ(h.take_output(ch), "..") << "let out when the chain ends";
}

TEST_F(HostEventsTest, StatusEventsAreServedFairlyAcrossChannels) {
  int a = h_.log_on("Alice");
  int b = h_.log_on("Bob");
  h_.enter(a, "1 status 1");
  h_.type(a, "status 2");
  h_.type(a, "status 3");
  h_.enter(b, "1 status 7");
  log().clear();
  // Channel 0 has three events waiting before channel 1 posts one, yet a limit of two serves one
  // of each. In order of posting it would have been codes 1 and 2.
  EXPECT_EQ(h_.run_status_events(2), 2);
  EXPECT_THAT(
      log(), ElementsAre("status channel 0 code 1", "status channel 1 code 7"));
  EXPECT_EQ(h_.run_status_events(), 2);
}

TEST_F(HostEventsTest, StatusEventsOfAChannelThatHungUpAreDropped) {
  int a = h_.log_on("Alice");
  int b = h_.log_on("Bob");
  h_.enter(a, "1 status 1");
  // An event belongs to the channel it is posted to, not to the one that posted it, so this one is
  // dropped with Alice's own and only code 9 remains.
  h_.enter(b, "1 post 0 5");  // Bob posts to Alice's channel
  h_.type(b, "status 9");
  h_.hang_up(a);
  log().clear();
  EXPECT_EQ(h_.run_status_events(), 1);
  EXPECT_THAT(log(), ElementsAre("status channel 1 code 9"));
}

TEST_F(HostEventsTest, StatusForAUserOutsideTheModuleGetsTheHostDefault) {
  int a = h_.log_on("Alice");
  int b = h_.log_on("Bob");
  h_.enter(b, "1 post 0 1");  // Alice is at the host's menu
  log().clear();
  // Empties what the menu wrote, so the text checked below comes from the event.
  h_.take_output(a);
  // The event counts as served although the module's log stays empty.
  EXPECT_EQ(h_.run_status_events(), 1);
  EXPECT_THAT(log(), IsEmpty());
  EXPECT_THAT(h_.take_output(a),
              ::testing::HasSubstr("may not name an addressee"));
}

TEST_F(HostEventsTest, StatusPostedToNoChannelIsIgnored) {
  int a = h_.log_on("Alice");
  // The host has four channels, so 3 is a valid number with no user on it, and 99 below is outside
  // the range. Neither may leave an event in the queue.
  h_.enter(a, "1 post 3 5");  // slot 3 has nobody
  h_.type(a, "post 99 5");
  EXPECT_EQ(h_.run_status_events(), 0);
}

// From 10:00 to 03:00 is 17 hours; the first advance stops one minute short of that and the second
// reaches it exactly. A further 24 hours must bring exactly one more run.
TEST_F(HostEventsTest, DailyUpkeepRunsAtItsTimeEveryDay) {
  // The harness clock starts at 10:00; the upkeep is at 03:00.
  h_.advance(seconds(16 * 3600 + 59 * 60));
  EXPECT_THAT(log(), IsEmpty());
  h_.advance(seconds(60));
  EXPECT_THAT(log(), ElementsAre("daily"));
  h_.advance(seconds(24 * 3600));
  EXPECT_THAT(log(), ElementsAre("daily", "daily"));
}

}  // namespace
}  // namespace quillmere::testing
