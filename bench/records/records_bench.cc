// The record engine beside bare SQLite: each operation the module uses on
// its message file, through the host's record operations (module/host/
// records.h) and as a bare prepared statement on a copy of the same file,
// on a store of a million messages (QUILLMERE_BENCH_MESSAGES to change it).
//
// Both sides run their operations inside a transaction of 100 operations
// (an engine call commits what its operations did; the bare side commits
// likewise), so a figure compares the operations, not transaction set-up.
// Writes use disjoint keys and positions on each side; lookups use keys
// that no write changes. Target: every operation at most 1.5 times its
// bare statement (CPU time per operation).
//
// The operations cost one to fifty microseconds, and on the shared
// machines their cost doubles for stretches of milliseconds to seconds
// while other work crowds the core. So each pair is measured in short
// slices that alternate between the sides, every slice right after a
// warm-up of its own side (run_interleaved_pair in bench_runner.h), and
// the figure comes from the median ratio of adjacent slices (report()):
// QUILLMERE_BENCH_ROUNDS rounds (3) of 6 slices a side, each round
// QUILLMERE_BENCH_MIN_TIME_MS (300) of measured time a side. Both sides
// run as many operations in every slice. Each side keeps its own place in
// the keys, positions and walk it draws from, so a slice goes on where
// that side's previous run stopped instead of repeating lookups whose
// pages it has just read. The bare side works on its own copy of the
// message file, so neither side's writes make the other drop its page
// cache; before every warm-up of a write, each side checkpoints its own
// file, so both write into an emptied log.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/records/bare_store.h"
#include "bench/support/bench_runner.h"
#include "bench/support/figures.h"
#include "bench/support/message_store.h"
#include "bench/support/temp_folder.h"
#include "host/core/host_context.h"
#include "host/records/record_engine.h"
#include "host/records/record_sql.h"
#include "module/host/records.h"
#include "module/layouts/file_names.h"
#include "module/layouts/message_record.h"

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

enum class Side { kEngine, kBare };

// Where one side's next run goes on in what both sides draw from.
struct SidePlace {
  std::size_t lookup = 0;    // in Workload::lookups (lookups and updates)
  std::size_t position = 0;  // in Workload::positions
  int32_t inserted = 0;
  std::size_t deleted = 0;  // of the side's own deletes
  int64_t walked_to = 0;    // engine get-next: position reached, 0: start
  Key0 next_key{};          // bare get-next: key reached
};

// Everything both sides draw from, made once.
struct Workload {
  GeneratedStore store;
  std::vector<MessageKey> lookups;            // numbers 4k+2, 4k+3
  std::vector<int64_t> positions;             // of stored messages
  std::vector<MessageKey> engine_deletes;     // numbers 4k
  std::vector<MessageKey> bare_deletes;       // numbers 4k+1
  std::vector<std::vector<uint8_t>> records;  // to insert
  std::vector<int> record_lengths;
  SidePlace engine;
  SidePlace bare;
};

Workload* g_work = nullptr;
BareStore* g_bare = nullptr;

SidePlace& place(Side side) {
  return side == Side::kEngine ? g_work->engine : g_work->bare;
}

// The next of `ring`, taken in turn from where `at` stands.
template <typename T>
const T& next_of(const std::vector<T>& ring, std::size_t& at) {
  return ring[at++ % ring.size()];
}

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
  const MessageKey& start = work.lookups[0];
  work.bare.next_key = encode_key0(start.board, start.number);
}

void end_engine_call() {
  quillmere::records::Status committed =
      quillmere::core::active_context().records.commit_call();
  if (!committed.ok()) {
    std::fprintf(stderr, "commit: %s\n", committed.to_string().c_str());
    std::exit(2);
  }
}

// Ends a call every kOperationsPerCall operations, and at the end of a run.
class Calls {
 public:
  explicit Calls(Side side) : side_(side) {}
  ~Calls() { end(); }
  void operation_done() {
    if (++count_ % kOperationsPerCall == 0) end();
  }

