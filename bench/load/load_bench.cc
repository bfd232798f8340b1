// load_bench: the server under load, beside the same load on the line-echo
// reference, and the fairness of a long search.
//
//   load_bench <bin>     (<bin> holds echo_server, quillmere and QUIMET.so)
//
// 1. The reference: echo_server (the host's telnet front on one io_context,
//    echoing lines) under N = 10, 100, 1000 and 2000 sessions in a closed
//    loop, each N for a bounded time.
// 2. The board: a new installation with a generated store (sub-board 1
//    holds 100,000 messages, the others 2,000 each; one text in 50 holds
//    the word the mix searches for), one account per
//    session, served by `quillmere serve`; the same N, each session logged
//    on, in the boards, running the mix of board_script.h. Resident memory
//    is read before and after each group of sessions logs on.
// 3. Fairness (with 100 sessions on): their mix alone, and again while one
//    more session searches sub-board 1 for a word no message holds.
//
// Both servers run side by side, each with client threads of its own. At
// each N both get their sessions, then the two are measured in alternating
// slices of about a second (measure_alternating), the sessions of the side
// not measured waiting; fairness alternates its two kinds the same way.
// The throughput figure is the median of the ratios of neighbouring
// slices; latencies are pooled over each side's slices.
//
// Figures: lines per second (at least half the reference's at every N),
// p99 line latency (at most 4 times the reference's), session errors
// (none), memory per logged-on session (at most 4 times the declared
// channel area, max_text + 566 bytes), the others' p99 during the search
// (at most 1.5 times without it) and the search's rate (at least 50,000
// messages a second). QUILLMERE_BENCH_LOAD_SECONDS (default 5) sets the
// measured time of each side at each N (the fairness search's: twice
// that); QUILLMERE_BENCH_LOAD_SESSIONS the list of N ("10,100,1000,2000").
#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/load/board_script.h"
#include "bench/load/echo_script.h"
#include "bench/load/load_run.h"
#include "bench/load/server_process.h"
#include "bench/support/bench_runner.h"
#include "bench/support/figures.h"
#include "bench/support/message_store.h"
#include "bench/support/temp_folder.h"
#include "host/accounts/account_file.h"
#include "host/accounts/password.h"

