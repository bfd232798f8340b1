// The serve loop's stop handler: the first SIGTERM or SIGINT runs it (once)
// instead of stopping the loop; a second signal stops the loop at once.
#include <gtest/gtest.h>

#include <csignal>

#include "host/server/serve_loop.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

void RunBriefly(server::ServeLoop& loop) {
  for (int i = 0; i < 20 && !loop.context().stopped(); ++i) {
    loop.context().run_for(std::chrono::milliseconds(5));
  }
}

TEST(ServeLoopStopTest, FirstSignalRunsTheHandlerSecondStops) {
  Harness h({.load_module = false});
  server::ServeLoop loop(h.host());
  int handled = 0;
  loop.set_stop_handler([&handled] { ++handled; });
  ASSERT_EQ(std::raise(SIGTERM), 0);
  RunBriefly(loop);
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(loop.context().stopped());
  ASSERT_EQ(std::raise(SIGINT), 0);
  RunBriefly(loop);
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(loop.context().stopped());
}

TEST(ServeLoopStopTest, WithoutAHandlerTheSignalStopsTheLoop) {
  Harness h({.load_module = false});
  server::ServeLoop loop(h.host());
  ASSERT_EQ(std::raise(SIGTERM), 0);
  RunBriefly(loop);
  EXPECT_TRUE(loop.context().stopped());
}

}  // namespace
}  // namespace quillmere::testing
