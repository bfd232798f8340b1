// load_bench: the server under load, beside the same load on the line-echo
// reference; the fairness of a long search; memory, logons and start-up.
//
//   load_bench <bin>     (<bin> holds echo_server, quillmere and QUIMET.so)
//
// 1. Memory of a channel: two new installations without messages served
//    with 16 and with 4,096 channels; the difference of their resident sets
//    per channel. Start-up: `quillmere serve` on a store of 32,767 messages
//    (the cap's largest), timed until it accepts connections.
// 2. The board: a new installation with a generated store (sub-board 1
//    holds 100,000 messages, the others 2,000 each; one text in 50 holds
//    the word the mix searches for), one account per session, served by
//    `quillmere serve`, beside echo_server (the host's telnet front on one
//    io_context, echoing lines).
// 3. Both sides are brought to each N of the closed loop (10, 100, 1000,
//    2000) and of the open loop (1000, 4000), in order. Closed loop: every
//    session sends its next line when the last is answered, running the
//    mix of board_script.h (every reply checked). Open loop: every session
//    types a line a second. Resident memory is read before and after each
//    group of sessions logs on.
// 4. Fairness (with 100 sessions on): their mix alone, and again while one
//    more session searches sub-board 1 for a word no message holds; then
//    the search alone.
// 5. Last, with every session gone and 100 logged on anew: 1,000 callers
//    of accounts with the shipped password limits log on at once, from 250
//    addresses, while the 100 run their mix; then the 100 alone.
//
// The two sides are measured in alternating slices (measure_alternating),
// the sessions of the side not measured waiting; fairness alternates its
// two kinds the same way. The closed loop's throughput figure is the
// median of the ratios of neighbouring slices; latencies are pooled over
// each side's slices.
//
// Figures: closed loop: lines per second (at least half the echo's at
// every N), p99 line latency (at most 4 times the echo's), session errors
// (none; a wrong reply fails its session); open loop: p99 at most 2 times
// the echo's under the same offered load (p50, p999 and lines served for
// information), no errors; memory per configured channel and per
// logged-on session (for information) and the two together (at most 4
// times the declared channel area, max_text + 566 bytes); the others' p99
// during the search (at most 1.5 times without it), search steps per line
// served beside them (at least 0.9), the search alone (at least 250,000
// messages a second); the logon burst's logons a second (at least 0.7
// times the password pool's size times one check's rate) and the 100's
// p99 during it (at most 2 times without it); the start-up (for
// information).
// The capacity lines (capacity.h) sum these up.
//
// Settings: QUILLMERE_BENCH_LOAD_SECONDS (5) the measured time of each
// closed-loop side at each N (the fairness search's: twice that),
// QUILLMERE_BENCH_LOAD_SESSIONS its N ("10,100,1000,2000");
// QUILLMERE_BENCH_LOAD_OPEN_SECONDS (12) and
// QUILLMERE_BENCH_LOAD_OPEN_SESSIONS ("1000,4000") the open loop's.
#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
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
#include <thread>
#include <vector>

#include "bench/load/board_script.h"
#include "bench/load/echo_script.h"
#include "bench/load/load_run.h"
#include "bench/load/server_process.h"
#include "bench/support/bench_runner.h"
#include "bench/support/capacity.h"
#include "bench/support/figures.h"
#include "bench/support/message_store.h"
#include "bench/support/temp_folder.h"
#include "host/accounts/account_file.h"
#include "host/accounts/password.h"
#include "host/accounts/password_pool.h"
#include "host/records/record_sql.h"

