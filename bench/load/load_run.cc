// The load generator's sessions, threads and phases.
#include "bench/load/load_run.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <future>
#include <thread>

namespace quillmere::bench {
namespace {

namespace asio = boost::asio;
using Clock = LineClient::Clock;

// Sessions start a phase together, this long after it is announced.
constexpr auto kPhaseLead = std::chrono::milliseconds(200);
// A stalled session is therefore looked at up to a second after timeout_ has run out.
constexpr auto kWatchEvery = std::chrono::seconds(1);

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

// Keeps the raw samples rather than summaries, because percentiles of two groups can't be combined
// afterwards. The samples are appended unsorted.
void GroupStats::merge(GroupStats&& other) {
  latencies_us.insert(latencies_us.end(), other.latencies_us.begin(),
                      other.latencies_us.end());
  search_us.insert(search_us.end(), other.search_us.begin(),
                   other.search_us.end());
  lines += other.lines;
  search_lines += other.search_lines;
  errors += other.errors;
  marks += other.marks;
}

// Sorts the caller's vector in place and picks the nearest rank without interpolating: for p = 50
// and four values the rank is 1.5, which rounds to index 2, the third smallest. An empty vector
// gives 0, and p must lie between 0 and 100 to stay inside the vector.
double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = p / 100 * static_cast<double>(values.size() - 1);
  return values[static_cast<std::size_t>(std::lround(rank))];
}

// ---- Exchange --------------------------------------------------------------

Exchange::Exchange(LineClient& client, int session)
    : client_(client),
      session_(session),
      random_(static_cast<uint32_t>(session) * 2654435761u + 1) {}

// Sends one line, waits for one of the endings and returns which came, or -1 after recording the
// failure. The sample goes to stats_ only if the answer arrived inside the window.
asio::awaitable<int> Exchange::line(std::string_view line,
                                    std::span<const std::string_view> endings,
                                    LineKind kind) {
  const bool sent = co_await client_.send_line(line);
  if (!sent) {
    fail("the connection failed while sending \"" + std::string(line) + "\"");
    co_return -1;
  }
  const int which = co_await client_.read_until(endings);
  if (which < 0) {
    fail("no expected prompt after \"" + std::string(line) + "\"");
    co_return -1;
  }
  // Taking the value also clears it, so only the first line of a late act is timed from its due
  // time; the lines after it are timed from their own sending.
  const auto since = std::exchange(held_since_, std::nullopt);
  last_kind_ = kind;
  // The arrival time decides: a line sent while settling but answered in the window counts, and
  // one answered after the end doesn't.
  const bool in_window = client_.received_at() >= window_start_ &&
                         client_.received_at() <= window_end_;
  // stats_ is null outside a phase, so lines sent by a script's prepare() are not recorded.
  if (in_window && stats_ != nullptr) {
    const double latency =
        microseconds(client_.received_at() - since.value_or(client_.sent_at()));
    if (kind == LineKind::kSearch) {
      stats_->search_us.push_back(latency);
      ++stats_->search_lines;
    } else {
      stats_->latencies_us.push_back(latency);
      ++stats_->lines;
    }
  }
  co_return which;
}

// Waits for output without sending anything, so it records no sample and leaves held_since_ and
// last_kind_ as they were.
asio::awaitable<int> Exchange::wait_for(
    std::span<const std::string_view> endings) {
  const int which = co_await client_.read_until(endings);
  if (which < 0) fail("no expected prompt");
  co_return which;
}

// Keeps the first reason only, since later failures are often consequences of it. Of the client's
// text the last 300 characters are quoted: with 1000, the first 700 are dropped.
void Exchange::fail(std::string_view why) {
  if (!failure_.empty()) return;
  std::string recent = client_.text();
  if (recent.size() > 300) recent.erase(0, recent.size() - 300);
  failure_ = "session " + std::to_string(session_) + ": " + std::string(why) +
             "; last output: \"" + recent + "\"";
}

// ---- Threads and sessions --------------------------------------------------

struct LoadRun::Worker {
  asio::io_context io{1};
  // Keeps run() from returning while the thread has no sessions yet; the destructor releases it.
  asio::executor_work_guard<asio::io_context::executor_type> guard{
      io.get_executor()};
  // Used as a broadcast signal: it never expires in practice, so waiting sessions resume when it
  // is cancelled. Cancelling leaves the expiry alone, so the next wait blocks again.
  asio::steady_timer wake{io, Clock::time_point::max()};
  asio::steady_timer watchdog{io};
  std::vector<Session*> sessions;   // on this thread
  // Touched on the worker's own thread alone, which is why recording a sample needs no lock.
  std::map<int, GroupStats> stats;  // of the phase, on this thread
  std::thread thread;
};

// The member order matters: exchange holds a reference to client, so client must be built before
// it and destroyed after it.
struct LoadRun::Session {
  Session(int n, int g, Worker& w, std::unique_ptr<SessionScript> s)
      : index(n),
        group(g),
        worker(w),
        script(std::move(s)),
        client(w.io.get_executor()),
        exchange(client, n) {}
  const int index;
  const int group;
  Worker& worker;
  std::unique_ptr<SessionScript> script;
  LineClient client;
  Exchange exchange;
  // Atomic because the worker's thread writes it while the thread calling measure() or
  // live_sessions() reads it.
  std::atomic<bool> alive{false};
};

LoadRun::LoadRun(asio::ip::tcp::endpoint server, int threads,
                 std::chrono::seconds timeout)
    : server_(server), timeout_(timeout) {
  // At least one worker is made, since add_sessions() takes an index modulo their number.
  for (int i = 0; i < std::max(threads, 1); ++i) {
    auto worker = std::make_unique<Worker>();
    Worker& w = *worker;
    w.thread = std::thread([&w] { w.io.run(); });
    asio::post(w.io, [this, &w] { watch(w); });
    workers_.push_back(std::move(worker));
  }
}

LoadRun::~LoadRun() {
  {
    // The stop flag must be set before the wake timers are cancelled, or a woken session would see
    // no change and go back to waiting.
    std::lock_guard lock(mutex_);
    phase_.stop = true;
    ++phase_.generation;
  }
  for (auto& worker : workers_) {
    Worker& w = *worker;
    asio::post(w.io, [&w] {
      w.wake.cancel();
      w.watchdog.cancel();
      for (Session* s : w.sessions) s->client.abort();
    });
    w.guard.reset();
  }
  for (auto& worker : workers_) worker->thread.join();
}

// Runs on the worker's thread and re-arms its own timer; a cancelled wait arrives with an error
// and ends the chain.
void LoadRun::watch(Worker& worker) {
  const Clock::time_point limit = Clock::now() - timeout_;
  for (Session* s : worker.sessions) {
    if (s->client.overdue(limit)) s->client.abort();
  }
  worker.watchdog.expires_after(kWatchEvery);
  worker.watchdog.async_wait([this, &worker](boost::system::error_code e) {
    if (!e) watch(worker);
  });
}

// Returns a copy, so a coroutine holds neither the lock nor shared state while it is suspended.
LoadRun::Phase LoadRun::current_phase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

void LoadRun::report(Session& session, bool ok, std::atomic<int>& counter) {
  if (!ok) {
    // Cleared before the counter rises, so whoever sees the count also sees the session as dead.
    session.alive = false;
    session.client.abort();
    std::lock_guard lock(mutex_);
    if (first_failure_.empty()) first_failure_ = session.exchange.failure_;
  }
  ++counter;
  // The counter changes outside the lock, so the lock is taken before notifying. Otherwise a
  // waiter could test its condition, miss the change and then sleep through the notification.
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

asio::awaitable<void> LoadRun::run_session(Session& session) {
  // Sources are dealt out in turn: with three of them, session 4 uses number 1.
  const asio::ip::address source =
      sources_.empty()
          ? asio::ip::address()
          : sources_[static_cast<std::size_t>(session.index) % sources_.size()];
  bool ok = co_await session.client.connect(server_, source);
  if (!ok) session.exchange.fail("cannot connect");
  if (ok) {
    const bool prepared = co_await session.script->prepare(session.exchange);
    ok = prepared;
  }
  session.alive = ok;
  // Lowered before report() notifies, so that add_sessions() wakes to find the free place.
  --preparing_;
  report(session, ok, ok ? prepared_ : failed_);
  if (!ok) co_return;
  uint64_t seen = current_phase().generation;
  while (true) {
    const Phase phase = current_phase();
    if (phase.stop) break;
    if (phase.generation == seen) {
      boost::system::error_code ignored;
      // No wake-up is lost: the check above and the start of this wait run on the worker's thread
      // without a break, and the cancel is posted to that same thread after the generation has
      // changed.
      co_await session.worker.wake.async_wait(
          asio::redirect_error(asio::use_awaitable, ignored));
      continue;
    }
    seen = phase.generation;
    // Sessions of other groups don't report, and measure() doesn't expect them to.
    if (!phase.groups.contains(session.group)) continue;
    const bool phase_ok = co_await run_phase(session, phase);
    report(session, phase_ok, phase_done_);
    if (!phase_ok) co_return;
  }
  session.client.abort();
}

asio::awaitable<bool> LoadRun::run_phase(Session& session, const Phase& phase) {
  GroupStats& stats = session.worker.stats[session.group];
  session.exchange.stats_ = &stats;
  session.exchange.window_start_ = phase.window;
  session.exchange.window_end_ = phase.end;
  asio::steady_timer start(session.worker.io, phase.start);
  boost::system::error_code ignored;
  co_await start.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  bool ok = true;
  // With no pace the loop is closed: the next act starts as soon as the last one ends. One begun
  // just before the end still runs to completion.
  if (phase.pace.count() == 0) {
    while (ok && Clock::now() < phase.end) {
      ok = co_await session.script->act(session.exchange);
    }
  } else {
    ok = co_await run_paced(session, phase);
  }
  if (!ok) ++stats.errors;
  session.exchange.stats_ = nullptr;
  co_return ok;
}

// The open loop: a line every phase.pace, the sessions' first lines spread
// over the first pace by their numbers.
asio::awaitable<bool> LoadRun::run_paced(Session& session, const Phase& phase) {
  constexpr double kSpread = 0.6180339887;  // spreads any count of sessions
  // The fractional part scatters neighbours: sessions 1, 2 and 3 get about 0.618, 0.236 and 0.854,
  // so at a pace of 1000 ms session 2 is first due 236 ms after the start.
  const double share = std::fmod(session.index * kSpread, 1.0);
  Clock::time_point due =
      phase.start +
      std::chrono::duration_cast<Clock::duration>(phase.pace * share);
  asio::steady_timer timer(session.worker.io);
  bool ok = true;
  while (ok && due < phase.end) {
    if (Clock::now() > due) {
      // A late line is timed from when it was due, so waiting behind a slow answer counts. Due at
      // 100 ms, sent at 140 and answered at 150, it is recorded as 50 ms, not 10.
      session.exchange.held_since_ = due;
    } else {
      timer.expires_at(due);
      boost::system::error_code ignored;
      co_await timer.async_wait(
          asio::redirect_error(asio::use_awaitable, ignored));
    }
    ok = co_await session.script->act(session.exchange);
    // Counted from the due time, not from now, so a session that fell behind sends at once until
    // it has caught up.
    due += phase.pace;
    if (session.exchange.last_kind_ == LineKind::kSearch) {
      // After a search the backlog is dropped. With a pace of 1 s, a search due at 10 s and
      // finished at 14 s makes the next line due at 15 s instead of 11 s.
      due = std::max(due, Clock::now() + phase.pace);
    }
  }
  co_return ok;
}

// Blocks until all the new sessions are prepared or have failed, and returns how many failed. At
// most concurrency of them prepare at once, so it must be at least 1.
int LoadRun::add_sessions(int count, int group, const ScriptFactory& factory,
                          int concurrency) {
  // The counters run on across calls, so the wait below compares against their values at the
  // start.
  const int done_before = prepared_ + failed_;
  const int failed_before = failed_;
  for (int i = 0; i < count; ++i) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return preparing_ < concurrency; });
    }
    const int index = static_cast<int>(sessions_.size());
    Worker& worker =
        *workers_[static_cast<std::size_t>(index) % workers_.size()];
    sessions_.push_back(
        std::make_unique<Session>(index, group, worker, factory(index)));
    Session& session = *sessions_.back();
    // Raised here rather than in the coroutine, so the next turn of the loop already counts this
    // session.
    ++preparing_;
    asio::post(worker.io, [this, &worker, &session] {
      worker.sessions.push_back(&session);
      asio::co_spawn(worker.io, run_session(session), asio::detached);
    });
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock,
                [&] { return prepared_ + failed_ - done_before >= count; });
  return failed_ - failed_before;
}