namespace quillmere::bench {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int kMix = 0;
constexpr int kSearcher = 1;
constexpr int kWarmUp = 2;
constexpr int kSearchBoardMessages = 100'000;
constexpr int kOtherBoardMessages = 2'000;
constexpr int kRareWordEvery = 50;
constexpr int kChannelArea = kLongestText + 566;
constexpr const char* kPassword = "load-test-password";
constexpr int kLogonsAtOnce = 16;
// Each N runs this long unmeasured before its first slice, on the echo
// and on the board alike: the sessions just logged on first enter their
// sub-boards and the server's caches fill, which is not the steady state
// the figures describe.
constexpr milliseconds kSettle(1000);
// The measured time of a side is cut into slices of about this length,
// alternating with the other side's: short enough that a stretch of a
// slower machine falls on both sides of a pair of slices.
constexpr milliseconds kSlice(1000);
// Each slice follows this long of its own side at work, not measured, so
// that it is not measured right after the other side's slice (the other
// server's work in the caches, its threads just gone idle).
constexpr milliseconds kSliceSettle(300);

struct PhaseResult {
  double lines_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double p999_ms = 0;
  int64_t errors = 0;
  double memory_per_session = 0;  // bytes; board only
  std::vector<double> search_ms;
  // Board only: board / echo lines per second, one ratio for each pair of
  // neighbouring slices.
  std::vector<double> ratios;
};

PhaseResult summarise(GroupStats& stats, milliseconds duration) {
  PhaseResult r;
  r.lines_per_second = static_cast<double>(stats.lines) /
                       (static_cast<double>(duration.count()) / 1000);
  r.p50_ms = percentile(stats.latencies_us, 50) / 1000;
  r.p99_ms = percentile(stats.latencies_us, 99) / 1000;
  r.p999_ms = percentile(stats.latencies_us, 99.9) / 1000;
  r.errors = stats.errors;
  for (double us : stats.search_us) r.search_ms.push_back(us / 1000);
  return r;
}

void print_phase(const char* what, int n, const PhaseResult& r) {
  std::printf(
      "%-8s N=%-5d %9.0f lines/s  p50 %7.2f ms  p99 %7.2f ms  p999 %7.2f ms"
      "  errors %lld\n",
      what, n, r.lines_per_second, r.p50_ms, r.p99_ms, r.p999_ms,
      static_cast<long long>(r.errors));
  std::fflush(stdout);
}

// The median ratio of neighbouring slices, and their least and greatest.
void print_ratios(const char* what, const std::vector<double>& ratios) {
  if (ratios.empty()) return;
  const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf(
      "         %s over %zu pairs of neighbouring slices: median %.3f (%.3f "
      "to %.3f)\n",
      what, ratios.size(), median(ratios), *least, *most);
  std::fflush(stdout);
}

std::vector<int> session_counts() {
  std::vector<int> counts;
  const char* text = std::getenv("QUILLMERE_BENCH_LOAD_SESSIONS");
  std::stringstream in(text != nullptr ? text : "10,100,1000,2000");
  std::string item;
  while (std::getline(in, item, ',')) {
    if (std::atoi(item.c_str()) > 0) counts.push_back(std::atoi(item.c_str()));
  }
  return counts;
}

boost::asio::ip::tcp::endpoint loopback(uint16_t port) {
  return {boost::asio::ip::make_address("127.0.0.1"), port};
}

// ---- The installation ------------------------------------------------------

bool write_settings(const fs::path& home, uint16_t port, int channels,
                    const fs::path& bin) {
  std::ofstream out(home / "quillmere.toml", std::ios::trunc);
  out << "listen = \"127.0.0.1:" << port << "\"\n"
      << "max_channels = " << channels << "\n"
      << "connections_per_address = " << channels << "\n"
      << "idle_timeout_minutes = 0\n"
      << "module_dir = \"" << bin.string() << "\"\n"
      << "\n[[modules]]\nfile = \"QUIMET.so\"\ncode = \"QMT\"\n";
  return static_cast<bool>(out);
}

std::string account_name(int i) { return "load" + std::to_string(10000 + i); }

// The Argon2id hash of the sessions' password, made with libsodium's least
// limits. The host checks a password with the limits its hash names, so
// each logon's check then takes well under a millisecond instead of the
// tens of milliseconds (on one worker thread) of a real account's hash:
// logging 2,000 sessions on would otherwise take minutes and measure
// nothing. Logons are not among the figures.
std::optional<std::string> light_password_hash() {
  if (sodium_init() < 0) return std::nullopt;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, kPassword, std::strlen(kPassword),
                        crypto_pwhash_OPSLIMIT_MIN,
                        crypto_pwhash_MEMLIMIT_MIN) != 0) {
    return std::nullopt;
  }
  return std::string(hash);
}

// One account per session, written with the host's accounts file. All
// share one password, so one hash (with its salt) serves them all.
bool make_accounts(const fs::path& home, int count) {
  auto file = accounts::AccountFile::open(home / accounts::kAccountsFileName);
  const auto hash = light_password_hash();
  if (!file.ok() || !hash || !accounts::password_matches(*hash, kPassword)) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    core::Account account;
    account.user_id = account_name(i);
    account.password_hash = *hash;
    if (!file.value()->add(account)) return false;
  }
  return true;
}

bool make_installation(const fs::path& bin, const fs::path& home, uint16_t port,
                       int sessions, GeneratedStore* made) {
  if (run_program(
          {(bin / "quillmere").string(), "init", "--home", home.string()},
          home.parent_path(), {}, "", home.parent_path() / "init.log") != 0) {
    return false;
  }
  for (const char* name : {"QUIMETMC.DAT", "QUIMETMS.DAT", "QUIMETUS.DAT"}) {
    std::error_code ignored;
    fs::remove(home / name, ignored);
  }
  *made = generate_store(home, {.messages = kSearchBoardMessages +
                                            (kBoards - 1) * kOtherBoardMessages,
                                .first_board_messages = kSearchBoardMessages,
                                .rare_every = kRareWordEvery});
  return write_settings(home, port, sessions + 16, bin) &&
         make_accounts(home, sessions + 1);
}

// ---- The servers -----------------------------------------------------------

struct LoadResults {
  std::map<int, PhaseResult> echo;
  std::map<int, PhaseResult> board;
  PhaseResult alone;       // 100 sessions before the search
  PhaseResult searching;   // the same 100 while one session searches
  double search_rate = 0;  // messages the search examined per second
  bool ran = false;
  std::string failure;
};

