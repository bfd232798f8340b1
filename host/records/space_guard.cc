// The free-space test before writes: see space_guard.h.
#include "host/records/space_guard.h"

#include <sys/statvfs.h>

#include <cstdio>

namespace quillmere::records {
namespace {

// Decides whether a write may go ahead by comparing a cached free-space figure, less the bytes
// approved since it was taken, with a lower bound. allows() has look() refresh the figure through
// the probe when there is none or it is a second old. The reporter is called only when the answer
// flips between taking and refusing writes. A probe that yields nothing lets the write through.
constexpr std::chrono::seconds kLookEvery{1};

std::string mib_text(int64_t bytes) {
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

std::optional<int64_t> free_bytes_at(const std::filesystem::path& folder) {
  struct statvfs facts {};
  if (::statvfs(folder.c_str(), &facts) != 0) return std::nullopt;
  return static_cast<int64_t>(facts.f_bavail) *
         static_cast<int64_t>(facts.f_frsize);
}

SpaceGuard::SpaceGuard()
    : probe_(free_bytes_at), reporter_([](bool, const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
      }) {}

void SpaceGuard::look() {
  looked_ = true;
  looked_at_ = std::chrono::steady_clock::now();
  free_at_look_ = probe_(folder_.empty() ? "." : folder_);
  let_through_ = 0;
}

bool SpaceGuard::allows(int64_t bytes) {
  if (min_free_ <= 0) return true;
  if (!looked_ || std::chrono::steady_clock::now() - looked_at_ >= kLookEvery) {
    look();
  }
  if (!free_at_look_) return true;
  // With a bound of 64 MiB, 70 free at the look, 4 let through since and 3 asked for, 63 are left
  // and the write is refused. A refused write is not added to let_through_.
  const int64_t left = *free_at_look_ - let_through_ - bytes;
  if (left < min_free_) {
    if (!refusing_) {
      refusing_ = true;
      reporter_(true, "Record writes refused: " + mib_text(*free_at_look_) +
                          " free on the filesystem of " + folder_.string() +
                          ", below min_free_mib (" + mib_text(min_free_) +
                          "); callers can still read");
    }
    return false;
  }
  if (refusing_) {
    refusing_ = false;
    reporter_(false, "Record writes taken again: " + mib_text(*free_at_look_) +
                         " free on the filesystem of " + folder_.string());
  }
  let_through_ += bytes;
  return true;
}

}  // namespace quillmere::records
