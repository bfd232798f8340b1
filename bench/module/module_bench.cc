// The module in-process: the lines users type most, typed by 1,000 users
// logged on to the test harness's host (the whole host and the module, no
// sockets) on a generated store of 100,000 messages
// (QUILLMERE_BENCH_MODULE_MESSAGES to change it):
//
//   N at the reading prompt      the next message, read forward
//   a jump to a number           a message number typed at that prompt
//   the sub-board list           ? at the sub-board number prompt
//   selecting a sub-board        S and a number at the sub-board menu
//   quickscan sweep              S in a sweep: on to the next sub-board's
//                                first new message
//   posting a message            W, the addressee, the subject, three lines
//                                of text and /S in the editor
//   a search step                the status event of a search that examines
//                                one message (what a search costs per
//                                message)
//
// Each line (or the posting's lines) is typed by the next user in turn.
// The reference is the same storage work alone: the record operations the
// module made for the line, recorded (record_log.h) and replayed as host
// calls of their own. The figure is the module's own work, the line's CPU
// time less the replay's, beside the replay's; target at most 2 times.
// A line that reads and writes no record (its log holds at most the choice
// of a file: the sub-board list, selecting a sub-board) has no storage work
// to be held against, so its own work is reported without a target. Every
// line also reports its own work per byte it sends to the user (no
// target): what the formatting of its output costs.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/module/record_log.h"
#include "bench/support/bench_runner.h"
#include "bench/support/figures.h"
#include "bench/support/message_store.h"
#include "bench/support/temp_folder.h"
#include "host/core/host.h"
#include "module/frame/module_state.h"
#include "module/store/channel_area.h"
#include "tests/support/harness.h"

namespace quillmere::bench {
namespace {

// The lines are timed in CPU time of the thread: what the module and the
// host do, without the waits of the disk (commits write to the WAL) that
// make wall-clock times of writes noisy. Both sides of a figure are timed
// the same way.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}
constexpr double kTarget = 2;
constexpr int kRecordedExecutions = 256;
constexpr const char* kMainMenu = "(S Q X ?)";
constexpr const char* kReadingPrompt = "(N P R W # X ?)";
constexpr const char* kSweepPrompt = "(N P R S W # X ?)";

// The installation and its users.
struct Board {
  testing::Harness* harness = nullptr;
  GeneratedStore store;
  std::vector<int> channels;  // one per user
  std::mt19937 random{5};

