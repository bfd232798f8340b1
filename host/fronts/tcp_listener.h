// One front's listening socket: binds and listens on an address, accepts
// callers one after another and hands each socket, with the caller's
// address as text, to the front. Every front (telnet, SSH, the web
// terminal) listens the same way, so the way lives here once.
//
// Accepted sockets get TCP_NODELAY (echo and prompts go out at once) and
// keep-alive (dead peers are found in the end). A failed accept (out of
// descriptors, say) is reported to the hub's notice and retried after a
// short wait, so the loop does not spin on a connection it cannot take.
//
// Lifetime: destroying the listener stops accepting; handlers still queued
// on the io_context then do nothing.
#ifndef QUILLMERE_HOST_FRONTS_TCP_LISTENER_H_
#define QUILLMERE_HOST_FRONTS_TCP_LISTENER_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere::fronts {

// The caller's address as text, IPv4 callers of an IPv6 socket in their
// IPv4 form, so that one address counts as one.
std::string address_text(const boost::asio::ip::address& address);

class TcpListener {
 public:
  // A caller accepted: its socket and its address as text.
  using Accepted =
      std::function<void(boost::asio::ip::tcp::socket, std::string address)>;
  // A line for the log ("accepting a connection failed: ...").
  using Notice = std::function<void(std::string_view)>;

  TcpListener(boost::asio::io_context& io, Accepted accepted, Notice notice);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds and listens on `address` ("127.0.0.1", "::") and `port` (0 picks
  // a free one) and starts accepting. On failure (not an IP address, the
  // port in use, no permission) returns the error and accepts nothing.
  [[nodiscard]] boost::system::error_code start(std::string_view address,
                                                uint16_t port);

  // The port listened on; 0 when not listening.
  uint16_t port() const;
  bool is_listening() const { return acceptor_.is_open(); }

  // Stops accepting; sockets already handed on are not touched.
  void stop();

 private:
  void accept_next();
  void on_accept(const boost::system::error_code& error,
                 boost::asio::ip::tcp::socket socket);
  void retry_later();

  Accepted accepted_;
  Notice notice_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  // Shared with queued handlers, which do nothing once the listener is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_TCP_LISTENER_H_