 private:
  void end() {
    if (side_ == Side::kEngine) {
      end_engine_call();
    } else {
      g_bare->end_call();
    }
  }

  const Side side_;
  int count_ = 0;
};

// ---- Lookups ---------------------------------------------------------------

template <typename Lookup>
void run_lookups(benchmark::State& state, Side side, Lookup lookup) {
  Calls calls(side);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  std::size_t& at = place(side).lookup;
  int64_t found = 0;
  for (auto _ : state) {
    found += lookup(next_of(g_work->lookups, at), buffer.data());
    calls.operation_done();
  }
  if (found == 0) state.SkipWithError("nothing found");
}

int engine_get(const MessageKey& key, uint8_t* buffer, int code) {
  const auto bytes = host_key(key);
  return host::get_record(buffer, bytes.data(), 0, code);
}

void engine_oldest(benchmark::State& state) {
  Calls calls(Side::kEngine);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  static const uint8_t kZeroStamp[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    if (host::get_record(buffer.data(), kZeroStamp, 1, host::kGetGreater) == 0)
      state.SkipWithError("no oldest message");
    calls.operation_done();
  }
}

void bare_oldest(benchmark::State& state) {
  Calls calls(Side::kBare);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  for (auto _ : state) {
    if (!g_bare->oldest(buffer.data()))
      state.SkipWithError("no oldest message");
    calls.operation_done();
  }
}

// Puts the engine's cursor where its walk stopped last (on that record,
// in key 0), or on the first lookup key at the start.
bool engine_resume_walk(int64_t walked_to, uint8_t* buffer) {
  if (walked_to > 0 &&
      host::get_record_at(buffer, static_cast<int32_t>(walked_to), 0) != 0) {
    return true;
  }
  const auto start = host_key(g_work->lookups[0]);
  return host::query_key(start.data(), 0, host::kQueryGreaterOrEqual) != 0;
}

void engine_next(benchmark::State& state) {
  Calls calls(Side::kEngine);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  int64_t& walked_to = g_work->engine.walked_to;
  if (!engine_resume_walk(walked_to, buffer.data())) {
    state.SkipWithError("no record to walk from");
  }
  for (auto _ : state) {
    if (host::query_next(host::kQueryNext) == 0) {
      const auto first = host_key({1, 0});
      host::query_key(first.data(), 0, host::kQueryGreaterOrEqual);
    }
    calls.operation_done();
  }
  walked_to = host::current_position();
}

void bare_next(benchmark::State& state) {
  Calls calls(Side::kBare);
  Key0& key = g_work->bare.next_key;
  for (auto _ : state) {
    if (!g_bare->next_key(key)) key = encode_key0(1, 0);
    calls.operation_done();
  }
}

void engine_at_position(benchmark::State& state) {
  Calls calls(Side::kEngine);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  std::size_t& at = g_work->engine.position;
  for (auto _ : state) {
    const int64_t position = next_of(g_work->positions, at);
    host::get_record_at(buffer.data(), static_cast<int32_t>(position), 0);
    calls.operation_done();
  }
}

