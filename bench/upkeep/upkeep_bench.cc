// Start-up and upkeep at scale, on the test harness's in-process host with
// the module loaded, on a generated store of a million messages
// (QUILLMERE_BENCH_MESSAGES to change it):
//
//   start-up      the host starting with the module on the large store,
//                 beside the same on a store of descriptions only; target
//                 at most 2 times (start-up makes keyed lookups, no scan).
//   recount       the daily routine on the first of a month (it recounts
//                 every sub-board through key 0), beside a bare SQLite scan
//                 of key 0 on the same file that reads every record as the
//                 recount does; target at most 2 times.
//   message cap   one run of the cap (over the cap, so it deletes the
//                 oldest message and saves the table), beside one exact
//                 lookup on key 0 as a host call of its own; target at
//                 most 10 times.
// Each benchmark runs on its own copy of the store in its own folder.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/bench_runner.h"
#include "bench/support/figures.h"
#include "bench/support/message_store.h"
#include "bench/support/temp_folder.h"
#include "host/core/host.h"
#include "host/records/record_sql.h"
#include "module/frame/module_state.h"
#include "module/host/records.h"
#include "module/store/board_table.h"
#include "module/store/message_record.h"
#include "tests/support/harness.h"

namespace quillmere::bench {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::Harness;
using quillmere::testing::HarnessOptions;

std::unique_ptr<Harness> start_host(const fs::path& home, int day = 14) {
  HarnessOptions options;
  options.home = home;
  options.day = day;
  return std::make_unique<Harness>(options);
}

int64_t table_total() {
  int64_t total = 0;
  for (int b = 1; b <= kBoards; ++b) total += quimet::table().message_count[b];
  return total;
}

// ---- Start-up --------------------------------------------------------------

void start_up(const fs::path& empty_store, const fs::path& large_store,
              const GeneratedStore& made, int rounds) {
  TempFolder empty("startup-empty");
  TempFolder large("startup-large");
  copy_files(empty_store, empty.path());
  copy_files(large_store, large.path());
  Samples on_empty;
  Samples on_large;
  // One start of each first, unmeasured: the first start writes the
  // settings and copies the message file.
  start_host(empty.path()).reset();
  start_host(large.path()).reset();
  std::unique_ptr<Harness> running;
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool large_now = (round + side) % 2 == 0;
      Samples& samples = large_now ? on_large : on_empty;
      const fs::path& home = large_now ? large.path() : empty.path();
      samples.time([&] { running = start_host(home); });
      running.reset();
    }
  }
  const Timing ours = on_large.median();
  const Timing reference = on_empty.median();
  record_figure(
      {.group = "upkeep",
       .name = "start-up, " + count_label(made.messages) + "-message store",
       .value = ours.cpu_us / 1000,
       .reference = reference.cpu_us / 1000,
       .unit = "ms",
       .target = Target::kRatioAtMost,
       .bound = 2,
       .reference_name = "start-up, store of descriptions only"});
  std::printf(
      "  wall clock: %.2f ms on the large store, %.2f ms on the "
      "empty one\n",
      ours.real_us / 1000, reference.real_us / 1000);
}

// ---- Recount ---------------------------------------------------------------

// Bare scans of key 0 on a connection of their own, kept open (and so
// with a warm page cache, as the host's is) across rounds: one reading
// every record into a buffer as the recount does, one of the index alone.
class BareScan {
 public:
  // `database` holds the record files as tables; `table` is the messages'.
  BareScan(const fs::path& database, const std::string& table) {
    sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db_, "PRAGMA cache_size = -262144", nullptr, nullptr, nullptr);
    const std::string t = "\"" + table + "\"";
    sqlite3_prepare_v2(db_,
                       ("SELECT k0, data FROM " + t + " ORDER BY k0").c_str(),
                       -1, &records_, nullptr);
    sqlite3_prepare_v2(db_, ("SELECT k0 FROM " + t + " ORDER BY k0").c_str(),
                       -1, &keys_, nullptr);
  }
  ~BareScan() {
    sqlite3_finalize(records_);
    sqlite3_finalize(keys_);
    sqlite3_close(db_);
  }
  BareScan(const BareScan&) = delete;
  BareScan& operator=(const BareScan&) = delete;

  // The numbered messages of each sub-board.
  std::array<int64_t, kBoards + 1> count(bool read_records) {
    sqlite3_stmt* scan = read_records ? records_ : keys_;
    std::array<int64_t, kBoards + 1> counts{};
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    while (sqlite3_step(scan) == SQLITE_ROW) {
      if (read_records) copy_record(scan);
      const auto* key =
          static_cast<const uint8_t*>(sqlite3_column_blob(scan, 0));
      const int board = static_cast<int16_t>(((key[0] << 8) | key[1]) ^ 0x8000);
      const uint32_t number =
          ((uint32_t{key[2]} << 24) | (key[3] << 16) | (key[4] << 8) | key[5]) ^
          0x80000000u;
      if (board >= 1 && board <= kBoards && static_cast<int32_t>(number) > 0) {
        ++counts[board];
      }
    }
    sqlite3_reset(scan);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return counts;
  }

 private:
  void copy_record(sqlite3_stmt* scan) {
    const int size = sqlite3_column_bytes(scan, 1);
    std::memcpy(buffer_.data(), sqlite3_column_blob(scan, 1), size);
    std::memset(buffer_.data() + size, 0, kMessageRecordLength - size);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* records_ = nullptr;
  sqlite3_stmt* keys_ = nullptr;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kMessageRecordLength);
};