std::unique_ptr<ServerProcess> start_echo(const fs::path& bin,
                                          const fs::path& work,
                                          std::string* failure) {
  const uint16_t port = free_port();
  auto server = std::make_unique<ServerProcess>(
      std::vector<std::string>{(bin / "echo_server").string(), "--port",
                               std::to_string(port), "--max-connections",
                               "4096"},
      work, std::vector<std::string>{}, work / "echo_server.log", port);
  if (server->ready()) return server;
  *failure = "echo_server did not start (see " +
             (work / "echo_server.log").string() + ")";
  return nullptr;
}

// A new installation for `sessions` sessions, served.
std::unique_ptr<ServerProcess> start_board(const fs::path& bin,
                                           const fs::path& work, int sessions,
                                           GeneratedStore* made,
                                           std::string* failure) {
  const fs::path home = work / "home";
  fs::create_directories(home);
  const uint16_t port = free_port();
  if (!make_installation(bin, home, port, sessions, made)) {
    *failure = "the installation could not be made (see " +
               (work / "init.log").string() + ")";
    return nullptr;
  }
  auto server = std::make_unique<ServerProcess>(
      std::vector<std::string>{(bin / "quillmere").string(), "serve", "--home",
                               home.string()},
      home, std::vector<std::string>{}, work / "serve.log", port);
  if (server->ready()) return server;
  *failure = "quillmere serve did not start (see " +
             (work / "serve.log").string() + ")";
  return nullptr;
}

// ---- The measurements ------------------------------------------------------

// A mix session: session i reads sub-board 2 + i % 19.
LoadRun::ScriptFactory board_session(const GeneratedStore& made) {
  return [&made](int i) {
    const int board = 2 + i % (kBoards - 1);
    return std::make_unique<BoardScript>(
        BoardAccount{account_name(i), kPassword}, board, made.high_message,
        false);
  };
}

std::unique_ptr<SessionScript> echo_session(int) {
  return std::make_unique<EchoScript>();
}

// The load's two sides, each with its own server and client threads.
struct Sides {
  LoadRun& echo;
  LoadRun& board;
  const ServerProcess& board_server;
  const GeneratedStore& made;
};

// How a side's measured time `total` is cut into slices.
struct Slicing {
  int slices = 1;
  milliseconds slice{0};
};

Slicing slicing_of(milliseconds total) {
  Slicing s;
  s.slices = std::max<int>(
      1, static_cast<int>(std::lround(static_cast<double>(total.count()) /
                                      static_cast<double>(kSlice.count()))));
  s.slice = std::max(milliseconds(1), total / s.slices);
  return s;
}

// The searcher: it searches sub-board 1 for a word no message holds, again
// and again.
LoadRun::ScriptFactory searching_session(const GeneratedStore& made) {
  return [&made](int i) {
    return std::make_unique<BoardScript>(
        BoardAccount{account_name(i), kPassword}, 1, made.high_message, true);
  };
}

// The searcher's rate over `duration` with the other sessions waiting.
double search_rate_alone(LoadRun& run, milliseconds duration) {
  const auto stats = run.measure(duration, {kSearcher});
  const auto found = stats.find(kSearcher);
  if (found == stats.end()) return 0;
  return static_cast<double>(found->second.marks) /
         (static_cast<double>(duration.count()) / 1000);
}

// The 100 sessions of `run` alone, in slices alternating with slices of
// the same sessions beside one more that searches (twice as long).
void run_fairness(LoadRun& run, const GeneratedStore& made,
                  milliseconds duration, LoadResults& out) {
  const int failed = run.add_sessions(1, kSearcher, searching_session(made), 1);
  const Slicing slicing = slicing_of(duration);
  Alternation a = measure_alternating(
      {.run = &run, .groups = {kMix, kSearcher}, .slice = 2 * slicing.slice},
      {.run = &run, .groups = {kMix}, .slice = slicing.slice}, slicing.slices,
      kSliceSettle);
  out.alone = summarise(a.reference.pooled[kMix], a.reference.measured);
  print_phase("alone", 100, out.alone);
  GroupStats& search = a.ours.pooled[kSearcher];
  out.searching = summarise(a.ours.pooled[kMix], a.ours.measured);
  out.searching.search_ms = summarise(search, a.ours.measured).search_ms;
  out.searching.errors += search.errors + failed;
  out.search_rate = static_cast<double>(search.marks) /
                    (static_cast<double>(a.ours.measured.count()) / 1000);
  print_phase("search", 100, out.searching);
  print_ratios("the 100 sessions' lines/s, searching / alone", a.ratios);
  std::printf(
      "         the search examined %.0f messages/s beside the 100 "
      "sessions, %.0f/s with no one else at work\n",
      out.search_rate, search_rate_alone(run, duration));
}

