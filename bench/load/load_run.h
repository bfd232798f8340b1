// The load generator's engine: many telnet sessions against one server,
// each driven by a script, run on a few client threads in closed loops
// (every session sends its next line as soon as the reply to the last one
// has arrived), measured in phases.
//
//   LoadRun run(server, threads);
//   run.add_sessions(100, kMix, make_script, 20);  // connect and prepare
//   auto stats = run.measure(seconds(10), {kMix}); // the mix for 10 s
//
// A line's latency runs from the moment its last byte was written to the
// moment the last byte of the reply's prompt arrived. A line counts in the
// window its reply arrived in, though it may have been sent in the settle
// before it: in a closed loop the lines answered in a window are what the
// server got done in it. Counting only lines both sent and answered inside
// would leave out the line each session has under way at either edge,
// more often a slow one, and a larger share of a shorter window.
//
// A phase may instead be open-loop (a pace): each session sends a line
// every `pace`, as people type, whether or not the server keeps up; the
// sessions' first lines are spread evenly over the first `pace`. A session
// still waits for each reply before its next line (a dialogue has one
// line under way); when a reply comes after the next line was due, that
// line is sent at once and its latency runs from when it was due, so a
// slow server is not let off the lines it held back. A search line is
// answered when its search has run, as a user waits for it before typing
// on: after one, the session's rhythm starts again from the reply.
//
// Between phases every session waits and sends nothing, so a server whose
// sessions are in no phase is idle (measure_alternating, below, relies on
// it). A session whose script fails (connection lost, an unexpected reply,
// no reply within the time-out) is closed and counted as an error; it
// takes no part in later phases.
//
// LoadRun's own functions are called from one thread (the caller's);
// scripts run on the client threads, each session on one thread.
#ifndef QUILLMERE_BENCH_LOAD_LOAD_RUN_H_
#define QUILLMERE_BENCH_LOAD_LOAD_RUN_H_

// clang-format off
#include <utility>  // before Asio's awaitable.hpp, which needs std::exchange
// clang-format on
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/load/line_client.h"

namespace quillmere::bench {

enum class LineKind {
  kInteractive,  // answered at once: counts in the latency percentiles
  kSearch,       // answered when a whole search has run: kept apart
};

struct GroupStats {
  std::vector<double> latencies_us;  // interactive lines
  std::vector<double> search_us;     // search lines
  // Interactive lines answered in the window: the lines of latencies_us,
  // so that a rate and the percentiles beside it count the same lines.
  int64_t lines = 0;
  int64_t search_lines = 0;  // search lines answered in the window
  int64_t errors = 0;        // sessions that failed in the phase
  int64_t marks = 0;         // progress marks received in the window
  // Adds `other` (of the same group, another thread or window) to these.
  void merge(GroupStats&& other);
};

class Exchange;

// What one session does: how it gets ready, then one step of its mix at a
// time. Both return false when the session failed.
class SessionScript {
 public:
  virtual ~SessionScript() = default;
  virtual boost::asio::awaitable<bool> prepare(Exchange& exchange) = 0;
  virtual boost::asio::awaitable<bool> act(Exchange& exchange) = 0;
};

// A script's side of its session.
class Exchange {
 public:
  // Sends `line` and waits for the reply to end with one of `endings`;
  // the index of the ending, or -1 when the session failed. The line is
  // measured as `kind` when its reply arrives inside the phase's window.
  boost::asio::awaitable<int> line(std::string_view line,
                                   std::span<const std::string_view> endings,
                                   LineKind kind = LineKind::kInteractive);
  // Waits for output ending with one of `endings` without sending (a
  // greeting); not measured.
  boost::asio::awaitable<int> wait_for(
      std::span<const std::string_view> endings);
  // The reply to the last line (telnet and ANSI sequences removed).
  const std::string& text() const { return client_.text(); }
  std::mt19937& random() { return random_; }
  int session() const { return session_; }
  // Notes why the session is failing (the first note of a run is shown).
  void fail(std::string_view why);

 private:
  friend class LoadRun;
  Exchange(LineClient& client, int session);

  LineClient& client_;
  const int session_;
  std::mt19937 random_;
  GroupStats* stats_ = nullptr;  // of the phase running, on this thread
  LineClient::Clock::time_point window_start_{};
  LineClient::Clock::time_point window_end_{};
  // Open loop: when the next line was due, if it was held back by the
  // reply before it (its latency runs from then).
  std::optional<LineClient::Clock::time_point> held_since_;
  LineKind last_kind_ = LineKind::kInteractive;  // of the last line sent
  std::string failure_;
};

class LoadRun {
 public:
  using ScriptFactory = std::function<std::unique_ptr<SessionScript>(int)>;

