// The host's clock, behind an interface that tests replace, and the packed
// DOS date and time words the module stores.
//
// Two readings: the wall clock (local civil time, for the dates and times
// users see and records carry) and a monotonic clock (for timers, so that a
// change of the system time neither fires nor starves them). ManualClock
// moves both only when told, so tests run timers deterministically.
//
// Single-threaded, like the rest of the host.
#ifndef QUILLMERE_HOST_CORE_CLOCK_H_
#define QUILLMERE_HOST_CORE_CLOCK_H_

#include <chrono>
#include <cstdint>

namespace quillmere::core {

// A civil date and time in the host's local time zone.
struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

class Clock {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  virtual SteadyTime steady_now() const = 0;
};

// The machine's clocks.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() const override;
  SteadyTime steady_now() const override;
};

// A clock that stands still until advanced. Both readings move together.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(const LocalTime& start);
  std::chrono::system_clock::time_point wall_now() const override {
    return wall_;
  }
  SteadyTime steady_now() const override { return steady_; }
  // Moves both readings forward; `by` must not be negative.
  void advance(std::chrono::nanoseconds by);

 private:
  std::chrono::system_clock::time_point wall_;
  SteadyTime steady_;
};

// Local civil time of a wall-clock reading, and back.
LocalTime to_local(std::chrono::system_clock::time_point when);
std::chrono::system_clock::time_point from_local(const LocalTime& local);

// Packs a local time into DOS words. Years before 1980 give 1980-01-01 and
// years after 2107 give 2107-12-31, the range the 7-bit year can hold.
uint16_t pack_dos_date(const LocalTime& local);
uint16_t pack_dos_time(const LocalTime& local);

// The fields of packed words, as they stand (no range check).
LocalTime unpack_dos(uint16_t date, uint16_t time);

// The packed date of today at the clock's reading.
uint16_t packed_today(const Clock& clock);

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_CLOCK_H_
