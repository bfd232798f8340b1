// The Host's timers, status events and the daily upkeep timer.
#include <algorithm>

#include "host/core/host.h"
#include "host/core/upkeep_schedule.h"

namespace quillmere::core {
namespace {

constexpr int kStatusPostingBarred = 1;

// The state file that remembers the last daily upkeep; none for a host
// without a home (nothing is remembered then).
std::filesystem::path upkeep_state_file(const Host& host) {
  const std::filesystem::path& home = host.settings().home;
  return home.empty() ? std::filesystem::path() : home / kUpkeepStateFileName;
}

void record_upkeep_time(Host& host) {
  const std::filesystem::path file = upkeep_state_file(host);
  if (file.empty()) return;
  std::string error = write_last_upkeep(file, host.clock().wall_now());
  if (!error.empty()) {
    host.console().notice("The time of the daily upkeep was not recorded:",
                          error);
  }
}

// Every module's daily routine, then the time it ran is remembered.
void run_recorded_upkeep(Host& host) {
  host.run_daily_upkeep();
  record_upkeep_time(host);
}

// The next run at the set local time; each run arms the one after it.
void arm_daily_timer(Host& host, TimerQueue& timers) {
  const LocalTime now = to_local(host.clock().wall_now());
  const auto delay =
      until_next(now, host.settings().daily_hour, host.settings().daily_minute);
  timers.schedule(TimerQueue::Timer{host.clock().steady_now() + delay, -1, 0,
                                    [&host, &timers] {
                                      run_recorded_upkeep(host);
                                      arm_daily_timer(host, timers);
                                    }});
}

// At start-up: true when the last recorded run lies more than a day back.
// With no record yet (a new home), or one that cannot be read, the count
// starts now: the state file is written, and the set time brings the first
// run.
bool upkeep_missed(Host& host) {
  const std::filesystem::path file = upkeep_state_file(host);
  if (file.empty()) return false;
  const LastUpkeep last = read_last_upkeep(file);
  switch (last.state) {
    case LastUpkeep::State::kKnown:
      return upkeep_overdue(last.when, host.clock().wall_now());
    case LastUpkeep::State::kUnreadable:
      host.console().notice(
          file.string() + " holds no time of the last daily upkeep;",
          "it is written anew, and the upkeep runs at its set time.");
      break;
    case LastUpkeep::State::kNone:
      break;
  }
  record_upkeep_time(host);
  return false;
}

}  // namespace

void Host::schedule_routine(int seconds, host::PlainRoutine routine) {
  if (routine == nullptr) return;
  // A delay below one second is taken as one second, so a routine that
  // re-arms itself at once cannot hold the host in a loop.
  int delay = std::max(seconds, 1);
  timers_.schedule(
      TimerQueue::Timer{clock().steady_now() + std::chrono::seconds(delay),
                        in_call() ? channels_.current_number() : -1,
                        current_module_, [routine] { routine(); }});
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
  arm_daily_timer(*this, timers_);
  // A run missed while the host was down comes first, due at once: the
  // timers only run from the loop, after the modules have been loaded.
  if (upkeep_missed(*this)) {
    timers_.schedule(TimerQueue::Timer{clock().steady_now(), -1, 0,
                                       [this] { run_recorded_upkeep(*this); }});
  }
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
    if (settings_.status_output_every.count() > 0) {
      holding_channel_ = event->channel;
    }
    call(event->channel, record ? m : 0, [this, routine, event] {
      status_code_ = event->code;
      if (routine != nullptr) {
        routine();
      } else {
        default_status();
      }
    });
    holding_channel_ = -1;
    settle_held_output(*ch);
  }
  return ran;
}

// A search shows a progress mark per message it examines; sent one by one,
// each would cost a socket write (more than the step itself) and bring the
// user nothing. They go out together, at the interval, and at once when the
// chain ends, so the match or the end of the search is never held back.
void Host::settle_held_output(Channel& ch) {
  if (ch.held_output.empty()) return;
  const bool chain_goes_on = status_queue_.pending(ch.number) > 0;
  if (chain_goes_on &&
      clock().steady_now() - ch.held_since < settings_.status_output_every) {
    return;
  }
  release_held_output(ch);
}

void Host::default_status() {
  // The one status event the host gives a meaning of its own: a module
  // refused the addressee a user typed because of the account's posting
  // restriction. The user may still post to the addressee shown (an empty
  // answer is never checked), so the text says only what is refused.
  if (status_code_ == kStatusPostingBarred) {
    Channel& ch = current();
    ch.output.append(
        "\rThis account may not name an addressee; press Enter to keep the "
        "one shown.\r");
  }
}

void Host::set_work_notifier(std::function<void()> notify) {
  notify_work_ = std::move(notify);
}

void Host::notify_work() {
  if (notify_work_) notify_work_();
}

}  // namespace quillmere::core