// What bringing both sides to N sessions left behind.
struct Logons {
  int64_t echo_errors = 0;   // sessions that failed to connect or settle
  int64_t board_errors = 0;  // sessions that failed to log on or settle
  long before_kib = 0;       // the board server's resident set before
  long after_kib = 0;        // and after its logons
};

// Brings both sides from `have` to `n` sessions and runs each for
// kSettle, not measured.
Logons log_on(const Sides& sides, int n, int have) {
  Logons l;
  l.echo_errors = sides.echo.add_sessions(n - have, kMix, echo_session, 256);
  l.before_kib = sides.board_server.resident_kib();
  l.board_errors = sides.board.add_sessions(
      n - have, kMix, board_session(sides.made), kLogonsAtOnce);
  l.after_kib = sides.board_server.resident_kib();
  std::printf("measuring %d sessions (board server process %d)\n", n,
              static_cast<int>(sides.board_server.pid()));
  std::fflush(stdout);
  l.echo_errors += sides.echo.measure(kSettle, {kMix})[kMix].errors;
  l.board_errors += sides.board.measure(kSettle, {kMix})[kMix].errors;
  return l;
}

// Brings both sides to `n` sessions (from `have`) and measures them in
// alternating slices.
void measure_sessions(const Sides& sides, int n, int have,
                      milliseconds duration, LoadResults& out) {
  const Logons logons = log_on(sides, n, have);
  const Slicing slicing = slicing_of(duration);
  Alternation a = measure_alternating(
      {.run = &sides.board, .groups = {kMix}, .slice = slicing.slice},
      {.run = &sides.echo, .groups = {kMix}, .slice = slicing.slice},
      slicing.slices, kSliceSettle);
  PhaseResult echo = summarise(a.reference.pooled[kMix], a.reference.measured);
  echo.errors += logons.echo_errors;
  PhaseResult board = summarise(a.ours.pooled[kMix], a.ours.measured);
  board.errors += logons.board_errors;
  board.memory_per_session =
      static_cast<double>(logons.after_kib - logons.before_kib) * 1024 /
      (n - have);
  board.ratios = a.ratios;
  print_phase("echo", n, echo);
  print_phase("board", n, board);
  print_ratios("board / echo lines/s", board.ratios);
  std::printf("         memory: %ld KiB before the %s logons, %ld after\n",
              logons.before_kib, std::to_string(n).c_str(), logons.after_kib);
  out.echo[n] = echo;
  out.board[n] = board;
}

LoadResults run_load(const fs::path& bin, const fs::path& work,
                     const std::vector<int>& counts, milliseconds duration,
                     int threads) {
  LoadResults out;
  GeneratedStore made;
  const int most = counts.empty() ? 0 : counts.back();
  const auto board_server =
      start_board(bin, work, most + 2, &made, &out.failure);
  if (board_server == nullptr) return out;
  const auto echo_server = start_echo(bin, work, &out.failure);
  if (echo_server == nullptr) return out;
  out.ran = true;
  LoadRun echo(loopback(echo_server->port()), threads);
  LoadRun board(loopback(board_server->port()), threads);
  // One session logs on and runs the mix first, so that the memory the
  // server takes once (page caches, the first user records) is not counted
  // against the first sessions measured.
  board.add_sessions(1, kWarmUp, board_session(made), 1);
  board.measure(milliseconds(1000), {kWarmUp});
  const Sides sides{echo, board, *board_server, made};
  int have = 0;
  for (int n : counts) {
    measure_sessions(sides, n, have, duration, out);
    have = n;
    if (n == 100) run_fairness(board, made, duration, out);
  }
  for (const LoadRun* run : {&echo, &board}) {
    if (!run->first_failure().empty()) {
      std::printf("first session failure: %s\n", run->first_failure().c_str());
    }
  }
  return out;
}

// ---- The figures -----------------------------------------------------------

