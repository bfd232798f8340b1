// When the daily upkeep runs: at a set local time every day, and once at
// start-up when the last run lies more than a day back (the host was down
// at its time). The time of the last run is remembered across restarts in
// a small state file of the home, kUpkeepStateFileName:
//
//   # When the daily upkeep last ran. Written by the host; do not edit.
//   last_daily_upkeep = 1773478800
//
// The value is the wall-clock time in whole seconds since 1970-01-01 UTC,
// so a change of time zone does not move it. The file is replaced whole
// (written beside it, then renamed over it), so a crash leaves the old or
// the new one, never half of one.
//
// These are plain functions over files and times; the Host arms its timers
// from them (host_events.cc). Single-threaded like the rest of the host.
#ifndef QUILLMERE_HOST_CORE_UPKEEP_SCHEDULE_H_
#define QUILLMERE_HOST_CORE_UPKEEP_SCHEDULE_H_

#include <chrono>
#include <filesystem>
#include <string>

#include "host/core/clock.h"

namespace quillmere::core {

inline constexpr const char* kUpkeepStateFileName = "upkeep.state";

// What the state file says about the last run.
struct LastUpkeep {
  enum class State {
    kNone,        // there is no state file: no run has been recorded
    kUnreadable,  // there is one, but it holds no time this host wrote
    kKnown,       // `when` is the time of the last run
  };
  State state = State::kNone;
  std::chrono::system_clock::time_point when{};
};

// Reads the state file `file`.
[[nodiscard]] LastUpkeep read_last_upkeep(const std::filesystem::path& file);

// Records `when` as the time of the last run in `file`. The empty text on
// success; otherwise the reason, and the old file is left as it was.
[[nodiscard]] std::string write_last_upkeep(
    const std::filesystem::path& file,
    std::chrono::system_clock::time_point when);

// True when `last` lies more than a day (24 hours) before `now`. A `last`
// after `now` (the clock was set back) is not overdue.
bool upkeep_overdue(std::chrono::system_clock::time_point last,
                    std::chrono::system_clock::time_point now);

// The delay from `now` to the next `hour`:`minute` local time: more than 0
// and at most a day (at the very minute itself, the next day's).
std::chrono::seconds until_next(const LocalTime& now, int hour, int minute);

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_UPKEEP_SCHEDULE_H_