void LoadRun::wake_all() {
  for (auto& worker : workers_) {
    Worker& w = *worker;
    // Posted because the timer may only be touched on the thread that its sessions wait on.
    asio::post(w.io, [&w] { w.wake.cancel(); });
  }
}

// With a settle of 1000 ms and a duration of 5000 ms, sessions start at 200 ms and the window runs
// from 1200 to 6200 ms after the announcement.
std::map<int, GroupStats> LoadRun::measure(std::chrono::milliseconds duration,
                                           const std::set<int>& groups,
                                           std::chrono::milliseconds settle,
                                           std::chrono::milliseconds pace) {
  int expected = 0;
  for (const auto& s : sessions_) {
    expected += s->alive && groups.contains(s->group) ? 1 : 0;
  }
  // Must be reset before the generation rises, or an early report could be wiped out.
  phase_done_ = 0;
  Phase phase;
  {
    std::lock_guard lock(mutex_);
    phase_.groups = groups;
    phase_.start = Clock::now() + kPhaseLead;
    phase_.window = phase_.start + settle;
    phase_.end = phase_.window + duration;
    phase_.pace = pace;
    ++phase_.generation;
    phase = phase_;
  }
  wake_all();
  std::this_thread::sleep_until(phase.window);
  std::map<int, int64_t> marks = marks_by_group(groups);
  std::this_thread::sleep_until(phase.end);
  // The clients' marks are running totals, so the phase's share is the difference between the two
  // snapshots.
  for (auto& [group, count] : marks_by_group(groups)) {
    marks[group] = count - marks[group];
  }
  {
    std::unique_lock lock(mutex_);
    // Sessions may still be finishing an act after the end; the limit keeps one that doesn't
    // report from blocking the run for good.
    changed_.wait_until(lock, phase.end + timeout_ + std::chrono::seconds(5),
                        [&] { return phase_done_ >= expected; });
  }
  std::map<int, GroupStats> result;
  for (const auto& [group, count] : marks) result[group].marks = count;
  for (auto& worker : workers_) {
    std::promise<std::map<int, GroupStats>> taken;
    Worker& w = *worker;
    // Moved out on the worker's own thread. The promise can live on this stack because get()
    // blocks until it is set.
    asio::post(w.io, [&w, &taken] { taken.set_value(std::move(w.stats)); });
    for (auto& [group, stats] : taken.get_future().get()) {
      result[group].merge(std::move(stats));
    }
    // A moved-from map has unspecified contents, so it is emptied before the next phase.
    asio::post(w.io, [&w] { w.stats.clear(); });
  }
  return result;
}

