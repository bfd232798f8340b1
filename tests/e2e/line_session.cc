// A caller driven by the test itself.
#include "tests/e2e/line_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quillmere::testing {
namespace {

// Plays a telnet caller over one TCP socket, with the waiting built on a single step: read_some
// polls until a deadline, receives one chunk and hands it to take, which strips the telnet
// commands and appends the rest to received_. wait_for searches received_ from read_to_ and moves
// that mark past the match, so answers are matched in the order they come and earlier text is not
// matched twice. answer and log_on chain a send with such a wait. After a failed connect fd_ is
// -1, and send_line and wait_for give up at once.
constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;

}  // namespace

LineSession::LineSession(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
      0) {
    ::close(fd_);
    fd_ = -1;
  }
}

LineSession::~LineSession() {
  if (fd_ >= 0) ::close(fd_);
}

void LineSession::send_line(std::string_view line) {
  if (fd_ < 0) return;
  std::string bytes(line);
  bytes += "\r\n";
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would otherwise
    // end the whole test program.
    ssize_t sent = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Telnet commands are dropped: the session answers no option, which the
// server takes as a client that refuses them all.
void LineSession::take(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char c = bytes[i];
    // The state is kept in a member, so a command cut in two by recv is still dropped whole. The
    // bytes 255 253 1 65 go through states 1, 2 and 0, and just the "A" reaches received_.
    switch (telnet_state_) {
      case 0:  // data
        if (c == kIac) {
          telnet_state_ = 1;
        } else {
          received_ += static_cast<char>(c);
        }
        break;
      case 1:  // after IAC
        if (c == kIac) {
          received_ += static_cast<char>(c);
          telnet_state_ = 0;
        } else if (c == kSb) {
          telnet_state_ = 3;
        } else if (c >= 251 && c <= 254) {
          telnet_state_ = 2;  // WILL, WONT, DO, DONT: one option byte
        } else {
          telnet_state_ = 0;
        }
        break;
      case 2:  // the option of WILL/WONT/DO/DONT
        telnet_state_ = 0;
        break;
      case 3:  // inside a subnegotiation
        if (c == kIac) telnet_state_ = 4;
        break;
      case 4:  // IAC inside a subnegotiation
        telnet_state_ = c == kSe ? 0 : 3;
        break;
    }
  }
}

bool LineSession::read_some(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0 || peer_closed_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(left.count()));
  // An interrupted poll counts as progress, so the caller loops again; a time-out or another error
  // gives false.
  if (ready <= 0) return ready < 0 && errno == EINTR;
  unsigned char chunk[4096];
  ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0) {
    peer_closed_ = true;
    return false;
  }
  take(chunk, static_cast<std::size_t>(got));
  return true;
}

bool LineSession::wait_for(std::string_view text,
                           std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::size_t at = received_.find(text, read_to_);
    if (at != std::string::npos) {
      read_to_ = at + text.size();
      return true;
    }
    // False from read_some alone does not end the wait: its remaining time is rounded down to
    // whole milliseconds, so it can give up slightly before the deadline passes.
    if (!read_some(deadline) && (peer_closed_ || fd_ < 0 ||
                                 std::chrono::steady_clock::now() >= deadline))
      return false;
  }
}

bool LineSession::closed_within(std::chrono::milliseconds span) {
  auto deadline = std::chrono::steady_clock::now() + span;
  while (!peer_closed_ && std::chrono::steady_clock::now() < deadline) {
    read_some(deadline);
  }
  return peer_closed_;
}

bool LineSession::answer(std::string_view send, std::string_view expect) {
  send_line(send);
  return wait_for(expect);
}

bool LineSession::log_on(std::string_view user_id, std::string_view password) {
  return wait_for("User-ID (or NEW): ") && answer(user_id, "Password: ") &&
         answer(password, "Select: ");
}

}  // namespace quillmere::testing