  std::string type(int user, const std::string& line) {
    return harness->type(channels[static_cast<std::size_t>(user)], line);
  }
  quimet::ChannelArea& area(int user) {
    return *static_cast<quimet::ChannelArea*>(harness->host().module_area(
        channels[static_cast<std::size_t>(user)], quimet::module_number));
  }
  int users() const { return static_cast<int>(channels.size()); }
  // Back at the main menu, from wherever the user is: x steps back, and
  // at the main menu leaves the boards, which are then entered again.
  void to_main_menu(int user) {
    const int channel = channels[static_cast<std::size_t>(user)];
    for (int i = 0; i < 8; ++i) {
      if (type(user, "x").find(kMainMenu) != std::string::npos) return;
      if (!harness->in_module(channel)) {
        harness->enter(channel);
        return;
      }
    }
  }
};

// One kind of line: where its users must be, and what one of them types.
class LineKind {
 public:
  virtual ~LineKind() = default;
  virtual std::string name() const = 0;
  // Puts user `u` where the line is typed.
  virtual void prepare(Board& board, int u) = 0;
  // Untimed work before user `u` types again (a reset when one is due).
  virtual void before(Board& /*board*/, int /*u*/) {}
  virtual std::vector<std::string> lines(Board& board, int u) = 0;
  // Text the reply to the last line holds when all went as planned.
  virtual const char* expected() const = 0;
  // True when an execution is one status event of the first user's
  // instead of typed lines (lines() then names the one event).
  virtual bool status_event() const { return false; }
};

int16_t board_of(int u) { return static_cast<int16_t>(1 + u % kBoards); }

void to_reading(Board& board, int u) {
  board.to_main_menu(u);
  const int16_t b = board_of(u);
  const int32_t start = 1 + (u / kBoards) * (board.store.high_message[b] / 60);
  board.type(u, "s " + std::to_string(b));
  board.type(u, "r f " + std::to_string(start));
}

class ReadNext final : public LineKind {
 public:
  std::string name() const override { return "N at the reading prompt"; }
  void prepare(Board& board, int u) override { to_reading(board, u); }
  std::vector<std::string> lines(Board&, int) override { return {"n"}; }
  const char* expected() const override { return kReadingPrompt; }
};

class JumpToNumber final : public LineKind {
 public:
  std::string name() const override { return "a jump to a message number"; }
  void prepare(Board& board, int u) override { to_reading(board, u); }
  std::vector<std::string> lines(Board& board, int u) override {
    std::uniform_int_distribution<int32_t> number(
        1, board.store.high_message[board_of(u)]);
    return {std::to_string(number(board.random))};
  }
  const char* expected() const override { return kReadingPrompt; }
};

class BoardList final : public LineKind {
 public:
  std::string name() const override { return "the sub-board list"; }
  void prepare(Board& board, int u) override {
    board.to_main_menu(u);
    board.type(u, "s");
  }
  std::vector<std::string> lines(Board&, int) override { return {"?"}; }
  const char* expected() const override { return "Sub-board number"; }
};

class SelectBoard final : public LineKind {
 public:
  std::string name() const override { return "selecting a sub-board"; }
  void prepare(Board& board, int u) override {
    board.to_main_menu(u);
    board.type(u, "s 1");
  }
  std::vector<std::string> lines(Board& board, int) override {
    std::uniform_int_distribution<int> b(1, kBoards);
    return {"s " + std::to_string(b(board.random))};
  }
  const char* expected() const override { return "Sub-board S"; }
};

// S in a sweep of every sub-board: the rest of this one is marked read and
// the sweep goes on to the next sub-board's first new message. Before a
// user's sweep would end, it starts again with nothing read.
class QuickscanSweep final : public LineKind {
 public:
  std::string name() const override { return "quickscan: on to the next new"; }
  void prepare(Board& board, int u) override {
    board.to_main_menu(u);
    skips_.resize(static_cast<std::size_t>(board.users()), 0);
    restart(board, u);
  }
  void before(Board& board, int u) override {
    if (skips_[static_cast<std::size_t>(u)] >= kBoards - 2) restart(board, u);
    ++skips_[static_cast<std::size_t>(u)];
  }
  std::vector<std::string> lines(Board&, int) override { return {"s"}; }
  const char* expected() const override { return kSweepPrompt; }

 private:
  void restart(Board& board, int u) {
    board.type(u, "x");  // back to the quickscan menu (or the main menu)
    board.to_main_menu(u);
    for (int b = 1; b <= kBoards; ++b) {
      board.area(u).user_record.last_read[b] = 0;
    }
    board.type(u, "q a");
    skips_[static_cast<std::size_t>(u)] = 0;
  }
  std::vector<int> skips_;
};

class PostMessage final : public LineKind {
 public:
  std::string name() const override { return "posting a message (7 lines)"; }
  void prepare(Board& board, int u) override {
    board.to_main_menu(u);
    board.type(u, "s " + std::to_string(board_of(u)));
  }
  std::vector<std::string> lines(Board&, int u) override {
    return {"w",
            "",
            "A benchmark posting " + std::to_string(u),
            "The first line of a short message about nothing much.",
            "A second line, as people write them on a board like this.",
            "And a third to end it.",
            "/s"};
  }
  const char* expected() const override { return "Your message is stored"; }
};

// One step of a search of the first user's sub-board for a word no message
// holds: the status event that examines the next message. When a search
// has run through the sub-board, the next starts (untimed).
class SearchStep final : public LineKind {
 public:
  std::string name() const override {
    return "a search step (one status event)";
  }
  void prepare(Board& board, int u) override {
    if (u != 0) return;
    board.to_main_menu(0);
    board.type(0, "s 1");
    board.type(0, "r");
    start(board);
  }
  void before(Board& board, int) override {
    if (finished_) start(board);
  }
  std::vector<std::string> lines(Board&, int) override { return {"step"}; }
  const char* expected() const override { return "."; }
  bool status_event() const override { return true; }
  // The reply of the last step: whether it ended the search.
  void note_reply(const std::string& reply) {
    finished_ = reply.find("No more messages match") != std::string::npos;
  }

