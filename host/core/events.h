// The host's two queues of deferred work: one-shot timers ordered by due
// time, and status events served fairly across channels.
//
// Neither queue calls anything itself: the Host takes the next item and
// runs it inside a host call. Single-threaded.
#ifndef QUILLMERE_HOST_CORE_EVENTS_H_
#define QUILLMERE_HOST_CORE_EVENTS_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere::core {

// Timers due at the same time run in the order they were scheduled.
class TimerQueue {
 public:
  using Time = std::chrono::steady_clock::time_point;

  struct Timer {
    Time due;
    int channel;  // the channel whose call scheduled it, -1 for none
    int module;   // the module that scheduled it, 0 for the host itself
    std::function<void()> run;
  };

  void schedule(Timer timer);
  // The earliest due time; nothing when the queue is empty.
  std::optional<Time> next_due() const;
  // Removes and returns the earliest timer due at or before `now`.
  std::optional<Timer> take_due(Time now);
  // Drops every timer scheduled by `channel`'s calls.
  void drop_channel(int channel);
  std::size_t size() const { return timers_.size(); }

 private:
  std::map<std::pair<Time, uint64_t>, Timer> timers_;
  uint64_t sequence_ = 0;
};

// Each channel's events keep their order; channels take turns, one event
// each, so a channel that posts events in a loop cannot starve the others.
class StatusQueue {
 public:
  struct Event {
    int channel;
    int code;
  };

  void post(int channel, int code);
  // The next event in round-robin order across channels.
  std::optional<Event> take();
  // Drops every event queued for `channel`.
  void drop_channel(int channel);
  bool empty() const { return turns_.empty(); }
  // How many channels have events queued.
  std::size_t channels_waiting() const { return turns_.size(); }
  std::size_t pending(int channel) const;

 private:
  std::map<int, std::deque<int>> codes_;  // channel -> its queued codes
  std::deque<int> turns_;  // channels with queued codes, next turn first
};

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_EVENTS_H_