namespace quillmere::bench {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int kMix = 0;
constexpr int kSearcher = 1;
constexpr int kWarmUp = 2;
// The logon burst: this many callers of accounts with the shipped
// password limits log on at once, from as many addresses as kBurstAddresses
// (the host checks one password per address at a time).
constexpr int kBurstLogons = 1000;
constexpr int kBurstAddresses = 250;
// Slices of the 100 sessions measured during the burst and alone.
constexpr milliseconds kBurstSlice(1000);
constexpr int kAloneSlices = 4;
// The cap's largest setting: the most messages a store is kept at.
constexpr int kLargestCappedStore = 32'767;
// Channels of the two start-ups that give the fixed cost of a channel.
constexpr int kFewChannels = 16;
constexpr int kManyChannels = 4096;
// People type about a line a second: the open loop's pace.
constexpr milliseconds kTypingPace(1000);
// Each open-loop slice follows a pace of its own side, so that every
// session is in its rhythm when the slice begins.
constexpr milliseconds kOpenSliceSettle = kTypingPace;
constexpr milliseconds kOpenSlice(3000);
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
  int64_t lines = 0;         // interactive lines answered
  int64_t search_lines = 0;  // search lines answered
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
  r.lines = stats.lines;
  r.search_lines = stats.search_lines;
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

std::vector<int> session_counts(const char* setting, const char* fallback) {
  std::vector<int> counts;
  const char* text = std::getenv(setting);
  std::stringstream in(text != nullptr ? text : fallback);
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
      << "ssh_listen = \"\"\n"
      << "web_listen = \"\"\n"
      << "max_channels = " << channels << "\n"
      << "connections_per_address = " << channels << "\n"
      << "idle_timeout_minutes = 0\n"
      << "module_dir = \"" << bin.string() << "\"\n"
      << "\n[[modules]]\nfile = \"QUIMET.so\"\ncode = \"QMT\"\n";
  return static_cast<bool>(out);
}

// Removes the record database `quillmere init` made (the module's record
// files, empty), so that the store generator makes it anew.
void remove_record_database(const fs::path& home) {
  const std::string name = records::kRecordDatabaseName;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ignored;
    fs::remove(home / (name + suffix), ignored);
  }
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

std::string burst_account_name(int i) {
  return "burst" + std::to_string(100 + i);
}

// One account per session, written with the host's accounts file. All
// share one password, so one hash (with its salt) serves them all. The
// accounts of the logon burst have a hash of their own, made as the host
// makes a real account's (its shipped limits).
bool make_accounts(const fs::path& home, int count) {
  auto file = accounts::AccountFile::open(home / accounts::kAccountsFileName);
  const auto hash = light_password_hash();
  const auto shipped = accounts::hash_password(kPassword);
  if (!file.ok() || !hash || !accounts::password_matches(*hash, kPassword) ||
      !shipped) {
    return false;
  }
  for (int i = 0; i < count + kBurstLogons; ++i) {
    core::Account account;
    account.user_id =
        i < count ? account_name(i) : burst_account_name(i - count);
    account.password_hash = i < count ? *hash : *shipped;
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
  remove_record_database(home);
  *made = generate_store(home, {.messages = kSearchBoardMessages +
                                            (kBoards - 1) * kOtherBoardMessages,
                                .first_board_messages = kSearchBoardMessages,
                                .rare_every = kRareWordEvery,
                                .keep_subjects = true});
  // Channels for the sessions, or for the burst beside the 100 and theirs.
  const int channels = std::max(sessions, 100 + 2 + kBurstLogons) + 16;
  return write_settings(home, port, std::min(kManyChannels, channels), bin) &&
         make_accounts(home, sessions);
}

// ---- The servers -----------------------------------------------------------

struct LoadResults {
  std::map<int, PhaseResult> echo;
  std::map<int, PhaseResult> board;
  std::map<int, PhaseResult> open_echo;      // the open loop, by N
  std::map<int, PhaseResult> open_board;     // likewise
  std::map<int, double> memory_per_session;  // bytes, by N
  // The cost per session of the largest group of logons (the least noisy).
  double session_bytes = kFailed;
  int largest_group = 0;
  PhaseResult alone;             // 100 sessions before the search
  PhaseResult searching;         // the same 100 while one session searches
  double search_rate = 0;        // messages the search examined per second
  double search_rate_alone = 0;  // with no one else at work
  double steps_per_line = 0;     // search steps per line served beside
  bool fairness_ran = false;
  double channel_bytes = 0;            // resident memory per configured channel
  double logons_per_second = kFailed;  // the burst, shipped limits
  double pool_rate = kFailed;          // password pool size x one check's rate
  int pool_size = 0;
  PhaseResult before_burst;  // the 100 sessions alone
  PhaseResult during_burst;  // the same 100 during the burst
  bool burst_ran = false;
  double startup_seconds = 0;  // with the cap's largest store
  bool ran = false;
  std::string failure;
};

std::unique_ptr<ServerProcess> start_echo(const fs::path& bin,
                                          const fs::path& work, int sessions,
                                          std::string* failure) {
  const uint16_t port = free_port();
  auto server = std::make_unique<ServerProcess>(
      std::vector<std::string>{(bin / "echo_server").string(), "--port",
                               std::to_string(port), "--max-connections",
                               std::to_string(std::max(4096, sessions + 64))},
      work, std::vector<std::string>{}, work / "echo_server.log", port);
  if (server->ready()) return server;
  *failure = "echo_server did not start (see " +
             (work / "echo_server.log").string() + ")";
  return nullptr;
}

std::unique_ptr<ServerProcess> serve(const fs::path& bin, const fs::path& home,
                                     const fs::path& log, uint16_t port,
                                     std::string* failure) {
  auto server = std::make_unique<ServerProcess>(
      std::vector<std::string>{(bin / "quillmere").string(), "serve", "--home",
                               home.string()},
      home, std::vector<std::string>{}, log, port);
  if (server->ready()) return server;
  *failure = "quillmere serve did not start (see " + log.string() + ")";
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
  return serve(bin, home, work / "serve.log", port, failure);
}

// The resident memory of a server of a new installation (no messages)
// with `channels` channels, once it accepts connections.
long resident_with_channels(const fs::path& bin, const fs::path& work,
                            int channels, std::string* failure) {
  const fs::path home = work / ("channels" + std::to_string(channels));
  fs::create_directories(home);
  if (run_program(
          {(bin / "quillmere").string(), "init", "--home", home.string()}, work,
          {}, "", work / "init.log") != 0) {
    *failure = "an installation could not be made (see init.log)";
    return -1;
  }
  const uint16_t port = free_port();
  if (!write_settings(home, port, channels, bin)) return -1;
  const auto server = serve(bin, home, home / "serve.log", port, failure);
  if (server == nullptr) return -1;
  std::this_thread::sleep_for(milliseconds(300));  // start-up work done
  return server->resident_kib();
}

// The fixed cost of a configured channel: what the server holds more with
// many channels than with few, per channel, none of them in use.
double channel_cost(const fs::path& bin, const fs::path& work) {
  std::string failure;
  const long few = resident_with_channels(bin, work, kFewChannels, &failure);
  const long many = resident_with_channels(bin, work, kManyChannels, &failure);
  std::printf("memory: %ld KiB with %d channels, %ld KiB with %d\n", few,
              kFewChannels, many, kManyChannels);
  if (few < 0 || many < 0) {
    std::printf("  %s\n", failure.c_str());
    return kFailed;
  }
  return static_cast<double>(many - few) * 1024 /
         (kManyChannels - kFewChannels);
}

// The time `quillmere serve` takes to accept connections on a store of
// the cap's largest size (spread over the 20 sub-boards).
double startup_seconds(const fs::path& bin, const fs::path& work) {
  const fs::path home = work / "capped";
  fs::create_directories(home);
  if (run_program(
          {(bin / "quillmere").string(), "init", "--home", home.string()}, work,
          {}, "", work / "init.log") != 0) {
    return kFailed;
  }
  remove_record_database(home);
  generate_store(home, {.messages = kLargestCappedStore});
  const uint16_t port = free_port();
  if (!write_settings(home, port, kFewChannels, bin)) return kFailed;
  std::string failure;
  const auto started = std::chrono::steady_clock::now();
  const auto server = serve(bin, home, home / "serve.log", port, &failure);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  return server != nullptr ? seconds : kFailed;
}

// ---- The measurements ------------------------------------------------------

// A mix session: session i reads sub-board 2 + i % 19.
LoadRun::ScriptFactory board_session(BoardFacts& facts) {
  return [&facts](int i) {
    const int board = 2 + i % (kBoards - 1);
    return std::make_unique<BoardScript>(
        BoardAccount{account_name(i), kPassword}, board, facts, false);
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
  BoardFacts& facts;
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
LoadRun::ScriptFactory searching_session(BoardFacts& facts) {
  return [&facts](int i) {
    return std::make_unique<BoardScript>(
        BoardAccount{account_name(i), kPassword}, 1, facts, true);
  };
}

// The searcher's rate over `duration` with the other sessions waiting; a
// failed measurement when the searcher failed.
double search_rate_alone(LoadRun& run, milliseconds duration) {
  const auto stats = run.measure(duration, {kSearcher});
  const auto found = stats.find(kSearcher);
  if (found == stats.end() || found->second.errors > 0) return kFailed;
  return static_cast<double>(found->second.marks) /
         (static_cast<double>(duration.count()) / 1000);
}

// The 100 sessions of `run` alone, in slices alternating with slices of
// the same sessions beside one more that searches (twice as long).
void run_fairness(LoadRun& run, BoardFacts& facts, milliseconds duration,
                  LoadResults& out) {
  const int failed =
      run.add_sessions(1, kSearcher, searching_session(facts), 1);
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
  // Every line the server served in those slices: the 100 sessions'
  // lines (their searches too) and the searcher's own.
  const GroupStats& mix = a.ours.pooled[kMix];
  const int64_t served =
      mix.lines + mix.search_lines + search.lines + search.search_lines;
  out.steps_per_line = served > 0 ? static_cast<double>(search.marks) /
                                        static_cast<double>(served)
                                  : kFailed;
  out.search_rate_alone = search_rate_alone(run, duration);
  out.fairness_ran = true;
  print_phase("search", 100, out.searching);
  print_ratios("the 100 sessions' lines/s, searching / alone", a.ratios);
  std::printf(
      "         the search examined %.0f messages/s beside the 100 "
      "sessions (%lld steps over %lld lines served), %.0f/s with no one "
      "else at work\n",
      out.search_rate, static_cast<long long>(search.marks),
      static_cast<long long>(served), out.search_rate_alone);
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
      n - have, kMix, board_session(sides.facts), kLogonsAtOnce);
  l.after_kib = sides.board_server.resident_kib();
  std::printf("measuring %d sessions (board server process %d)\n", n,
              static_cast<int>(sides.board_server.pid()));
  std::fflush(stdout);
  l.echo_errors += sides.echo.measure(kSettle, {kMix})[kMix].errors;
  l.board_errors += sides.board.measure(kSettle, {kMix})[kMix].errors;
  return l;
}

// Measures both sides' `n` sessions in a closed loop, in alternating
// slices; `logons` left what bringing them to `n` did.
void measure_closed(const Sides& sides, int n, const Logons& logons,
                    milliseconds duration, LoadResults& out) {
  const Slicing slicing = slicing_of(duration);
  Alternation a = measure_alternating(
      {.run = &sides.board, .groups = {kMix}, .slice = slicing.slice},
      {.run = &sides.echo, .groups = {kMix}, .slice = slicing.slice},
      slicing.slices, kSliceSettle);
  PhaseResult echo = summarise(a.reference.pooled[kMix], a.reference.measured);
  echo.errors += logons.echo_errors;
  PhaseResult board = summarise(a.ours.pooled[kMix], a.ours.measured);
  board.errors += logons.board_errors;
  board.ratios = a.ratios;
  print_phase("echo", n, echo);
  print_phase("board", n, board);
  print_ratios("board / echo lines/s", board.ratios);
  out.echo[n] = echo;
  out.board[n] = board;
}

// Measures both sides' `n` sessions in an open loop, each typing a line
// every kTypingPace, in alternating slices.
void measure_open(const Sides& sides, int n, milliseconds duration,
                  LoadResults& out) {
  const int slices =
      std::max<int>(1, static_cast<int>(duration.count() / kOpenSlice.count()));
  Alternation a = measure_alternating({.run = &sides.board,
                                       .groups = {kMix},
                                       .slice = kOpenSlice,
                                       .pace = kTypingPace},
                                      {.run = &sides.echo,
                                       .groups = {kMix},
                                       .slice = kOpenSlice,
                                       .pace = kTypingPace},
                                      slices, kOpenSliceSettle);
  PhaseResult echo = summarise(a.reference.pooled[kMix], a.reference.measured);
  PhaseResult board = summarise(a.ours.pooled[kMix], a.ours.measured);
  std::printf("open loop, %d sessions at a line a second each:\n", n);
  print_phase("echo", n, echo);
  print_phase("board", n, board);
  out.open_echo[n] = echo;
  out.open_board[n] = board;
}

// What the host's password pool can do at most: its threads (the cores
// less one, as many as the memory budget allows checks of the shipped
// limits at once) times one check's rate, timed here alone.
void pool_capacity(LoadResults& out) {
  const auto shipped = accounts::hash_password(kPassword);
  const auto memory = shipped ? accounts::hash_memory(*shipped) : std::nullopt;
  if (!memory || *memory == 0) return;
  const accounts::PoolOptions pool = accounts::pool_options(0, 512);
  out.pool_size = std::max<int>(
      1, std::min<int>(pool.threads,
                       static_cast<int>(pool.memory_budget / *memory)));
  std::vector<double> seconds;
  for (int i = 0; i < 5; ++i) {
    const auto started = std::chrono::steady_clock::now();
    if (!accounts::password_matches(*shipped, kPassword)) return;
    seconds.push_back(std::chrono::duration<double>(
                          std::chrono::steady_clock::now() - started)
                          .count());
  }
  out.pool_rate = out.pool_size / median(seconds);
  std::printf("password pool: %d checks at once, one check %.1f ms\n",
              out.pool_size, median(seconds) * 1000);
}

// kBurstLogons callers of accounts with the shipped password limits log
// on at once (a LoadRun of their own, from kBurstAddresses addresses)
// while the 100 sessions of `board` run their mix, measured in slices;
// then the 100 alone.
void run_logon_burst(LoadRun& board, const boost::asio::ip::tcp::endpoint& at,
                     int threads, LoadResults& out) {
  pool_capacity(out);
  auto burst = std::make_unique<LoadRun>(at, threads);
  std::vector<boost::asio::ip::address> sources;
  for (int i = 0; i < kBurstAddresses; ++i) {
    sources.push_back(boost::asio::ip::make_address_v4(
        0x7f000002u + static_cast<uint32_t>(i)));  // 127.0.0.2 on
  }
  burst->connect_from(std::move(sources));
  std::atomic<bool> done{false};
  int failed = 0;
  double seconds = 0;
  std::thread logons([&] {
    const auto started = std::chrono::steady_clock::now();
    failed = burst->add_sessions(
        kBurstLogons, kMix,
        [](int i) {
          return std::make_unique<LogonScript>(
              BoardAccount{burst_account_name(i), kPassword});
        },
        kBurstLogons);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                            started)
                  .count();
    done = true;
  });
  GroupStats during;
  milliseconds measured(0);
  while (!done) {
    std::map<int, GroupStats> slice = board.measure(kBurstSlice, {kMix});
    if (done) break;  // the burst ended inside it: not a slice of the burst
    during.merge(std::move(slice[kMix]));
    measured += kBurstSlice;
  }
  logons.join();
  out.during_burst = summarise(during, measured);
  GroupStats alone;
  for (int i = 0; i < kAloneSlices; ++i) {
    alone.merge(std::move(board.measure(kBurstSlice, {kMix})[kMix]));
  }
  out.before_burst = summarise(alone, kAloneSlices * kBurstSlice);
  if (!burst->first_failure().empty()) {
    std::printf("first burst failure: %s\n", burst->first_failure().c_str());
  }
  out.logons_per_second = failed == 0 ? kBurstLogons / seconds : kFailed;
  out.burst_ran = true;
  std::printf(
      "logon burst: %d logons in %.2f s (%d failed), %.0f ms of the "
      "100 sessions measured during it\n",
      kBurstLogons, seconds, failed, static_cast<double>(measured.count()));
  print_phase("burst", 100, out.during_burst);
  print_phase("alone", 100, out.before_burst);
}

LoadResults run_load(const fs::path& bin, const fs::path& work,
                     const std::vector<int>& counts,
                     const std::vector<int>& open_counts, milliseconds duration,
                     milliseconds open_duration, int threads) {
  LoadResults out;
  std::vector<int> steps = counts;
  steps.insert(steps.end(), open_counts.begin(), open_counts.end());
  std::sort(steps.begin(), steps.end());
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  const auto contains = [](const std::vector<int>& list, int n) {
    return std::find(list.begin(), list.end(), n) != list.end();
  };
  out.channel_bytes = channel_cost(bin, work);
  out.startup_seconds = startup_seconds(bin, work);
  GeneratedStore made;
  const int most = steps.empty() ? 0 : steps.back();
  const auto board_server =
      start_board(bin, work, most + 2, &made, &out.failure);
  if (board_server == nullptr) return out;
  BoardFacts facts;
  facts.store = &made;
  facts.served_since = LineClient::Clock::now();
  const auto echo_server = start_echo(bin, work, most, &out.failure);
  if (echo_server == nullptr) return out;
  out.ran = true;
  LoadRun echo(loopback(echo_server->port()), threads);
  auto board_run =
      std::make_unique<LoadRun>(loopback(board_server->port()), threads);
  LoadRun& board = *board_run;
  // One session logs on and runs the mix first, so that the memory the
  // server takes once (page caches, the first user records) is not counted
  // against the first sessions measured.
  board.add_sessions(1, kWarmUp, board_session(facts), 1);
  board.measure(milliseconds(1000), {kWarmUp});
  const Sides sides{echo, board, *board_server, facts};
  int have = 0;
  for (int n : steps) {
    const Logons logons = log_on(sides, n, have);
    out.memory_per_session[n] =
        static_cast<double>(logons.after_kib - logons.before_kib) * 1024 /
        (n - have);
    if (n - have > out.largest_group) {
      out.largest_group = n - have;
      out.session_bytes = out.memory_per_session[n];
    }
    std::printf("         memory: %ld KiB before the %d logons, %ld after\n",
                logons.before_kib, n, logons.after_kib);
    if (contains(counts, n)) {
      measure_closed(sides, n, logons, duration, out);
    } else {
      out.open_echo[n].errors += logons.echo_errors;
      out.open_board[n].errors += logons.board_errors;
    }
    if (contains(open_counts, n)) {
      const PhaseResult echo_before = out.open_echo[n];
      const PhaseResult board_before = out.open_board[n];
      measure_open(sides, n, open_duration, out);
      out.open_echo[n].errors += echo_before.errors;
      out.open_board[n].errors += board_before.errors;
    }
    have = n;
    if (n == 100 && contains(counts, n)) {
      run_fairness(board, facts, duration, out);
    }
  }
  for (const LoadRun* run : {&echo, &board}) {
    if (!run->first_failure().empty()) {
      std::printf("first session failure: %s\n", run->first_failure().c_str());
    }
  }
  // The logon burst comes last, beside 100 sessions logged on anew (the
  // others hang up first): the memory its callers leave behind would
  // otherwise serve later logons and flatter their cost.
  board_run.reset();
  std::this_thread::sleep_for(milliseconds(1000));  // their channels free
  LoadRun beside(loopback(board_server->port()), threads);
  const int failed =
      beside.add_sessions(100, kMix, board_session(facts), kLogonsAtOnce);
  beside.measure(kSettle, {kMix});
  run_logon_burst(beside, loopback(board_server->port()), threads, out);
  out.during_burst.errors += failed;
  if (!beside.first_failure().empty()) {
    std::printf("first session failure: %s\n", beside.first_failure().c_str());
  }
  return out;
}

// ---- The figures -----------------------------------------------------------

constexpr const char* kEcho = "line echo on the same event loop";

void record_load_figures(int n, const PhaseResult& ours,
                         const PhaseResult* echo, double memory) {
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
                 .reference_name = kEcho});
  record_figure({.group = "load",
                 .name = "p99 line latency" + at,
                 .value = ours.p99_ms,
                 .reference = echo_p99,
                 .unit = "ms",
                 .target = Target::kRatioAtMost,
                 .bound = 4,
                 .reference_name = kEcho});
  record_figure({.group = "load",
                 .name = "session errors (wrong replies too)" + at,
                 .value = static_cast<double>(ours.errors),
                 .reference = 0,
                 .unit = "sessions",
                 .target = Target::kValueAtMost,
                 .bound = 0,
                 .reference_name = "none allowed"});
  record_figure({.group = "load",
                 .name = "memory per logged-on session" + at,
                 .value = memory,
                 .reference = kChannelArea,
                 .unit = "bytes",
                 .target = Target::kNone,
                 .bound = 0,
                 .reference_name = "declared channel area (max_text + 566)"});
  std::printf(
      "  pooled %.0f lines/s (echo %.0f), p50 %.2f ms (echo %.2f), p999 %.2f "
      "ms (echo %.2f)\n",
      ours.lines_per_second, echo_rate, ours.p50_ms,
      echo != nullptr ? echo->p50_ms : 0, ours.p999_ms,
      echo != nullptr ? echo->p999_ms : 0);
}

