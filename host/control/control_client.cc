// The live tool's side of the control socket: plain blocking POSIX calls,
// each bounded by the caller's time-out.
#include "host/control/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace quillmere::control {

namespace {

// Waits until `fd` is ready for `events` or `deadline` passes.
bool wait_ready(int fd, short events,
                std::chrono::steady_clock::time_point deadline) {
  // The time left is worked out again on each pass, so a poll() interrupted by a signal resumes
  // with the remainder, not with the full time-out.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond truncates to 0 and counts as passed. The check also keeps a
    // negative value from poll(), which would take it as a wait without limit.
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    // poll() also returns a positive count for a hang-up or a socket error; the send() or recv()
    // that follows then reports it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Owns one file descriptor and closes it at the end of the scope, so every early return of
// call_control_socket() releases the socket. It cannot be copied, as two owners would close the
// same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool send_all(int fd, std::string_view bytes,
              std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline)) return false;
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends the
    // process by default, instead of returning an error.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // send() may take only part of the bytes; the rest goes out on the next pass under the same
    // deadline.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

std::optional<std::string> call_control_socket(
    const std::filesystem::path& path, std::string_view request,
    std::chrono::milliseconds timeout, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because one byte must remain for the closing zero,
  // which the zeroed address already holds.
  if (path.native().size() >= sizeof address.sun_path) {
    error = "the control socket's path is too long: " + path.string();
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                sizeof address) != 0) {
    error =
        "no server answers on " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // One deadline covers the sending and all reads, so an answer arriving in small pieces cannot
  // stretch the wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line(request);
  line += '\n';
  if (!send_all(socket.get(), line, deadline)) {
    error = "the server did not take the request";
    return std::nullopt;
  }
  std::string answer;
  std::array<char, 4096> chunk{};
  for (;;) {
    if (!wait_ready(socket.get(), POLLIN, deadline)) {
      error = "the server did not answer in time";
      return std::nullopt;
    }
    ssize_t got = ::recv(socket.get(), chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(chunk.data(), static_cast<std::size_t>(got));
    if (answer.find('\n') != std::string::npos) break;
  }
  std::size_t end = answer.find('\n');
  if (end == std::string::npos) {
    error = "the server closed the connection without an answer";
    return std::nullopt;
  }
  // Cuts the line end and whatever arrived after it: "ok\nmore" has its line end at 2 and becomes
  // "ok".
  answer.resize(end);
  return answer;
}

}  // namespace quillmere::control
