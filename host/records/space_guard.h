// The free-space test the record engine makes before it writes.
//
// A write that meets a full disk fails inside SQLite, often only at the
// commit, after the call has told the user what it did. The guard meets
// the full disk before that: while the free space of the installation's
// filesystem is below a bound, every write is refused up front, so the
// module answers with its own "could not be stored" and nothing is lost.
//
// Looking at the filesystem (statvfs) costs a system call, too much for
// every record written: the guard looks at most once a second and, in
// between, counts down what it let through since the last look (each
// write's estimate). A refusal is reported once when it begins and once
// when space returns, not once per write.
//
// Single-threaded.
#ifndef QUILLMERE_HOST_RECORDS_SPACE_GUARD_H_
#define QUILLMERE_HOST_RECORDS_SPACE_GUARD_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::records {

// Where the record engine tells the sysop what it did on its own: an error
// (true) or a notice.
using Reporter = std::function<void(bool is_error, const std::string& text)>;

inline constexpr int64_t kDefaultMinFreeBytes = int64_t{64} * 1024 * 1024;

class SpaceGuard {
 public:
  // Free bytes of the filesystem holding a folder; nothing when unknown.
  using Probe =
      std::function<std::optional<int64_t>(const std::filesystem::path&)>;

  SpaceGuard();

  void set_folder(const std::filesystem::path& folder) { folder_ = folder; }
  // 0 turns the guard off.
  void set_min_free_bytes(int64_t bytes) { min_free_ = bytes; }
  int64_t min_free_bytes() const { return min_free_; }
  void set_reporter(Reporter reporter) { reporter_ = std::move(reporter); }
  // Tests: another way to learn the free space, and a fresh look at the
  // next write.
  void set_probe(Probe probe) { probe_ = std::move(probe); }
  void forget_last_look() { looked_ = false; }

  // Whether a write of about `bytes` may go ahead: false while the free
  // space, less what was let through since the last look and `bytes`, is
  // under the bound. An unknown free space lets the write through.
  bool allows(int64_t bytes);
  // Counts `bytes` let through without asking (the rest of a call).
  void count(int64_t bytes) { let_through_ += bytes; }
  bool refusing() const { return refusing_; }
  // Refusals are reported as errors when they begin, as notices when
  // they end.

 private:
  void look();

  std::filesystem::path folder_;
  int64_t min_free_ = kDefaultMinFreeBytes;
  Probe probe_;
  Reporter reporter_;
  bool looked_ = false;
  std::chrono::steady_clock::time_point looked_at_;
  std::optional<int64_t> free_at_look_;
  int64_t let_through_ = 0;  // estimated bytes written since the last look
  bool refusing_ = false;
};

// The free bytes of the filesystem holding `folder` for an unprivileged
// writer (statvfs's f_bavail), or nothing when it cannot be learned.
std::optional<int64_t> free_bytes_at(const std::filesystem::path& folder);

}  // namespace quillmere::records

#endif  // QUILLMERE_HOST_RECORDS_SPACE_GUARD_H_
