// When the host calls the modules' daily routine: once a day at the time
// its settings give, and at start-up when the last call, remembered in the
// home across restarts, lies more than a day back.
#include "host/core/upkeep_schedule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/clock.h"
#include "host/core/host.h"
#include "module/host/frame.h"
#include "module/host/module_record.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;
using std::chrono::system_clock;
using ::testing::HasSubstr;

// A module of the test's own that only counts its daily calls.
int daily_calls = 0;
host::ModuleRecord counting_record;

void count_daily_call() { ++daily_calls; }

void start_counting_module() {
  counting_record = host::ModuleRecord{};
  std::strcpy(counting_record.title, "UPKEEP COUNTER");
  counting_record.daily_routine = count_daily_call;
  (void)host::register_module(&counting_record);
}

// A home of the test's own, so that a state file can be put there before
// the host starts.
class Home {
 public:
  Home() {
    std::string pattern = ::testing::TempDir() + "quillmere-upkeep-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    path_ = pattern;
  }
  ~Home() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path state_file() const { return path_ / core::kUpkeepStateFileName; }

 private:
  fs::path path_;
};

// The harness's start: 2026-03-14 10:00 local time.
system_clock::time_point start_time() {
  return core::from_local(core::LocalTime{2026, 3, 14, 10, 0, 0});
}

class UpkeepScheduleTest : public ::testing::Test {
 protected:
  UpkeepScheduleTest() { daily_calls = 0; }

  // A host on `home` with the counting module loaded, as the server starts
  // one: the host, then its modules, then the loop runs due timers.
  std::unique_ptr<Harness> start(const std::string& settings = "") {
    HarnessOptions options;
    options.load_module = false;
    options.home = home_.path();
    options.settings = settings;
    auto h = std::make_unique<Harness>(options);
    h->load_module(start_counting_module);
    h->advance(seconds(0));
    return h;
  }

  void write_state(system_clock::time_point when) {
    ASSERT_EQ(core::write_last_upkeep(home_.state_file(), when), "");
  }

  system_clock::time_point recorded() {
    core::LastUpkeep last = core::read_last_upkeep(home_.state_file());
    EXPECT_EQ(last.state, core::LastUpkeep::State::kKnown);
    return last.when;
  }

  Home home_;
};

TEST_F(UpkeepScheduleTest, RunsOnceADayAtTheSetTime) {
  auto h = start("daily_upkeep = \"12:30\"\n");
  h->advance(seconds(2 * 3600 + 29 * 60 + 59));
  EXPECT_EQ(daily_calls, 0);
  h->advance(seconds(1));
  EXPECT_EQ(daily_calls, 1);
  EXPECT_EQ(recorded(), start_time() + seconds(2 * 3600 + 30 * 60));
  h->advance(hours(24) - seconds(1));
  EXPECT_EQ(daily_calls, 1);
  h->advance(seconds(1));
  EXPECT_EQ(daily_calls, 2);
}

TEST_F(UpkeepScheduleTest, AtStartUpRunsOnlyWhenTheLastRunIsMoreThanADayBack) {
  const struct {
    const char* name;
    system_clock::duration last_before_start;
    int calls;
  } cases[] = {
      {"25 hours back", hours(25), 1},
      {"a day and a second back", hours(24) + seconds(1), 1},
      {"exactly a day back", hours(24), 0},
      {"23 hours back", hours(23), 0},
      {"ahead of the clock (it was set back)", -hours(2), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    daily_calls = 0;
    const auto last = start_time() - c.last_before_start;
    write_state(last);
    auto h = start();
    EXPECT_EQ(daily_calls, c.calls);
    EXPECT_EQ(recorded(), c.calls == 1 ? start_time() : last);
    h->advance(seconds(16 * 3600 + 59 * 60));  // to 02:59, before 03:00
    EXPECT_EQ(daily_calls, c.calls) << "no second call before the set time";
  }
}

TEST_F(UpkeepScheduleTest, TheLastRunIsRememberedAcrossRestarts) {
  auto h = start();
  h->advance(seconds(17 * 3600));  // 03:00
  ASSERT_EQ(daily_calls, 1);
  // A restart within the day does not repeat it.
  h->restart();
  h->advance(seconds(0));
  EXPECT_EQ(daily_calls, 1);
  // Down from 02:00 to 05:00 the next night: the run at 03:00 is made up
  // at start-up, once.
  h->advance(seconds(23 * 3600));  // 02:00
  ASSERT_EQ(daily_calls, 1);
  h->clock().advance(hours(3));  // the host is down; no timer runs
  h->restart();
  h->advance(seconds(0));
  EXPECT_EQ(daily_calls, 2);
  h->advance(hours(21) + seconds(59 * 60));  // 02:59 the night after
  EXPECT_EQ(daily_calls, 2);
  h->advance(seconds(60));
  EXPECT_EQ(daily_calls, 3);
}

TEST_F(UpkeepScheduleTest, ANewHomeStartsCountingFromItsFirstStart) {
  auto h = start();
  EXPECT_EQ(daily_calls, 0);
  EXPECT_EQ(recorded(), start_time());
}

TEST_F(UpkeepScheduleTest, AnUnreadableStateFileIsReportedAndWrittenAnew) {
  for (const char* text : {"last_daily_upkeep = soon\n", "garbage\n", "",
                           "last_daily_upkeep = -5\n"}) {
    SCOPED_TRACE(text);
    daily_calls = 0;
    {
      std::ofstream out(home_.state_file(), std::ios::trunc);
      out << text;
    }
    auto h = start();
    EXPECT_EQ(daily_calls, 0);
    EXPECT_EQ(recorded(), start_time());
    std::string console;
    for (const std::string& line : h->console()) console += line + "\n";
    EXPECT_THAT(console, HasSubstr("holds no time of the last daily upkeep"));
  }
}

TEST(UpkeepState, WritesAndReadsBackWholeSeconds) {
  Home home;
  const auto when = system_clock::time_point(seconds(1773478800));
  ASSERT_EQ(core::write_last_upkeep(home.state_file(), when), "");
  const core::LastUpkeep last = core::read_last_upkeep(home.state_file());
  EXPECT_EQ(last.state, core::LastUpkeep::State::kKnown);
  EXPECT_EQ(last.when, when);
  EXPECT_FALSE(fs::exists(home.state_file().string() + ".new"));
  EXPECT_EQ(core::read_last_upkeep(home.path() / "missing").state,
            core::LastUpkeep::State::kNone);
  EXPECT_NE(core::write_last_upkeep(home.path() / "no" / "such", when), "")
      << "a file that cannot be written is reported";
}

}  // namespace
}  // namespace quillmere::testing
