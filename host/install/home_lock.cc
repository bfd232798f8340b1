// The lock of an installation folder.
#include "host/install/home_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quillmere::install {
namespace {

// The process id the holder wrote, or the empty text.
std::string holder_of(int fd) {
  char text[32] = {};
  ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return std::string();
  std::string pid(text, static_cast<std::size_t>(got));
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
    pid.pop_back();
  return pid;
}

void write_holder(int fd) {
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    (void)written;  // the pid is only for messages
  }
}

}  // namespace

std::unique_ptr<HomeLock> HomeLock::acquire(const std::filesystem::path& home,
                                            std::string& error) {
  std::filesystem::path path = home / kLockFileName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path.string() + ": cannot be opened: " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int failure = errno;
    std::string holder = holder_of(fd);
    ::close(fd);
    if (failure == EWOULDBLOCK) {
      error = home.string() +
              " is in use by a running Quillmere server or tool" +
              (holder.empty() ? std::string() : " (process " + holder + ")") +
              "; stop it first";
    } else {
      error = path.string() + ": cannot be locked: " + std::strerror(failure);
    }
    return nullptr;
  }
  write_holder(fd);
  return std::unique_ptr<HomeLock>(new HomeLock(fd));
}

HomeLock::~HomeLock() {
  // The file stays: removing it would race with a process about to lock it.
  ::close(fd_);
}

}  // namespace quillmere::install