// A session costs the fixed cost of the channel it takes and what logging
// on adds; the two together are held against the channel area.
void record_memory_figures(const LoadResults& load) {
  record_figure({.group = "load",
                 .name = "memory per configured channel (none on)",
                 .value = load.channel_bytes,
                 .reference = kChannelArea,
                 .unit = "bytes",
                 .target = Target::kNone,
                 .bound = 0,
                 .reference_name = "declared channel area (max_text + 566)"});
  record_figure({.group = "load",
                 .name = "memory per session: channel + logged on",
                 .value = load.channel_bytes + load.session_bytes,
                 .reference = kChannelArea,
                 .unit = "bytes",
                 .target = Target::kRatioAtMost,
                 .bound = 4,
                 .reference_name = "declared channel area (max_text + 566)"});
}

void record_open_figures(int n, const PhaseResult& ours,
                         const PhaseResult& echo) {
  const std::string at =
      ", open loop, " + std::to_string(n) + " sessions at 1 line/s";
  record_figure({.group = "load",
                 .name = "p99 line latency" + at,
                 .value = ours.p99_ms,
                 .reference = echo.p99_ms,
                 .unit = "ms",
                 .target = Target::kRatioAtMost,
                 .bound = 2,
                 .reference_name = "line echo, the same offered load"});
  record_figure({.group = "load",
                 .name = "p50 line latency" + at,
                 .value = ours.p50_ms,
                 .reference = echo.p50_ms,
                 .unit = "ms",
                 .target = Target::kNone,
                 .bound = 0,
                 .reference_name = "line echo, the same offered load"});
  record_figure({.group = "load",
                 .name = "p999 line latency" + at,
                 .value = ours.p999_ms,
                 .reference = echo.p999_ms,
                 .unit = "ms",
                 .target = Target::kNone,
                 .bound = 0,
                 .reference_name = "line echo, the same offered load"});
  record_figure({.group = "load",
                 .name = "lines per second served" + at,
                 .value = ours.lines_per_second,
                 .reference = echo.lines_per_second,
                 .unit = "lines/s",
                 .target = Target::kNone,
                 .bound = 0,
                 .reference_name = "line echo, the same offered load"});
  record_figure({.group = "load",
                 .name = "session errors (wrong replies too)" + at,
                 .value = static_cast<double>(ours.errors),
                 .reference = 0,
                 .unit = "sessions",
                 .target = Target::kValueAtMost,
                 .bound = 0,
                 .reference_name = "none allowed"});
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
  const bool sound = load.searching.errors == 0;
  record_figure({.group = "load",
                 .name = "search steps per line served, 100 sessions on",
                 .value = sound ? load.steps_per_line : kFailed,
                 .reference = 0,
                 .unit = "steps",
                 .target = Target::kValueAtLeast,
                 .bound = 0.9,
                 .reference_name = "one step per line served"});
  record_figure({.group = "load",
                 .name = "search rate alone, 100,000 messages",
                 .value = load.search_rate_alone,
                 .reference = 250'000,
                 .unit = "msgs/s",
                 .target = Target::kRatioAtLeast,
                 .bound = 1,
                 .reference_name = "the rate required"});
  record_figure({.group = "load",
                 .name = "search rate, 100,000 messages, 100 sessions on",
                 .value = sound ? load.search_rate : kFailed,
                 .reference = 0,
                 .unit = "msgs/s",
                 .target = Target::kNone,
                 .bound = 0,
                 .reference_name = "set by the lines the others type"});
  // A search beside the 100 sessions may outlast a slice; then none is
  // whole, and there is no time to show.
  if (!load.searching.search_ms.empty()) {
    std::printf("  %zu whole searches within the slices, median %.0f ms each\n",
                load.searching.search_ms.size(),
                median(load.searching.search_ms));
  }
}

