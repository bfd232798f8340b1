// Crash and full disk against the real server: nothing the board answered
// as stored is lost, nothing is stored twice, the sub-board table agrees
// with the messages, and every sub-board takes postings afterwards.
//
// Crash: posting sessions run while the server is killed (SIGKILL) at
// random moments, QUILLMERE_CRASH_KILLS times (20 unless set; `make
// crash-test` asks for more), and started again each time.
//
// Disk full: a home on a small tmpfs (mounting one needs root; the test
// is skipped, saying so, where it cannot) whose free space is brought just
// above min_free_mib, then postings until the board refuses them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "tests/e2e/board_client.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/reliability_support.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

fs::path make_root(const std::string& name) {
  std::string pattern = ::testing::TempDir() + name + "-XXXXXX";
  return fs::path(::mkdtemp(pattern.data()));
}

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// One acknowledged posting.
struct Acknowledged {
  int board;
  int32_t number;
};

// Acknowledged postings by subject, from every session thread.
class Ledger {
 public:
  void acknowledged(const std::string& subject, int board, int32_t number) {
    std::lock_guard lock(mutex_);
    entries_[subject] = {board, number};
  }
  void refused() { refused_.fetch_add(1); }
  std::map<std::string, Acknowledged> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  int refused_count() const { return refused_.load(); }

 private:
  std::mutex mutex_;
  std::map<std::string, Acknowledged> entries_;
  std::atomic<int> refused_{0};
};

// A session posts on its sub-board until the connection ends (the server
// was killed) or `stop` is set. Subjects are unique: "c<round>-<s>-<i>".
void posting_session(int port, int session, int board, int round,
                     const std::atomic<bool>& stop, Ledger& ledger) {
  BoardClient client;
  if (!client.connect(port)) return;
  if (!client.enter_board(poster_id(session), poster_password(session),
                          board)) {
    return;
  }
  for (int i = 0; !stop.load(); ++i) {
    const std::string subject = "c" + std::to_string(round) + "-" +
                                std::to_string(session) + "-" +
                                std::to_string(i);
    BoardClient::Posting posting =
        client.post(subject, "A posting written while the server may die.");
    if (posting.number) {
      ledger.acknowledged(subject, board, *posting.number);
    } else if (posting.ended) {
      return;
    } else {
      ledger.refused();
    }
  }
}

// Every acknowledged posting stored once, where it was acknowledged;
// nothing stored twice; the table agrees with the messages.
void expect_consistent(const fs::path& home, Ledger& ledger) {
  const StoredState state = read_stored_state(home);
  for (const auto& [subject, ack] : ledger.entries()) {
    SCOPED_TRACE(subject);
    auto [first, last] = state.by_subject.equal_range(subject);
    ASSERT_EQ(std::distance(first, last), 1) << "stored exactly once";
    EXPECT_EQ(first->second.board, ack.board);
    EXPECT_EQ(first->second.number, ack.number);
  }
  for (auto it = state.by_subject.begin(); it != state.by_subject.end();) {
    auto next = state.by_subject.upper_bound(it->first);
    EXPECT_EQ(std::distance(it, next), 1) << it->first << " stored twice";
    it = next;
  }
  EXPECT_THAT(table_disagreements(state), IsEmpty());
}

// After everything: each sub-board takes one more posting, numbered next.
void expect_every_board_takes_postings(const fs::path& home, int boards,
                                       Ledger& ledger) {
  ServerProcess server(home);
  ASSERT_GT(server.port(), 0) << server.output();
  const StoredState before = read_stored_state(home);
  for (int b = 2; b <= 1 + boards; ++b) {
    SCOPED_TRACE("sub-board " + std::to_string(b));
    BoardClient client;
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_TRUE(client.enter_board(poster_id(1), poster_password(1), b))
        << client.text();
    const std::string subject = "after-" + std::to_string(b);
    BoardClient::Posting posting = client.post(subject, "Still taken.");
    ASSERT_TRUE(posting.number.has_value()) << posting.answer;
    EXPECT_EQ(*posting.number, before.top[static_cast<std::size_t>(b)] + 1);
    ledger.acknowledged(subject, b, *posting.number);
  }
  EXPECT_EQ(server.stop(), 0) << server.output();
}

TEST(Crash, EveryAcknowledgedPostingSurvivesKills) {
  const int kills = env_number("QUILLMERE_CRASH_KILLS", 20);
  constexpr int kBoards = 4;
  constexpr int kSessions = 8;
  const fs::path root = make_root("crash");
  const fs::path home =
      posting_home(root, root / "home",
                   "logon_delay_seconds = 0\nconnections_per_address = 64\n",
                   kBoards, kSessions);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment_ms(30, 600);
  Ledger ledger;
  for (int round = 1; round <= kills; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round) + ", seed " +
                 std::to_string(seed));
    ServerProcess server(home);
    ASSERT_GT(server.port(), 0) << server.output();
    std::atomic<bool> stop{false};
    std::vector<std::thread> sessions;
    for (int s = 1; s <= kSessions; ++s) {
      sessions.emplace_back(posting_session, server.port(), s,
                            2 + (s - 1) % kBoards, round, std::cref(stop),
                            std::ref(ledger));
    }
    // Until the first postings are answered, then a random moment more.
    const std::size_t before = ledger.entries().size();
    for (int wait = 0; wait < 200 && ledger.entries().size() == before;
         ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
    server.kill_hard();
    stop = true;
    for (std::thread& session : sessions) session.join();
    EXPECT_GT(ledger.entries().size(), before)
        << "postings were answered before the kill";
    if (::testing::Test::HasFailure()) return;
  }
  expect_consistent(home, ledger);
  expect_every_board_takes_postings(home, kBoards, ledger);
  expect_consistent(home, ledger);
  const StoredState state = read_stored_state(home);
  std::printf(
      "crash: %d kills, %zu postings acknowledged, %zu found, %d refused, "
      "seed %u\n",
      kills, ledger.entries().size(), state.by_subject.size(),
      ledger.refused_count(), seed);
  ::testing::Test::RecordProperty("kills", kills);
  ::testing::Test::RecordProperty("acknowledged",
                                  static_cast<int>(ledger.entries().size()));
  if (!::testing::Test::HasFailure()) fs::remove_all(root);
}