void record_load_figures(int n, const PhaseResult& ours,
                         const PhaseResult* echo) {
  const std::string at = ", " + std::to_string(n) + " sessions";
  const double echo_rate = echo != nullptr ? echo->lines_per_second : 0;
  const double echo_p99 = echo != nullptr ? echo->p99_ms : 0;
  // The board's rate as the median ratio of neighbouring slices puts it
  // beside the echo's (the pooled rates are printed beside).
  const double rate = ours.ratios.empty() ? ours.lines_per_second
                                          : median(ours.ratios) * echo_rate;
  record_figure({.group = "load",
                 .name = "lines per second" + at,
                 .value = rate,
                 .reference = echo_rate,
                 .unit = "lines/s",
                 .target = Target::kRatioAtLeast,
                 .bound = 0.5,
                 .reference_name = "line echo on the same event loop"});
  record_figure({.group = "load",
                 .name = "p99 line latency" + at,
                 .value = ours.p99_ms,
                 .reference = echo_p99,
                 .unit = "ms",
                 .target = Target::kRatioAtMost,
                 .bound = 4,
                 .reference_name = "line echo on the same event loop"});
  record_figure({.group = "load",
                 .name = "session errors" + at,
                 .value = static_cast<double>(ours.errors),
                 .reference = 0,
                 .unit = "sessions",
                 .target = Target::kValueAtMost,
                 .bound = 0,
                 .reference_name = "none allowed"});
  record_figure({.group = "load",
                 .name = "memory per logged-on session" + at,
                 .value = ours.memory_per_session,
                 .reference = kChannelArea,
                 .unit = "bytes",
                 .target = Target::kRatioAtMost,
                 .bound = 4,
                 .reference_name = "declared channel area (max_text + 566)"});
  std::printf(
      "  pooled %.0f lines/s (echo %.0f), p50 %.2f ms (echo %.2f), p999 %.2f "
      "ms (echo %.2f)\n",
      ours.lines_per_second, echo_rate, ours.p50_ms,
      echo != nullptr ? echo->p50_ms : 0, ours.p999_ms,
      echo != nullptr ? echo->p999_ms : 0);
}

void record_fairness_figures(const LoadResults& load) {
  record_figure({.group = "load",
                 .name = "p99 of 100 sessions while one searches",
                 .value = load.searching.p99_ms,
                 .reference = load.alone.p99_ms,
                 .unit = "ms",
                 .target = Target::kRatioAtMost,
                 .bound = 1.5,
                 .reference_name = "the same 100 sessions without the search"});
  const double search_ms = median(load.searching.search_ms);
  const double rate = load.search_rate;
  record_figure({.group = "load",
                 .name = "search rate, 100,000 messages, 100 sessions on",
                 .value = load.searching.errors == 0 ? rate : kFailed,
                 .reference = 50'000,
                 .unit = "msgs/s",
                 .target = Target::kRatioAtLeast,
                 .bound = 1,
                 .reference_name = "the rate required"});
  // A search beside the 100 sessions may outlast a slice; then none is
  // whole, and there is no time to show.
  if (!load.searching.search_ms.empty()) {
    std::printf("  %zu whole searches within the slices, median %.0f ms each\n",
                load.searching.search_ms.size(), search_ms);
  }
}

}  // namespace
}  // namespace quillmere::bench

int main(int argc, char** argv) {
  using namespace quillmere::bench;
  if (argc != 2) {
    std::fprintf(stderr, "usage: load_bench <folder of the programs>\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path bin = fs::absolute(argv[1]);
  const milliseconds duration(1000 *
                              env_number("QUILLMERE_BENCH_LOAD_SECONDS", 5));
  const int threads =
      static_cast<int>(env_number("QUILLMERE_BENCH_LOAD_THREADS", 4));
  const std::vector<int> counts = session_counts();
  TempFolder work("load");
  const LoadResults load =
      run_load(bin, work.path(), counts, duration, threads);
  if (!load.ran) std::fprintf(stderr, "%s\n", load.failure.c_str());
  for (int n : counts) {
    auto found = load.board.find(n);
    PhaseResult failed;
    failed.lines_per_second = kFailed;
    failed.p99_ms = kFailed;
    failed.memory_per_session = kFailed;
    failed.errors = n;
    const auto reference = load.echo.find(n);
    record_load_figures(
        n, found != load.board.end() ? found->second : failed,
        reference != load.echo.end() ? &reference->second : nullptr);
  }
  if (load.board.count(100) != 0) record_fairness_figures(load);
  return load.ran ? 0 : 1;
}