void record_capacity_figures(const LoadResults& load) {
  if (load.burst_ran) {
    record_figure(
        {.group = "load",
         .name = "logon burst: 1,000 at once, shipped password limits",
         .value = load.logons_per_second,
         .reference = load.pool_rate,
         .unit = "logons/s",
         .target = Target::kRatioAtLeast,
         .bound = 0.7,
         .reference_name = "pool size x one check's rate"});
    record_figure({.group = "load",
                   .name = "p99 of 100 sessions during the logon burst",
                   .value = load.during_burst.p99_ms,
                   .reference = load.before_burst.p99_ms,
                   .unit = "ms",
                   .target = Target::kRatioAtMost,
                   .bound = 2,
                   .reference_name = "the same 100 sessions without it"});
  }
  record_figure({.group = "load",
                 .name = "start-up with 32,767 messages (the cap's largest)",
                 .value = load.startup_seconds,
                 .reference = 0,
                 .unit = "s",
                 .target = Target::kNone,
                 .bound = 0,
                 .reference_name = "until it accepts connections"});
}

// The capacity table's lines (capacity.h), from what the load measured.
void record_capacity(const LoadResults& load) {
  int callers = 0;
  std::string tried;
  for (const auto& [n, ours] : load.open_board) {
    const auto echo = load.open_echo.find(n);
    if (echo == load.open_echo.end()) continue;
    tried += (tried.empty() ? "" : "; ") + number_text(n, 0) + ": p99 " +
             number_text(ours.p99_ms, 2) + " ms, echo " +
             number_text(echo->second.p99_ms, 2) + " ms";
    if (ours.errors == 0 && ours.p99_ms <= 2 * echo->second.p99_ms) {
      callers = std::max(callers, n);
    }
  }
  record_capacity_line(
      "callers served at once, a line a second each, p99 within 2 times the "
      "echo's",
      (callers > 0 ? number_text(callers, 0) : std::string("none tried")) +
          " (" + tried + ")");
  for (int n : {100, 1000}) {
    const auto found = load.board.find(n);
    const auto echo = load.echo.find(n);
    if (found == load.board.end() || echo == load.echo.end()) continue;
    const double rate =
        found->second.ratios.empty()
            ? found->second.lines_per_second
            : median(found->second.ratios) * echo->second.lines_per_second;
    record_capacity_line(
        "lines a second, " + std::to_string(n) + " sessions in a closed loop",
        number_text(rate, 0) + " (p99 " + number_text(found->second.p99_ms, 2) +
            " ms)");
  }
  record_capacity_line("memory per configured channel",
                       number_text(load.channel_bytes / 1024, 1) + " KiB");
  record_capacity_line("memory per logged-on session (besides its channel)",
                       number_text(load.session_bytes / 1024, 1) + " KiB");
  record_capacity_line(
      "logons a second (1,000 at once, shipped password limits)",
      number_text(load.logons_per_second, 1) + " (" +
          std::to_string(load.pool_size) + " checks at once)");
  record_capacity_line("start-up with 32,767 messages (the cap's largest)",
                       number_text(load.startup_seconds, 2) + " s");
  if (load.fairness_ran) {
    record_capacity_line("search rate alone (messages examined a second)",
                         number_text(load.search_rate_alone, 0));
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
  const milliseconds open_duration(
      1000 * env_number("QUILLMERE_BENCH_LOAD_OPEN_SECONDS", 12));
  const int threads =
      static_cast<int>(env_number("QUILLMERE_BENCH_LOAD_THREADS", 4));
  const std::vector<int> counts =
      session_counts("QUILLMERE_BENCH_LOAD_SESSIONS", "10,100,1000,2000");
  const std::vector<int> open_counts =
      session_counts("QUILLMERE_BENCH_LOAD_OPEN_SESSIONS", "1000,4000");
  TempFolder work("load");
  const LoadResults load = run_load(bin, work.path(), counts, open_counts,
                                    duration, open_duration, threads);
  if (!load.ran) std::fprintf(stderr, "%s\n", load.failure.c_str());
  for (int n : counts) {
    auto found = load.board.find(n);
    PhaseResult failed;
    failed.lines_per_second = kFailed;
    failed.p99_ms = kFailed;
    failed.errors = n;
    const auto reference = load.echo.find(n);
    const auto memory = load.memory_per_session.find(n);
    record_load_figures(
        n, found != load.board.end() ? found->second : failed,
        reference != load.echo.end() ? &reference->second : nullptr,
        memory != load.memory_per_session.end() ? memory->second : kFailed);
  }
  record_memory_figures(load);
  for (int n : open_counts) {
    const auto ours = load.open_board.find(n);
    const auto echo = load.open_echo.find(n);
    PhaseResult failed;
    failed.p99_ms = kFailed;
    failed.errors = n;
    record_open_figures(n,
                        ours != load.open_board.end() ? ours->second : failed,
                        echo != load.open_echo.end() ? echo->second : failed);
  }
  if (load.fairness_ran) record_fairness_figures(load);
  record_capacity_figures(load);
  record_capacity(load);
  return load.ran ? 0 : 1;
}