 private:
  void start(Board& board) {
    board.type(0, std::string("s 4 ") + kAbsentWord);
    finished_ = false;
  }
  bool finished_ = false;
};

// ---- Running a kind of line ------------------------------------------------

struct KindRun {
  KindRun(LineKind* k, Board* b) : kind(k), board(b) {}
  LineKind* kind;
  Board* board;
  int next_user = 0;
  int64_t executions = 0;
  int64_t output_bytes = 0;  // sent to the user over every execution
  int64_t derailed = 0;
  std::string first_derailment;
  std::vector<std::vector<RecordLog>> logs;  // per execution, per line
  std::size_t next_log = 0;

  // One status event of the first user; its time.
  double execute_event(std::vector<RecordLog>* record) {
    kind->before(*board, 0);
    if (record != nullptr) record_into(&(*record)[0]);
    const double start = cpu_seconds();
    board->harness->run_status_events(1);
    const double seconds = cpu_seconds() - start;
    record_into(nullptr);
    const std::string reply = board->harness->take_output(board->channels[0]);
    static_cast<SearchStep*>(kind)->note_reply(reply);
    ++executions;
    output_bytes += static_cast<int64_t>(reply.size());
    if (reply.find(kind->expected()) == std::string::npos) {
      if (derailed++ == 0) first_derailment = reply.substr(0, 400);
    }
    return seconds;
  }

  // One execution by the next user; the time its lines took.
  double execute(std::vector<RecordLog>* record) {
    if (kind->status_event()) return execute_event(record);
    const int u = next_user++ % board->users();
    kind->before(*board, u);
    const std::vector<std::string> lines = kind->lines(*board, u);
    std::string reply;
    double seconds = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (record != nullptr) record_into(&(*record)[i]);
      const double start = cpu_seconds();
      reply = board->type(u, lines[i]);
      seconds += cpu_seconds() - start;
      record_into(nullptr);
      output_bytes += static_cast<int64_t>(reply.size());
    }
    ++executions;
    if (reply.find(kind->expected()) == std::string::npos) {
      if (derailed++ == 0) first_derailment = reply.substr(0, 400);
    }
    return seconds;
  }

  void record_logs() {
    const std::size_t lines = kind->lines(*board, 0).size();
    logs.assign(kRecordedExecutions, std::vector<RecordLog>(lines));
    for (auto& execution : logs) execute(&execution);
    if (std::getenv("QUILLMERE_BENCH_SHOW_LOG") != nullptr) {
      for (std::size_t i = 0; i < logs[0].size(); ++i) {
        std::printf("line %zu:", i);
        for (const LoggedOp& op : logs[0][i]) {
          std::printf(" [op %d file %d key %d code %d buf %d bytes %zu]",
                      static_cast<int>(op.op), op.file, op.key_number, op.code,
                      op.with_buffer, op.bytes.size());
        }
        std::printf("\n");
      }
    }
  }

  // Whether the recorded lines read or wrote any record (choosing the
  // file alone is no storage work).
  bool has_storage_work() const {
    for (const auto& execution : logs) {
      for (const RecordLog& log : execution) {
        for (const LoggedOp& op : log) {
          if (op.op != RecordOp::kSelect) return true;
        }
      }
    }
    return false;
  }

  double bytes_per_execution() const {
    return executions > 0 ? static_cast<double>(output_bytes) /
                                static_cast<double>(executions)
                          : 0;
  }

