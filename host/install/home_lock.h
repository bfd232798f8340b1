// The lock of an installation folder: while a server (or a sysop tool that
// writes) works on a home, it holds an exclusive flock on
// <home>/quillmere.lock, so a second server or a writing tool refuses to
// start instead of working on the same files. Reading tools take no lock.
//
// The lock is the operating system's: it goes when the holder exits, even
// by a crash, so a stale lock file never blocks a restart. The file holds
// the holder's process id, for the refusal message, and is readable only by
// its owner.
#ifndef QUILLMERE_HOST_INSTALL_HOME_LOCK_H_
#define QUILLMERE_HOST_INSTALL_HOME_LOCK_H_

#include <filesystem>
#include <memory>
#include <string>

namespace quillmere::install {

inline constexpr const char* kLockFileName = "quillmere.lock";

class HomeLock {
 public:
  // Takes the lock of `home` without waiting. Null, with the reason in
  // `error`, when another process holds it or the file cannot be made.
  static std::unique_ptr<HomeLock> acquire(const std::filesystem::path& home,
                                           std::string& error);
  ~HomeLock();
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;

 private:
  explicit HomeLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace quillmere::install

#endif  // QUILLMERE_HOST_INSTALL_HOME_LOCK_H_
