// The record engine beside bare SQLite: each operation the module uses on
// its message file, through the host's record operations (module/host/
// records.h) and as a bare prepared statement on the same file, on a
// store of a million messages (QUILLMERE_BENCH_MESSAGES to change it).
//
// Both sides run their operations inside a transaction of 100 operations
// (an engine call commits what its operations did; the bare side commits
// likewise), so a figure compares the operations, not transaction set-up.
// Writes use disjoint keys and positions on each side; lookups use keys
// that no write touches. Target: every operation at most 1.5 times its
// bare statement (CPU time per operation, medians of several rounds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/records/bare_store.h"
#include "bench/support/bench_runner.h"
#include "bench/support/figures.h"
#include "bench/support/message_store.h"
#include "bench/support/temp_folder.h"
#include "host/records/record_engine.h"
#include "module/frame/module_state.h"
#include "module/host/records.h"
#include "module/store/message_record.h"

namespace quillmere::bench {
namespace {

constexpr int kOperationsPerCall = 100;
constexpr double kTarget = 1.5;
constexpr int kKeyRing = 1 << 16;
constexpr int kRecordRing = 64;

struct MessageKey {
  int16_t board;
  int32_t number;
};

// Everything both sides draw from, made once.
struct Workload {
  GeneratedStore store;
  std::vector<MessageKey> lookups;         // numbers 4k+2, 4k+3
  std::vector<int64_t> positions;          // of stored messages
  std::vector<MessageKey> engine_deletes;  // numbers 4k
  std::vector<MessageKey> bare_deletes;    // numbers 4k+1
  std::size_t engine_deleted = 0;
  std::size_t bare_deleted = 0;
  std::vector<std::vector<uint8_t>> records;  // to insert
  std::vector<int> record_lengths;
  int32_t engine_inserted = 0;
  int32_t bare_inserted = 0;
};

Workload* g_work = nullptr;
BareStore* g_bare = nullptr;

std::array<uint8_t, 6> host_key(const MessageKey& key) {
  std::array<uint8_t, 6> bytes{};
  std::memcpy(bytes.data(), &key.board, 2);
  std::memcpy(bytes.data() + 2, &key.number, 4);
  return bytes;
}

std::vector<MessageKey> keys_with_remainder(const GeneratedStore& store,
                                            std::vector<int> remainders,
                                            std::mt19937& random) {
  std::vector<MessageKey> keys;
  for (int16_t b = 1; b <= kBoards; ++b) {
    for (int32_t n = 1; n <= store.high_message[b]; ++n) {
      if (std::find(remainders.begin(), remainders.end(), n % 4) !=
          remainders.end()) {
        keys.push_back({b, n});
      }
    }
  }
  std::shuffle(keys.begin(), keys.end(), random);
  return keys;
}

void make_workload(Workload& work) {
  std::mt19937 random(7);
  work.lookups = keys_with_remainder(work.store, {2, 3}, random);
  work.lookups.resize(std::min<std::size_t>(work.lookups.size(), kKeyRing));
  work.engine_deletes = keys_with_remainder(work.store, {0}, random);
  work.bare_deletes = keys_with_remainder(work.store, {1}, random);
  std::uniform_int_distribution<int64_t> position(
      work.store.first_message_position, work.store.last_position);
  for (int i = 0; i < kKeyRing; ++i) work.positions.push_back(position(random));
  MessageMaker maker(11);
  for (int i = 0; i < kRecordRing; ++i) {
    std::vector<uint8_t> record(kMessageRecordLength);
    uint16_t date = 0;
    uint16_t time = 0;
    message_stamp(work.store.messages + i, &date, &time);
    work.record_lengths.push_back(
        maker.make(record.data(), static_cast<int16_t>(1 + i % kBoards), 0,
                   date, time, "writer"));
    work.records.push_back(std::move(record));
  }
}

// Ends a call every kOperationsPerCall operations, and at the end of a run.
class Calls {
 public:
  explicit Calls(std::function<void()> end) : end_(std::move(end)) {}
  ~Calls() { end_(); }
  void operation_done() {
    if (++count_ % kOperationsPerCall == 0) end_();
  }

