// The telnet server: listens on one address, accepts clients and hands each
// to a ConnectionHub (connection_hub.h), which enforces the limits over
// every front and tells the host of each connection's lines.
//
// A telnet connection is ready for the board as soon as it is admitted: the
// hub's on_open comes at once. A client beyond the hub's limits is sent the
// matching message and closed without reaching the host. A connection
// without a key typed for idle_timeout (telnet commands alone do not
// count) is sent idle_message and closed.
//
// The server either shares a hub with other fronts (the board's server) or
// makes one of its own from its options and handlers (a telnet-only
// server: the echo benchmark, the telnet tests).
//
// Lifetime: the server must be destroyed before its io_context (and before
// a shared hub). Destroying it stops accepting; a hub of its own closes
// every socket at once and calls no handler.
#ifndef QUILLMERE_HOST_NET_TELNET_SERVER_H_
#define QUILLMERE_HOST_NET_TELNET_SERVER_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/fronts/connection_hub.h"
#include "host/fronts/front.h"
#include "host/fronts/tcp_listener.h"
#include "host/net/telnet_connection.h"

namespace quillmere::net {

// Where to listen, and for a server with a hub of its own the options of
// its connections (a shared hub's options hold for its connections).
struct ServerOptions : fronts::FrontOptions {
  // Port 0 picks a free port (see TelnetServer::port()).
  std::string address = "127.0.0.1";
  uint16_t port = 2323;
};

using ServerHandlers = fronts::HubHandlers;

class TelnetServer final : public fronts::Front {
 public:
  // A server with a hub of its own.
  TelnetServer(boost::asio::io_context& io, ServerOptions options,
               ServerHandlers handlers);
  // A server that hands its connections to `hub` (which must outlive it).
  TelnetServer(boost::asio::io_context& io, ServerOptions options,
               fronts::ConnectionHub& hub);
  ~TelnetServer() override;

  std::string_view name() const override { return "telnet"; }
  TelnetServer(const TelnetServer&) = delete;
  TelnetServer& operator=(const TelnetServer&) = delete;

  // Binds and listens on the configured address and starts accepting. On
  // failure (an address that is not an IP address, a port in use, no
  // permission) returns the error and accepts nothing.
  [[nodiscard]] boost::system::error_code start() override;

  // The port listened on (the one chosen when the options asked for 0);
  // 0 when not listening.
  uint16_t port() const override;

  // Stops accepting clients; open connections go on.
  void stop_accepting() override;

  // Closes every open connection of the hub with `message` as its last
  // output.
  void close_all(std::string_view message) { hub_.close_all(message); }

  // The hub's admitted connections whose sockets are not yet closed.
  std::size_t connection_count() const { return hub_.connection_count(); }

 private:
  void on_accept(boost::asio::ip::tcp::socket socket, std::string address);
  void turn_away(boost::asio::ip::tcp::socket socket, std::string address,
                 std::string_view message);
  std::shared_ptr<TelnetConnection> make_connection(
      boost::asio::ip::tcp::socket socket, std::string address, bool negotiate);
  void notice(std::string_view text) const;

  const ServerOptions options_;
  // Declared before the acceptor: a hub of the server's own outlives it.
  std::unique_ptr<fronts::ConnectionHub> own_hub_;
  fronts::ConnectionHub& hub_;
  fronts::TcpListener listener_;
};

}  // namespace quillmere::net

#endif  // QUILLMERE_HOST_NET_TELNET_SERVER_H_