  double replay_next() {
    const std::vector<RecordLog>& execution = logs[next_log++ % logs.size()];
    core::Host& host = board->harness->host();
    const double start = cpu_seconds();
    for (const RecordLog& log : execution) {
      host.call(-1, quimet::module_number, [&log] { replay(log); });
    }
    return cpu_seconds() - start;
  }
};

void register_kind(KindRun& run, const std::string& tag, double min_time) {
  benchmark::RegisterBenchmark(("line/" + tag).c_str(),
                               [&run](benchmark::State& state) {
                                 for (auto _ : state) {
                                   state.SetIterationTime(run.execute(nullptr));
                                 }
                               })
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(min_time);
  benchmark::RegisterBenchmark(("replay/" + tag).c_str(),
                               [&run](benchmark::State& state) {
                                 for (auto _ : state) {
                                   state.SetIterationTime(run.replay_next());
                                 }
                               })
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(min_time);
}

void report(const KindRun& run, const PairTiming& timing, int users,
            const std::string& store) {
  const double own = timing.ours.real_us - timing.reference.real_us;
  const bool sound = run.derailed == 0 && timing.error.empty();
  if (!sound) {
    std::fprintf(stderr, "%s: %lld of %lld executions went astray: %s\n",
                 run.kind->name().c_str(), static_cast<long long>(run.derailed),
                 static_cast<long long>(run.executions),
                 run.first_derailment.c_str());
  }
  const std::string name =
      run.kind->name() + ", " + std::to_string(users) + " on, " + store;
  const bool storage = run.has_storage_work();
  record_figure({.group = "module",
                 .name = name,
                 .value = sound ? own : kFailed,
                 .reference = timing.reference.real_us,
                 .unit = "us/line",
                 .target = storage ? Target::kRatioAtMost : Target::kNone,
                 .bound = storage ? kTarget : 0,
                 .reference_name = storage
                                       ? "its storage operations replayed alone"
                                       : "its host call with no storage work"});
  const double bytes = run.bytes_per_execution();
  record_figure({.group = "module",
                 .name = run.kind->name() + ": own work per output byte",
                 .value = sound && bytes > 0 ? own * 1000 / bytes : kFailed,
                 .reference = 0,
                 .unit = "ns/byte",
                 .target = Target::kNone,
                 .bound = 0,
                 .reference_name = "own work over the " +
                                   std::to_string(std::lround(bytes)) +
                                   " bytes sent per line"});
  std::printf(
      "  the whole line %.1f us, its storage operations %.1f us, %.0f "
      "bytes sent\n",
      timing.ours.real_us, timing.reference.real_us, bytes);
  // The line and its replay are timed apart, each with its noise: a line
  // whose own work is small beside its storage work can come out cheaper
  // than the replay. The difference is reported as measured.
  if (own < 0) {
    std::printf(
        "  the line cost less than its replay: its own work is "
        "within the noise of its storage work\n");
  }
}

}  // namespace
}  // namespace quillmere::bench

int main(int argc, char** argv) {
  using namespace quillmere::bench;
  benchmark::Initialize(&argc, argv);
  const int messages =
      static_cast<int>(env_number("QUILLMERE_BENCH_MODULE_MESSAGES", 100'000));
  const int users =
      static_cast<int>(env_number("QUILLMERE_BENCH_MODULE_USERS", 1000));
  const int rounds = static_cast<int>(env_number("QUILLMERE_BENCH_ROUNDS", 5));
  const double min_time =
      static_cast<double>(env_number("QUILLMERE_BENCH_MIN_TIME_MS", 300)) /
      1000;

  TempFolder folder("module");
  Board board;
  board.store = generate_store(folder.path(), {.messages = messages});
  quillmere::testing::HarnessOptions options;
  options.home = folder.path();
  options.channels = users + 4;
  quillmere::testing::Harness harness(options);
  board.harness = &harness;
  for (int u = 0; u < users; ++u) {
    board.channels.push_back(harness.log_on("reader" + std::to_string(u)));
    harness.enter(board.channels.back());
  }
  std::printf("%d users logged on and in the boards; %d messages\n", users,
              messages);

  ReadNext read_next;
  JumpToNumber jump;
  BoardList list;
  SelectBoard select;
  QuickscanSweep sweep;
  PostMessage post;
  SearchStep search;
  const std::pair<const char*, LineKind*> kinds[] = {
      {"read_next", &read_next}, {"jump", &jump},   {"board_list", &list},
      {"select", &select},       {"sweep", &sweep}, {"post", &post},
      {"search_step", &search}};
  std::vector<std::unique_ptr<KindRun>> runs;
  for (const auto& [tag, kind] : kinds) {
    runs.push_back(std::make_unique<KindRun>(kind, &board));
    register_kind(*runs.back(), tag, min_time);
  }
  const char* only = std::getenv("QUILLMERE_BENCH_ONLY");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string tag = kinds[i].first;
    if (only != nullptr && tag != only) continue;
    KindRun& run = *runs[i];
    for (int u = 0; u < users; ++u) run.kind->prepare(board, u);
    run.record_logs();
    const PairTiming timing = run_pair("line/" + tag, "replay/" + tag, rounds);
    report(run, timing, users, count_label(messages) + " msgs");
  }
  benchmark::Shutdown();
  return 0;
}