std::map<int, int64_t> LoadRun::marks_by_group(
    const std::set<int>& groups) const {
  std::map<int, int64_t> marks;
  for (const auto& s : sessions_) {
    if (groups.contains(s->group)) marks[s->group] += s->client.marks();
  }
  return marks;
}

int LoadRun::live_sessions() const {
  int live = 0;
  for (const auto& s : sessions_) live += s->alive ? 1 : 0;
  return live;
}

std::string LoadRun::first_failure() const {
  std::lock_guard lock(mutex_);
  return first_failure_;
}

// ---- Alternating slices ----------------------------------------------------

namespace {

void measure_slice(const SliceSide& side, std::chrono::milliseconds settle,
                   SlicedStats& into) {
  std::map<int, GroupStats> stats =
      side.run->measure(side.slice, side.groups, settle, side.pace);
  int64_t lines = 0;
  for (auto& [group, group_stats] : stats) {
    lines += group_stats.lines;
    into.pooled[group].merge(std::move(group_stats));
  }
  into.measured += side.slice;
  // Searches are left out of the rate. The slice is in milliseconds: 4000 lines in 2000 ms give
  // 2000 per second.
  into.lines_per_second.push_back(static_cast<double>(lines) * 1000 /
                                  static_cast<double>(side.slice.count()));
}

}  // namespace

// Swaps which side goes first on each turn (ours, reference, reference, ours), so that a steady
// drift of the machine doesn't favour one side.
Alternation measure_alternating(const SliceSide& ours,
                                const SliceSide& reference, int slices,
                                std::chrono::milliseconds settle) {
  Alternation result;
  for (int s = 0; s < slices; ++s) {
    const bool ours_first = s % 2 == 0;
    measure_slice(ours_first ? ours : reference, settle,
                  ours_first ? result.ours : result.reference);
    measure_slice(ours_first ? reference : ours, settle,
                  ours_first ? result.reference : result.ours);
    const double reference_rate = result.reference.lines_per_second.back();
    // A turn in which the reference answered nothing adds no ratio, so ratios can be shorter than
    // the lists of rates.
    if (reference_rate > 0) {
      result.ratios.push_back(result.ours.lines_per_second.back() /
                              reference_rate);
    }
  }
  return result;
}

}  // namespace quillmere::bench