void bare_at_position(benchmark::State& state) {
  Calls calls(Side::kBare);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  std::size_t& at = g_work->bare.position;
  for (auto _ : state) {
    g_bare->at_position(next_of(g_work->positions, at), buffer.data());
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
  Calls calls(Side::kEngine);
  for (auto _ : state) {
    const int32_t i = g_work->engine.inserted++;
    auto [record, length] = record_to_insert(i, 10'000'000 + i);
    if (host::insert_record_sized(record, length) == 0)
      state.SkipWithError("insert refused");
    calls.operation_done();
  }
}

void bare_insert(benchmark::State& state) {
  Calls calls(Side::kBare);
  for (auto _ : state) {
    const int32_t i = g_work->bare.inserted++;
    auto [record, length] = record_to_insert(i, 20'000'000 + i);
    if (!g_bare->insert(1'500'000'000 + i, record, length))
      state.SkipWithError("insert refused");
    calls.operation_done();
  }
}

void engine_update(benchmark::State& state) {
  Calls calls(Side::kEngine);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  auto& m = *reinterpret_cast<quimet::MessageRecord*>(buffer.data());
  std::size_t& at = g_work->engine.lookup;
  for (auto _ : state) {
    const auto key = host_key(next_of(g_work->lookups, at));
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
  Calls calls(Side::kBare);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  std::size_t& at = g_work->bare.lookup;
  for (auto _ : state) {
    const MessageKey& key = next_of(g_work->lookups, at);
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
  Calls calls(Side::kEngine);
  for (auto _ : state) {
    const MessageKey* key =
        next_delete(g_work->engine_deletes, g_work->engine.deleted);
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
  Calls calls(Side::kBare);
  for (auto _ : state) {
    const MessageKey* key =
        next_delete(g_work->bare_deletes, g_work->bare.deleted);
    if (key == nullptr) {
      state.SkipWithError("no records left to delete");
      break;
    }
    if (!g_bare->find_and_delete(key->board, key->number))
      state.SkipWithError("delete failed");
    calls.operation_done();
  }
}

// ---- The pairs -------------------------------------------------------------

struct Pair {
  std::string name;    // benchmark suffix
  const char* figure;  // as the table shows it
  bool writes;
  BenchmarkFunction engine;
  BenchmarkFunction bare;
};

void add_lookup_pairs(std::vector<Pair>& pairs) {
  struct Lookup {
    const char* name;
    const char* figure;
    int code;
    bool (BareStore::*bare)(int16_t, int32_t, uint8_t*);
  };
  static const Lookup kLookups[] = {
      {"exact", "exact lookup, key 0", host::kGetEqual, &BareStore::exact},
      {"greater", "greater than, key 0", host::kGetGreater,
       &BareStore::greater},
      {"greater_or_equal", "greater or equal, key 0", host::kGetGreaterOrEqual,
       &BareStore::greater_or_equal},
      {"less_or_equal", "less or equal, key 0", host::kGetLessOrEqual,
       &BareStore::less_or_equal},
  };
  for (const Lookup& l : kLookups) {
    auto engine = [code = l.code](benchmark::State& state) {
      run_lookups(state, Side::kEngine,
                  [code](const MessageKey& k, uint8_t* b) {
                    return engine_get(k, b, code);
                  });
    };
    auto bare = [method = l.bare](benchmark::State& state) {
      run_lookups(state, Side::kBare,
                  [method](const MessageKey& k, uint8_t* b) {
                    return (g_bare->*method)(k.board, k.number, b) ? 1 : 0;
                  });
    };
    pairs.push_back({l.name, l.figure, false, engine, bare});
  }
}

std::vector<Pair> all_pairs() {
  std::vector<Pair> pairs;
  add_lookup_pairs(pairs);
  pairs.push_back(
      {"oldest", "oldest message, key 1", false, engine_oldest, bare_oldest});
  pairs.push_back(
      {"next", "get-next, key 0 (key only)", false, engine_next, bare_next});
  pairs.push_back({"at_position", "lookup by position", false,
                   engine_at_position, bare_at_position});
  pairs.push_back({"insert", "insert", true, engine_insert, bare_insert});
  pairs.push_back({"update", "update (lookup and rewrite)", true, engine_update,
                   bare_update});
  pairs.push_back({"delete", "delete (key lookup and delete)", true,
                   engine_delete, bare_delete});
  return pairs;
}

// The bare side's message file: a copy of the engine's, made before either
// opens it. On one file, each side's commits and checkpoints would make
// the other connection drop its page cache at its next read, so a side's
// slice would start cold or warm by what ran before it; apart, each keeps
// its own cache as the host, the one writer of its files, does.
std::filesystem::path bare_copy(const std::filesystem::path& engine_file) {
  std::filesystem::path copy = engine_file;
  copy += ".bare";
  std::error_code failed;
  std::filesystem::copy_file(engine_file, copy, failed);
  if (failed) {
    std::fprintf(stderr, "cannot copy %s: %s\n", engine_file.c_str(),
                 failed.message().c_str());
    std::exit(2);
  }
  return copy;
}

// Before every warm-up of a write: each side checkpoints its own file from
// its own connection, so both write into an emptied log.
void checkpoint_both() {
  quillmere::records::Status done =
      quillmere::core::active_context().records.current()->checkpoint();
  if (!done.ok()) {
    std::fprintf(stderr, "checkpoint: %s\n", done.to_string().c_str());
    std::exit(2);
  }
  g_bare->checkpoint();
}

// The figure: the bare side's median beside the engine's cost at the same
// conditions, the bare median times the median engine / bare ratio of
// slices run one right after the other. While the machine is crowded, the
// slices of either side fall into a fast and a slow mode, and a median of
// one side's slices alone may land in either; two adjacent slices almost
// always share their mode, so their ratio holds.
void report(const Pair& pair, const PairTiming& timing,
            const std::string& store) {
  if (!timing.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", pair.name.c_str(), timing.error.c_str());
  }
  const double engine_us = timing.paired_ratio * timing.reference.cpu_us;
  record_figure({.group = "records",
                 .name = std::string(pair.figure) + ", " + store,
                 .value = timing.error.empty() ? engine_us : kFailed,
                 .reference = timing.reference.cpu_us,
                 .unit = "us/op",
                 .target = Target::kRatioAtMost,
                 .bound = kTarget,
                 .reference_name = "bare SQLite statement"});
  std::printf(
      "  medians: engine %.3f us CPU (%.2f us wall clock), bare %.3f us CPU "
      "(%.2f us wall clock) per operation; engine / bare over adjacent "
      "slices %.3f\n",
      timing.ours.cpu_us, timing.ours.real_us, timing.reference.cpu_us,
      timing.reference.real_us, timing.paired_ratio);
}

}  // namespace
}  // namespace quillmere::bench

int main(int argc, char** argv) {
  using namespace quillmere::bench;
  benchmark::Initialize(&argc, argv);
  const int messages =
      static_cast<int>(env_number("QUILLMERE_BENCH_MESSAGES", 1'000'000));
  InterleaveOptions options;
  options.rounds = static_cast<int>(env_number("QUILLMERE_BENCH_ROUNDS", 3));
  options.round_seconds =
      static_cast<double>(env_number("QUILLMERE_BENCH_MIN_TIME_MS", 300)) /
      1000;
  options.iteration_multiple = kOperationsPerCall;

  TempFolder folder("records");
  Workload work;
  work.store = generate_store(folder.path(), {.messages = messages});
  std::printf("store: %d messages, %.0f MB of records, made in %.1f s\n",
              messages, static_cast<double>(work.store.record_bytes) / 1e6,
              work.store.seconds);
  make_workload(work);
  g_work = &work;

  BareStore bare(
      bare_copy(folder.path() / quillmere::records::kRecordDatabaseName),
      quimet::kMessagesFileName, kMessageRecordLength);
  // The record calls serve the active host context; this one has no host.
  quillmere::core::HostContext context;
  quillmere::core::ActiveContext active(context);
  context.records.set_home(folder.path());
  host::open_record_file(quimet::kMessagesFileName, kMessageRecordLength,
                         quimet::kMessageFileLayout);
  g_bare = &bare;

  // QUILLMERE_BENCH_ONLY=<operation> runs one pair (for profiling).
  const char* only = std::getenv("QUILLMERE_BENCH_ONLY");
  for (const Pair& pair : all_pairs()) {
    if (only != nullptr && pair.name != only) continue;
    InterleaveOptions these = options;
    if (pair.writes) these.before_each_side = checkpoint_both;
    const PairTiming timing =
        run_interleaved_pair({"engine/" + pair.name, pair.engine},
                             {"bare/" + pair.name, pair.bare}, these);
    report(pair, timing, count_label(messages));
  }
  quillmere::core::close_files(context);
  benchmark::Shutdown();
  return 0;
}
