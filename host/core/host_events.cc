// The Host's timers, status events and the daily upkeep timer.
#include <algorithm>

#include "host/core/host.h"

namespace quillmere::core {
namespace {

constexpr int kStatusPostingBarred = 1;

// The wall-clock delay from `now` to the next `hour`:`minute` local time.
std::chrono::seconds until_next(const LocalTime& now, int hour, int minute) {
  int now_seconds = now.hour * 3600 + now.minute * 60 + now.second;
  int target = hour * 3600 + minute * 60;
  int delay = target - now_seconds;
  if (delay <= 0) delay += 24 * 3600;
  return std::chrono::seconds(delay);
}

}  // namespace

void Host::schedule_routine(int seconds, host::PlainRoutine routine) {
  if (routine == nullptr) return;
  // A delay below one second is taken as one second, so a routine that
  // re-arms itself at once cannot hold the host in a loop.
  int delay = std::max(seconds, 1);
  timers_.schedule(
      TimerQueue::Timer{clock().steady_now() + std::chrono::seconds(delay),
                        in_call() ? current_channel_ : -1, current_module_,
                        [routine] { routine(); }});
  notify_work();
}

std::optional<Clock::SteadyTime> Host::next_timer_due() const {
  return timers_.next_due();
}

int Host::run_due_timers() {
  int ran = 0;
  Clock::SteadyTime now = clock().steady_now();
  while (auto timer = timers_.take_due(now)) {
    call(-1, timer->module, timer->run);
    ++ran;
  }
  return ran;
}

void Host::schedule_daily_upkeep() {
  LocalTime now = to_local(clock().wall_now());
  auto delay = until_next(now, settings_.daily_hour, settings_.daily_minute);
  timers_.schedule(
      TimerQueue::Timer{clock().steady_now() + delay, -1, 0, [this] {
                          run_daily_upkeep();
                          schedule_daily_upkeep();
                        }});
}

void Host::post_status(int channel, int code) {
  if (this->channel(channel) == nullptr || !this->channel(channel)->open)
    return;
  status_queue_.post(channel, code);
  notify_work();
}

int Host::run_status_events(int limit) {
  int ran = 0;
  while (ran < limit) {
    auto event = status_queue_.take();
    if (!event) break;
    ++ran;
    Channel* ch = channel(event->channel);
    if (ch == nullptr || !ch->open) continue;
    int m = ch->user.module_state;
    host::ModuleRecord* record = module(m);
    host::PlainRoutine routine = record ? record->status_routine : nullptr;
    call(event->channel, record ? m : 0, [this, routine, event] {
      status_code_ = event->code;
      if (routine != nullptr) {
        routine();
      } else {
        default_status();
      }
    });
  }
  return ran;
}

void Host::default_status() {
  // The one status event the host gives a meaning of its own: a module
  // refused a posting because of the account's posting restriction.
  if (status_code_ == kStatusPostingBarred) {
    Channel& ch = current();
    ch.output.append("\rThis account may not post messages.\r");
  }
}

void Host::set_work_notifier(std::function<void()> notify) {
  notify_work_ = std::move(notify);
}

void Host::notify_work() {
  if (notify_work_) notify_work_();
}

}  // namespace quillmere::core