void recount(const fs::path& large_store, const GeneratedStore& made,
             int rounds) {
  TempFolder folder("recount");
  copy_files(large_store, folder.path());
  auto harness = start_host(folder.path(), 1);  // the first of a month
  BareScan bare(folder.path() / records::kRecordDatabaseName,
                quimet::kMessagesFileName);
  bare.count(true);  // warms its page cache, as the host's is warm
  Samples routine;
  Samples scan;
  Samples index_only;
  bool counts_right = true;
  for (int round = 0; round < rounds; ++round) {
    // Counts known wrong, so that only a recount makes them right.
    for (int b = 1; b <= kBoards; ++b) quimet::table().message_count[b] = 0;
    routine.time([&] { harness->host().run_daily_upkeep(); });
    std::array<int64_t, kBoards + 1> counts{};
    scan.time([&] { counts = bare.count(true); });
    index_only.time([&] { bare.count(false); });
    for (int b = 1; b <= kBoards; ++b) {
      counts_right = counts_right &&
                     quimet::table().message_count[b] == made.high_message[b] &&
                     counts[b] == made.high_message[b];
    }
  }
  if (!counts_right) {
    std::fprintf(stderr, "recount: the counts do not match the store\n");
  }
  const Timing ours = routine.median();
  const Timing reference = scan.median();
  record_figure(
      {.group = "upkeep",
       .name = "monthly recount, " + count_label(made.messages) + " messages",
       .value = counts_right ? ours.cpu_us / 1000 : kFailed,
       .reference = reference.cpu_us / 1000,
       .unit = "ms",
       .target = Target::kRatioAtMost,
       .bound = 2,
       .reference_name = "bare scan of key 0 reading each record"});
  std::printf(
      "  wall clock: recount %.0f ms, bare scan %.0f ms; a scan of "
      "the key 0 index alone: %.0f ms\n",
      ours.real_us / 1000, reference.real_us / 1000,
      index_only.median().real_us / 1000);
}

// ---- Message cap -----------------------------------------------------------

void message_cap(const fs::path& large_store, const GeneratedStore& made,
                 int runs) {
  TempFolder folder("cap");
  copy_files(large_store, folder.path());
  auto harness = start_host(folder.path());
  std::mt19937 random(3);
  std::uniform_int_distribution<int> board(1, kBoards);
  std::vector<uint8_t> buffer(kMessageRecordLength);
  Samples cap;
  Samples lookup;
  const int64_t total_before = table_total();
  for (int i = 0; i < runs; ++i) {
    cap.time([&] { harness->advance(std::chrono::seconds(60)); });
    const int16_t b = static_cast<int16_t>(board(random));
    std::uniform_int_distribution<int32_t> number(1, made.high_message[b]);
    uint8_t key[6];
    const int32_t n = number(random);
    std::memcpy(key, &b, 2);
    std::memcpy(key + 2, &n, 4);
    lookup.time([&] {
      harness->host().call(-1, quimet::module_number, [&] {
        host::select_record_file(quimet::messages_file);
        host::get_record(buffer.data(), key, 0, host::kGetEqual);
      });
    });
  }
  const bool deleted_each_run = table_total() == total_before - runs;
  if (!deleted_each_run) {
    std::fprintf(stderr, "message cap: %lld runs deleted %lld messages\n",
                 static_cast<long long>(runs),
                 static_cast<long long>(total_before - table_total()));
  }
  const Timing ours = cap.median();
  const Timing reference = lookup.median();
  record_figure({.group = "upkeep",
                 .name = "one message-cap run (deletes one)",
                 .value = deleted_each_run ? ours.cpu_us : kFailed,
                 .reference = reference.cpu_us,
                 .unit = "us",
                 .target = Target::kRatioAtMost,
                 .bound = 10,
                 .reference_name = "exact lookup, key 0, as a host call"});
  std::printf("  wall clock: cap run %.1f us, lookup %.1f us\n", ours.real_us,
              reference.real_us);
}

}  // namespace
}  // namespace quillmere::bench

int main() {
  using namespace quillmere::bench;
  const int messages =
      static_cast<int>(env_number("QUILLMERE_BENCH_MESSAGES", 1'000'000));
  const int rounds = static_cast<int>(env_number("QUILLMERE_BENCH_ROUNDS", 3));
  TempFolder large("upkeep-store");
  TempFolder empty("upkeep-empty");
  const GeneratedStore made =
      generate_store(large.path(), {.messages = messages});
  generate_store(empty.path(), {.messages = 0});
  std::printf("store: %d messages, %.0f MB of records, made in %.1f s\n",
              messages, static_cast<double>(made.record_bytes) / 1e6,
              made.seconds);
  const char* only = std::getenv("QUILLMERE_BENCH_ONLY");
  const std::string pick = only != nullptr ? only : "";
  if (pick.empty() || pick == "startup")
    start_up(empty.path(), large.path(), made, 5 * rounds);
  if (pick.empty() || pick == "recount") recount(large.path(), made, rounds);
  if (pick.empty() || pick == "cap")
    message_cap(large.path(), made, 100 * rounds);
  return 0;
}
