// The server's event loop driving the host: status events served one per
// turn of the loop, and the stop signals.
#include "host/core/serve_loop.h"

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
  core::ServeLoop loop(h_.host());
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

TEST_F(ServeLoopTest, StopSignalsEndTheLoop) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    core::ServeLoop loop(h_.host());
    std::raise(signal);
    loop.run();  // returns once the signal is handled
    EXPECT_TRUE(loop.context().stopped());
  }
}

}  // namespace
}  // namespace quillmere::testing