  // `threads` client threads; `timeout` is the longest a reply may take.
  LoadRun(boost::asio::ip::tcp::endpoint server, int threads,
          std::chrono::seconds timeout = std::chrono::seconds(120));
  // Sessions connect from these addresses in turn (each session its
  // number's): many callers seen from as many addresses. Called before
  // the first add_sessions; without it, from any address.
  void connect_from(std::vector<boost::asio::ip::address> addresses) {
    sources_ = std::move(addresses);
  }
  ~LoadRun();
  LoadRun(const LoadRun&) = delete;
  LoadRun& operator=(const LoadRun&) = delete;

  // Connects `count` more sessions in `group`, the script of each made by
  // `factory(session number)`, at most `concurrency` preparing at once;
  // returns when all are ready or failed: how many failed.
  int add_sessions(int count, int group, const ScriptFactory& factory,
                   int concurrency);
  // Runs the mix of every live session of `groups` for `settle`, not
  // measured, then on for `duration`, the window measured; the statistics
  // of each group. Returns once every session of the phase has finished
  // its last step (or failed), so none is still at work.
  // With a `pace`, the phase is open-loop: each session sends a line every
  // `pace` (see above).
  std::map<int, GroupStats> measure(
      std::chrono::milliseconds duration, const std::set<int>& groups,
      std::chrono::milliseconds settle = std::chrono::milliseconds(0),
      std::chrono::milliseconds pace = std::chrono::milliseconds(0));
  // Sessions connected and not failed.
  int live_sessions() const;
  // Why the first session that failed failed (empty when none did).
  std::string first_failure() const;

 private:
  struct Worker;
  struct Session;
  struct Phase {
    uint64_t generation = 0;
    std::set<int> groups;
    LineClient::Clock::time_point start{};   // the sessions begin
    LineClient::Clock::time_point window{};  // the measured window begins
    LineClient::Clock::time_point end{};
    std::chrono::milliseconds pace{0};  // 0: closed loop
    bool stop = false;
  };

  boost::asio::awaitable<void> run_session(Session& session);
  boost::asio::awaitable<bool> run_phase(Session& session, const Phase& phase);
  boost::asio::awaitable<bool> run_paced(Session& session, const Phase& phase);
  Phase current_phase() const;
  void report(Session& session, bool ok, std::atomic<int>& counter);
  void wake_all();
  void watch(Worker& worker);
  std::map<int, int64_t> marks_by_group(const std::set<int>& groups) const;

  const boost::asio::ip::tcp::endpoint server_;
  const std::chrono::seconds timeout_;
  std::vector<boost::asio::ip::address> sources_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::unique_ptr<Session>> sessions_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_;                // guarded by mutex_
  std::string first_failure_;  // guarded by mutex_
  std::atomic<int> preparing_{0};
  std::atomic<int> prepared_{0};
  std::atomic<int> failed_{0};
  std::atomic<int> phase_done_{0};
};

// Percentile `p` (0..100) of `values` (sorted in place); 0 when empty.
double percentile(std::vector<double>& values, double p);

// ---- Alternating slices ----------------------------------------------------
//
// The machines are shared and noisy: the same work runs up to twice as
// slowly for stretches of seconds. Two sides measured in one long window
// each can catch such a stretch on one side only, so a figure that compares
// them is measured in short slices that alternate between the sides
// (ours, reference, reference, ours, ...), each after a settle of its own
// side, and compared slice by slice with the one measured beside it.

// One side: the groups of `run` it measures, for `slice` in each slice.
// Two sides may share a LoadRun (with other groups) or have one each.
struct SliceSide {
  LoadRun* run = nullptr;
  std::set<int> groups;
  std::chrono::milliseconds slice{1000};
  std::chrono::milliseconds pace{0};  // open loop when above 0
};

struct SlicedStats {
  std::map<int, GroupStats> pooled;       // by group, over every slice
  std::vector<double> lines_per_second;   // of each slice, its groups together
  std::chrono::milliseconds measured{0};  // its slices' windows together
};

struct Alternation {
  SlicedStats ours;
  SlicedStats reference;
  // Ours / reference lines per second of the slices measured one right
  // after the other, one ratio for each pair of slices.
  std::vector<double> ratios;
};

// Measures `slices` slices of each side, alternating, every slice after
// `settle` of its own side (LoadRun::measure). Only the side measured is
// at work: the other's sessions wait. Called from the thread that calls
// the LoadRuns' own functions.
Alternation measure_alternating(const SliceSide& ours,
                                const SliceSide& reference, int slices,
                                std::chrono::milliseconds settle);

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_LOAD_LOAD_RUN_H_