 private:
  std::function<void()> end_;
  int count_ = 0;
};

void end_engine_call() {
  quillmere::records::Status committed = quillmere::records::commit_call();
  if (!committed.ok()) {
    std::fprintf(stderr, "commit: %s\n", committed.to_string().c_str());
    std::exit(2);
  }
}

// ---- Lookups ---------------------------------------------------------------

template <typename Lookup>
void run_lookups(benchmark::State& state, bool engine, Lookup lookup) {
  Calls calls(engine ? end_engine_call : [] { g_bare->end_call(); });
  std::vector<uint8_t> buffer(kMessageRecordLength);
  std::size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const MessageKey& key = g_work->lookups[i++ % g_work->lookups.size()];
    found += lookup(key, buffer.data());
    calls.operation_done();
  }
  if (found == 0) state.SkipWithError("nothing found");
}

// Registers a benchmark with the settings every one here has: times per
// operation in microseconds, each run bounded by QUILLMERE_BENCH_MIN_TIME_MS.
template <typename Function>
void add(const std::string& name, Function function) {
  const double min_time =
      static_cast<double>(env_number("QUILLMERE_BENCH_MIN_TIME_MS", 300)) /
      1000;
  benchmark::RegisterBenchmark(name.c_str(), function)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(min_time);
}

int engine_get(const MessageKey& key, uint8_t* buffer, int code) {
  const auto bytes = host_key(key);
  return host::get_record(buffer, bytes.data(), 0, code);
}

void register_lookups() {
  struct Lookup {
    const char* name;
    int code;
    bool (BareStore::*bare)(int16_t, int32_t, uint8_t*);
  };
  static const Lookup kLookups[] = {
      {"exact", host::kGetEqual, &BareStore::exact},
      {"greater", host::kGetGreater, &BareStore::greater},
      {"greater_or_equal", host::kGetGreaterOrEqual,
       &BareStore::greater_or_equal},
      {"less_or_equal", host::kGetLessOrEqual, &BareStore::less_or_equal},
  };
  for (const Lookup& l : kLookups) {
    add(std::string("engine/") + l.name,
        [code = l.code](benchmark::State& state) {
          run_lookups(state, true, [code](const MessageKey& k, uint8_t* b) {
            return engine_get(k, b, code);
          });
        });
    add(std::string("bare/") + l.name,
        [bare = l.bare](benchmark::State& state) {
          run_lookups(state, false, [bare](const MessageKey& k, uint8_t* b) {
            return (g_bare->*bare)(k.board, k.number, b) ? 1 : 0;
          });
        });
  }
}

void engine_oldest(benchmark::State& state) {
  Calls calls(end_engine_call);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  static const uint8_t kZeroStamp[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    if (host::get_record(buffer.data(), kZeroStamp, 1, host::kGetGreater) == 0)
      state.SkipWithError("no oldest message");
    calls.operation_done();
  }
}

void bare_oldest(benchmark::State& state) {
  Calls calls([] { g_bare->end_call(); });
  std::vector<uint8_t> buffer(kMessageRecordLength);
  for (auto _ : state) {
    if (!g_bare->oldest(buffer.data()))
      state.SkipWithError("no oldest message");
    calls.operation_done();
  }
}

void engine_next(benchmark::State& state) {
  Calls calls(end_engine_call);
  const auto start = host_key(g_work->lookups[0]);
  host::query_key(start.data(), 0, host::kQueryGreaterOrEqual);
  for (auto _ : state) {
    if (host::query_next(host::kQueryNext) == 0) {
      const auto first = host_key({1, 0});
      host::query_key(first.data(), 0, host::kQueryGreaterOrEqual);
    }
    calls.operation_done();
  }
}

void bare_next(benchmark::State& state) {
  Calls calls([] { g_bare->end_call(); });
  const MessageKey& start = g_work->lookups[0];
  Key0 key = encode_key0(start.board, start.number);
  for (auto _ : state) {
    if (!g_bare->next_key(key)) key = encode_key0(1, 0);
    calls.operation_done();
  }
}

void engine_at_position(benchmark::State& state) {
  Calls calls(end_engine_call);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  std::size_t i = 0;
  for (auto _ : state) {
    const int64_t position = g_work->positions[i++ % g_work->positions.size()];
    host::get_record_at(buffer.data(), static_cast<int32_t>(position), 0);
    calls.operation_done();
  }
}

void bare_at_position(benchmark::State& state) {
  Calls calls([] { g_bare->end_call(); });
  std::vector<uint8_t> buffer(kMessageRecordLength);
  std::size_t i = 0;
  for (auto _ : state) {
    g_bare->at_position(g_work->positions[i++ % g_work->positions.size()],
                        buffer.data());
    calls.operation_done();
  }
}

// ---- Writes ----------------------------------------------------------------

// The next record to insert, numbered `number`.
std::pair<uint8_t*, int> record_to_insert(int32_t index, int32_t number) {
  auto& record = g_work->records[static_cast<std::size_t>(index) % kRecordRing];
  std::memcpy(record.data() + 6, &number, 4);
  return {
      record.data(),
      g_work->record_lengths[static_cast<std::size_t>(index) % kRecordRing]};
}

void engine_insert(benchmark::State& state) {
  Calls calls(end_engine_call);
  for (auto _ : state) {
    const int32_t i = g_work->engine_inserted++;
    auto [record, length] = record_to_insert(i, 10'000'000 + i);
    if (host::insert_record_sized(record, length) == 0)
      state.SkipWithError("insert refused");
    calls.operation_done();
  }
}

void bare_insert(benchmark::State& state) {
  Calls calls([] { g_bare->end_call(); });
  for (auto _ : state) {
    const int32_t i = g_work->bare_inserted++;
    auto [record, length] = record_to_insert(i, 20'000'000 + i);
    if (!g_bare->insert(1'500'000'000 + i, record, length))
      state.SkipWithError("insert refused");
    calls.operation_done();
  }
}

void engine_update(benchmark::State& state) {
  Calls calls(end_engine_call);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  auto& m = *reinterpret_cast<quimet::MessageRecord*>(buffer.data());
  std::size_t i = 0;
  for (auto _ : state) {
    const auto key = host_key(g_work->lookups[i++ % g_work->lookups.size()]);
    if (host::get_record_for_update(buffer.data(), key.data(), 0,
                                    host::kGetEqual) == 0) {
      state.SkipWithError("nothing to update");
      break;
    }
    m.reply_count = static_cast<int16_t>(m.reply_count + 1);
    if (host::update_record(buffer.data()) == 0)
      state.SkipWithError("update refused");
    calls.operation_done();
  }
}

void bare_update(benchmark::State& state) {
  Calls calls([] { g_bare->end_call(); });
  std::vector<uint8_t> buffer(kMessageRecordLength);
  std::size_t i = 0;
  for (auto _ : state) {
    const MessageKey& key = g_work->lookups[i++ % g_work->lookups.size()];
    if (!g_bare->find_and_update(key.board, key.number, buffer.data(),
                                 kMessageRecordLength))
      state.SkipWithError("update failed");
    calls.operation_done();
  }
}

const MessageKey* next_delete(std::vector<MessageKey>& pool,
                              std::size_t& used) {
  return used < pool.size() ? &pool[used++] : nullptr;
}

void engine_delete(benchmark::State& state) {
  Calls calls(end_engine_call);
  for (auto _ : state) {
    const MessageKey* key =
        next_delete(g_work->engine_deletes, g_work->engine_deleted);
    if (key == nullptr) {
      state.SkipWithError("no records left to delete");
      break;
    }
    const auto bytes = host_key(*key);
    if (host::query_key(bytes.data(), 0, host::kQueryEqual) == 0 ||
        host::delete_record() == 0)
      state.SkipWithError("delete failed");
    calls.operation_done();
  }
}

void bare_delete(benchmark::State& state) {
  Calls calls([] { g_bare->end_call(); });
  for (auto _ : state) {
    const MessageKey* key =
        next_delete(g_work->bare_deletes, g_work->bare_deleted);
    if (key == nullptr) {
      state.SkipWithError("no records left to delete");
      break;
    }
    if (!g_bare->find_and_delete(key->board, key->number))
      state.SkipWithError("delete failed");
    calls.operation_done();
  }
}

// ---- The figures -----------------------------------------------------------

struct Operation {
  const char* name;    // benchmark suffix
  const char* figure;  // as the table shows it
  bool writes;
};

constexpr Operation kOperations[] = {
    {"exact", "exact lookup, key 0", false},
    {"greater", "greater than, key 0", false},
    {"greater_or_equal", "greater or equal, key 0", false},
    {"less_or_equal", "less or equal, key 0", false},
    {"oldest", "oldest message, key 1", false},
    {"next", "get-next, key 0 (key only)", false},
    {"at_position", "lookup by position", false},
    {"insert", "insert", true},
    {"update", "update (lookup and rewrite)", true},
    {"delete", "delete (key lookup and delete)", true},
};

void register_all() {
  register_lookups();
  const std::pair<const char*, void (*)(benchmark::State&)> rest[] = {
      {"engine/oldest", engine_oldest},
      {"bare/oldest", bare_oldest},
      {"engine/next", engine_next},
      {"bare/next", bare_next},
      {"engine/at_position", engine_at_position},
      {"bare/at_position", bare_at_position},
      {"engine/insert", engine_insert},
      {"bare/insert", bare_insert},
      {"engine/update", engine_update},
      {"bare/update", bare_update},
      {"engine/delete", engine_delete},
      {"bare/delete", bare_delete},
  };
  for (const auto& [name, function] : rest) add(name, function);
}

void report(const Operation& op, const PairTiming& timing,
            const std::string& store) {
  if (!timing.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", op.name, timing.error.c_str());
  }
  record_figure({.group = "records",
                 .name = std::string(op.figure) + ", " + store,
                 .value = timing.error.empty() ? timing.ours.cpu_us : kFailed,
                 .reference = timing.reference.cpu_us,
                 .unit = "us/op",
                 .target = Target::kRatioAtMost,
                 .bound = kTarget,
                 .reference_name = "bare SQLite statement"});
  std::printf("  wall clock: engine %.2f us, bare %.2f us per operation\n",
              timing.ours.real_us, timing.reference.real_us);
}

}  // namespace
}  // namespace quillmere::bench

int main(int argc, char** argv) {
  using namespace quillmere::bench;
  benchmark::Initialize(&argc, argv);
  const int messages =
      static_cast<int>(env_number("QUILLMERE_BENCH_MESSAGES", 1'000'000));
  const int rounds = static_cast<int>(env_number("QUILLMERE_BENCH_ROUNDS", 3));

  TempFolder folder("records");
  Workload work;
  work.store = generate_store(folder.path(), {.messages = messages});
  std::printf("store: %d messages, %.0f MB of records, made in %.1f s\n",
              messages, static_cast<double>(work.store.record_bytes) / 1e6,
              work.store.seconds);
  make_workload(work);
  g_work = &work;

  quillmere::records::set_home(folder.path());
  host::open_record_file(quimet::kMessagesFileName, kMessageRecordLength,
                         quimet::kMessageFileLayout);
  BareStore bare(folder.path() / quimet::kMessagesFileName,
                 kMessageRecordLength);
  g_bare = &bare;
  register_all();

  // QUILLMERE_BENCH_ONLY=<operation> runs one pair (for profiling).
  const char* only = std::getenv("QUILLMERE_BENCH_ONLY");
  for (const Operation& op : kOperations) {
    const std::string name = op.name;
    if (only != nullptr && name != only) continue;
    PairTiming timing = run_pair("engine/" + name, "bare/" + name, rounds, [&] {
      if (op.writes) bare.checkpoint();
    });
    report(op, timing, count_label(messages));
  }
  quillmere::records::close_all();
  benchmark::Shutdown();
  return 0;
}