// ---- Disk full -------------------------------------------------------------

// A tmpfs of `mib` MiB mounted at `at` while the object lives.
class SmallFilesystem {
 public:
  SmallFilesystem(const fs::path& at, int mib) : at_(at) {
    fs::create_directories(at);
    const std::string options = "size=" + std::to_string(mib) + "m";
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) reason_ = std::strerror(errno);
  }
  ~SmallFilesystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string reason_;
};

// Fills the filesystem of `file` until about `leave` bytes are free.
void fill_until(const fs::path& file, int64_t leave) {
  const std::string block(1 << 16, 'f');
  std::ofstream out(file, std::ios::binary | std::ios::app);
  while (true) {
    const auto space = fs::space(file.parent_path());
    if (static_cast<int64_t>(space.available) <= leave + (1 << 16)) break;
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.flush();
    if (!out) break;
  }
}

// Removes a folder when it goes (after what was mounted in it).
struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

TEST(DiskFull, PostingsUntilFullAreRefusedAndNothingAcknowledgedIsLost) {
  const RemovedAtEnd root{make_root("diskfull")};
  SmallFilesystem small(root.path / "small", 48);
  if (!small.mounted()) {
    GTEST_SKIP() << "no tmpfs could be mounted for the disk-full test ("
                 << small.reason() << "; it needs root)";
  }
  constexpr int kMinFreeMib = 8;
  const fs::path home = posting_home(
      root.path, root.path / "small" / "home",
      "logon_delay_seconds = 0\nmin_free_mib = " + std::to_string(kMinFreeMib) +
          "\n",
      1, 2);
  const fs::path filler = root.path / "small" / "filler";
  fill_until(filler, (int64_t{kMinFreeMib} << 20) + (1 << 20));

  Ledger ledger;
  int refused = 0;
  std::string refusal;
  {
    ServerProcess server(home);
    ASSERT_GT(server.port(), 0) << server.output();
    BoardClient client;
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_TRUE(client.enter_board(poster_id(1), poster_password(1), 2));
    const std::string text(60, 'x');
    for (int i = 0; i < 2000 && refused < 5; ++i) {
      const std::string subject = "full-" + std::to_string(i);
      BoardClient::Posting posting = client.post(subject, text);
      ASSERT_FALSE(posting.ended) << posting.answer;
      if (posting.number) {
        ledger.acknowledged(subject, 2, *posting.number);
      } else {
        ++refused;
        refusal = posting.answer;
      }
    }
    EXPECT_EQ(refused, 5) << "the board refused postings as space ran low";
    EXPECT_THAT(refusal, HasSubstr("could not be stored"));
    // Callers can still log on and read meanwhile.
    BoardClient reader;
    ASSERT_TRUE(reader.connect(server.port()));
    EXPECT_TRUE(reader.enter_board(poster_id(2), poster_password(2), 2))
        << reader.text();

    // Space freed: postings are taken again (the free space is looked at
    // again after a second).
    fs::remove(filler);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    BoardClient::Posting again = client.post("after-space", text);
    ASSERT_TRUE(again.number.has_value()) << again.answer;
    ledger.acknowledged("after-space", 2, *again.number);
    EXPECT_EQ(server.stop(), 0);
    const std::string log = server.output();
    EXPECT_THAT(log, HasSubstr("Record writes refused"));
    EXPECT_THAT(log, HasSubstr("Record writes taken again"));
    std::size_t refusals = 0;
    for (std::size_t at = log.find("Record writes refused");
         at != std::string::npos;
         at = log.find("Record writes refused", at + 1)) {
      ++refusals;
    }
    EXPECT_EQ(refusals, 1u) << "one error line, not one per write";
  }
  expect_consistent(home, ledger);
  const StoredState state = read_stored_state(home);
  for (int i = 0; i < 2000; ++i) {
    const std::string subject = "full-" + std::to_string(i);
    if (ledger.entries().count(subject) == 0) {
      EXPECT_EQ(state.by_subject.count(subject), 0u)
          << subject << " was refused and is not stored";
    }
  }
  std::printf(
      "disk full: %zu postings acknowledged and found, %d refused with "
      "\"could not be stored\", posting taken again after space was freed\n",
      ledger.entries().size(), refused);
}

}  // namespace
}  // namespace quillmere::testing
