// The server's event loop driving the host: status events served in rounds
// (after each line, or once per turn without one), and the stop signals.
// (Beside the core tests: it drives the core's test module.)
#include "host/server/serve_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "tests/host/core/test_module.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

using ::testing::ElementsAre;

class ServeLoopTest : public ::testing::Test {
 protected:
  ServeLoopTest() : h_(test_module::harness_options(2)) {
    h_.load_module(test_module::start_up);
  }
  Harness h_;
};

TEST_F(ServeLoopTest, ServesPostedStatusEventsFairly) {
  server::ServeLoop loop(h_.host());
  int a = h_.log_on("Alice");
  int b = h_.log_on("Bob");
  h_.enter(a, "1 status 1");
  h_.type(a, "status 2");
  h_.enter(b, "1 status 3");
  test_module::log().clear();
  loop.poll();
  EXPECT_THAT(test_module::log(),
              ElementsAre("status channel 0 code 1", "status channel 1 code 3",
                          "status channel 0 code 2"));
  EXPECT_FALSE(h_.host().status_pending());
}

// A round after each line, and no second one at the end of that turn: a
// chain of status events (as a search makes) steps once per line served.
TEST_F(ServeLoopTest, ARoundAfterEachLineTakesTheTurnsRound) {
  server::ServeLoop loop(h_.host());
  int a = h_.log_on("Alice");
  h_.enter(a, "1 status 1005");
  test_module::log().clear();
  loop.after_line();
  loop.after_line();
  EXPECT_THAT(test_module::log(), ElementsAre("status channel 0 code 1005",
                                              "status channel 0 code 1004"));
  ASSERT_EQ(loop.context().poll_one(), 1u);
  EXPECT_EQ(test_module::log().size(), 2u) << "the turn's round was taken";
  ASSERT_EQ(loop.context().poll_one(), 1u);
  EXPECT_EQ(test_module::log().size(), 3u) << "a turn without a line steps";
  loop.poll();
  EXPECT_FALSE(h_.host().status_pending());
  loop.after_line();
  EXPECT_EQ(test_module::log().size(), 6u) << "nothing to serve";
}

TEST_F(ServeLoopTest, StopSignalsEndTheLoop) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    server::ServeLoop loop(h_.host());
    std::raise(signal);
    loop.run();  // returns once the signal is handled
    EXPECT_TRUE(loop.context().stopped());
  }
}

}  // namespace
}  // namespace quillmere::testing
