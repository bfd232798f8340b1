// The control socket's listener: a Unix domain socket in the installation
// folder on which the running server takes requests from the sysop's tool
// (whose side is host/control/control_client.h).
//
// One request per connection: the client writes one line (the request,
// ending in '\n'), the server answers with one line and closes. The
// listener knows nothing of what a request means; its handler turns the
// request line into the answer line, on the io_context's thread, between
// the users' lines.
//
// What the listener guarantees, whatever a client does:
//   - only a peer running as the server's own user or as root is served
//     (the kernel's SO_PEERCRED); any other is answered `refused_answer`
//     and closed, and on_notice hears of it;
//   - a request longer than max_request is answered `too_large_answer`
//     without being buffered past the bound;
//   - a client that has not sent its whole request within `timeout`, or
//     does not read the answer within it, is closed;
//   - at most max_clients connections are served at once; more are closed
//     at once.
// The socket file is made with mode 0600; one left behind by a killed
// server is replaced by start().
//
// Lifetime: the listener must be destroyed before its io_context;
// destroying it closes every connection and removes the socket file.
#ifndef QUILLMERE_HOST_NET_CONTROL_SOCKET_H_
#define QUILLMERE_HOST_NET_CONTROL_SOCKET_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere::net {

struct ControlOptions {
  std::filesystem::path path;
  std::size_t max_request = 64 * 1024;
  std::chrono::milliseconds timeout{10'000};
  int max_clients = 8;
  // Answers the listener gives by itself (one line each, no '\n').
  std::string refused_answer;
  std::string too_large_answer;
};

class ControlListener {
 public:
  // The answer line for a request line (neither holds '\n').
  using Handler = std::function<std::string(std::string_view request)>;
  using Notice = std::function<void(std::string_view notice)>;

  ControlListener(boost::asio::io_context& io, ControlOptions options,
                  Handler handler, Notice on_notice);
  ~ControlListener();
  ControlListener(const ControlListener&) = delete;
  ControlListener& operator=(const ControlListener&) = delete;

  // Removes a stale socket file, binds (mode 0600) and accepts; the
  // failure otherwise (a path too long for a socket address, say).
  [[nodiscard]] boost::system::error_code start();
  // Stops accepting and removes the socket file; clients being served are
  // closed.
  void stop();

 private:
  class Client;
  // What the listener shares with its clients.
  struct Shared {
    ControlOptions options;
    Handler handler;
    int live_clients = 0;
    bool stopped = false;
  };
  void accept_next();

  Notice on_notice_;
  boost::asio::local::stream_protocol::acceptor acceptor_;
  std::shared_ptr<Shared> shared_;
  bool started_ = false;
};

}  // namespace quillmere::net

#endif  // QUILLMERE_HOST_NET_CONTROL_SOCKET_H_
