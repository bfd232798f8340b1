// The timer and status-event queues.
#include "host/core/events.h"

#include <algorithm>

namespace quillmere::core {

void TimerQueue::schedule(Timer timer) {
  Time due = timer.due;
  // The sequence number makes every key unique, so timers with equal due times are all kept and
  // sort in scheduling order.
  timers_.emplace(std::make_pair(due, sequence_++), std::move(timer));
}

std::optional<TimerQueue::Time> TimerQueue::next_due() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

std::optional<TimerQueue::Timer> TimerQueue::take_due(Time now) {
  if (timers_.empty() || timers_.begin()->first.first > now)
    return std::nullopt;
  // The timer leaves the map before its routine runs, so that routine can schedule or drop timers
  // freely.
  auto node = timers_.extract(timers_.begin());
  return std::move(node.mapped());
}

void TimerQueue::drop_channel(int channel) {
  std::erase_if(timers_, [channel](const auto& entry) {
    return entry.second.channel == channel;
  });
}

void StatusQueue::post(int channel, int code) {
  std::deque<int>& codes = codes_[channel];
  // A channel stands in turns_ once, exactly while it has codes queued. With codes 1, 2 on channel
  // A and 3 on B, take() gives A1, B3, A2.
  if (codes.empty()) turns_.push_back(channel);
  codes.push_back(code);
}

std::optional<StatusQueue::Event> StatusQueue::take() {
  if (turns_.empty()) return std::nullopt;
  int channel = turns_.front();
  turns_.pop_front();
  auto it = codes_.find(channel);
  Event event{channel, it->second.front()};
  it->second.pop_front();
  if (it->second.empty()) {
    codes_.erase(it);
  } else {
    turns_.push_back(channel);
  }
  return event;
}

void StatusQueue::drop_channel(int channel) {
  // Both containers are cleared together, because take() looks up the codes of any channel in
  // turns_ without checking.
  codes_.erase(channel);
  std::erase(turns_, channel);
}

std::size_t StatusQueue::pending(int channel) const {
  auto it = codes_.find(channel);
  return it == codes_.end() ? 0 : it->second.size();
}

}  // namespace quillmere::core
