// The telnet server: listens on one address, accepts clients, enforces the
// connection limits and hands the host each connection's lines.
//
// The host supplies three handlers, all called on the io_context's thread,
// never inside one another for the same connection:
//   on_open(connection)        a client was admitted; the connection is open
//                              and the host may keep the shared pointer.
//   on_line(connection, line)  the user typed a line (printable characters
//                              only, at most the connection's line limit).
//   on_close(connection)       the connection has stopped delivering lines
//                              (the client hung up, or it is closing: by
//                              close(), the idle time-out or an error). Comes
//                              once per on_open, from a handler of its own,
//                              after which the host must let the connection
//                              go; its final output may still be flushing.
// A handler may call anything on any connection, including close() on the
// one it was called for: a connection is never destroyed while one of its
// own calls runs; closed connections are reaped by a posted handler. A
// handler that throws does not stop the server: the connection it was
// called for is sent failure_message and closed, and on_notice hears why.
//
// Limits: a client beyond max_connections, or beyond max_per_address from
// one address, is sent the matching message and closed without reaching
// the host. Both count every admitted connection until its socket is
// closed. A connection without input for idle_timeout is sent idle_message
// and closed.
//
// Lifetime: the server must be destroyed before its io_context. Destroying
// it closes every socket at once and calls no handler.
#ifndef QUILLMERE_HOST_NET_TELNET_SERVER_H_
#define QUILLMERE_HOST_NET_TELNET_SERVER_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/net/telnet_connection.h"

namespace quillmere::net {

struct ServerOptions {
  // Where to listen; port 0 picks a free port (see TelnetServer::port()).
  std::string address = "127.0.0.1";
  uint16_t port = 2323;
  // Admitted clients at most, and at most from one IP address.
  int max_connections = 256;
  int max_per_address = 8;
  // A client that sends nothing (no byte at all) for this long is closed;
  // zero turns the time-out off.
  std::chrono::seconds idle_timeout{900};
  // The line limit connections start with (each may be changed).
  std::size_t line_limit = kDefaultLineLimit;
  // Encoded output waiting for a client above this drops it.
  std::size_t output_limit = 4u << 20;
  // The longest a closing connection waits for its output to drain and the
  // client to close.
  std::chrono::milliseconds close_linger{5000};
  // Prepared texts ('\r' is a line end) sent before such a close.
  std::string full_message = "\rAll lines are busy. Please call again later.\r";
  std::string address_limit_message =
      "\rToo many connections from your address.\r";
  std::string idle_message = "\rNo input for too long: disconnecting.\r";
  std::string failure_message =
      "\rAn internal error ended your session. Please call again.\r";
};

struct ServerHandlers {
  std::function<void(const std::shared_ptr<TelnetConnection>&)> on_open;
  std::function<void(TelnetConnection&, std::string line)> on_line;
  std::function<void(TelnetConnection&)> on_close;
  // Optional: one line about an event the sysop may want in the log (a
  // refused client, a failed accept, a handler that threw).
  std::function<void(std::string_view notice)> on_notice;
};

class TelnetServer final : private ConnectionEvents {
 public:
  TelnetServer(boost::asio::io_context& io, ServerOptions options,
               ServerHandlers handlers);
  ~TelnetServer();
  TelnetServer(const TelnetServer&) = delete;
  TelnetServer& operator=(const TelnetServer&) = delete;

  // Binds and listens on the configured address and starts accepting. On
  // failure (an address that is not an IP address, a port in use, no
  // permission) returns the error and accepts nothing.
  [[nodiscard]] boost::system::error_code start();

  // The port listened on (the one chosen when the options asked for 0);
  // 0 when not listening.
  uint16_t port() const;

  // Stops accepting clients; open connections go on.
  void stop_accepting();

  // Closes every open connection with `message` as its last output.
  void close_all(std::string_view message);

  // Admitted connections whose sockets are not yet closed.
  std::size_t connection_count() const { return admitted_count_; }

 private:
  struct Entry {
    std::shared_ptr<TelnetConnection> connection;
    bool admitted = false;
    bool close_reported = false;
  };

  // ConnectionEvents
  void connection_line(TelnetConnection& connection, std::string line) override;
  void connection_ended(TelnetConnection& connection) override;
  void connection_closed(TelnetConnection& connection) override;

  void start_accept();
  void on_accept(const boost::system::error_code& error,
                 boost::asio::ip::tcp::socket socket);
  void retry_accept_later();
  void admit(boost::asio::ip::tcp::socket socket, std::string address);
  void turn_away(boost::asio::ip::tcp::socket socket, std::string address,
                 std::string_view message);
  std::shared_ptr<TelnetConnection> make_connection(
      boost::asio::ip::tcp::socket socket, std::string address, bool negotiate);
  void schedule_reap();
  void reap();
  void forget(uint64_t id);
  void report_close(uint64_t id);
  template <typename Call>
  void call_handler(TelnetConnection& connection, Call&& call);
  void notice(std::string_view text) const;

  boost::asio::io_context& io_;
  const ServerOptions options_;
  const ServerHandlers handlers_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_retry_timer_;
  std::unordered_map<uint64_t, Entry> connections_;
  std::unordered_map<std::string, int> per_address_;
  std::size_t admitted_count_ = 0;
  std::size_t turned_away_count_ = 0;
  uint64_t next_id_ = 1;
  // Connections to report or forget at the next reap, by id.
  std::vector<uint64_t> ended_;
  std::vector<uint64_t> closed_;
  bool reap_scheduled_ = false;
  // Shared with posted handlers, which do nothing once the server is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmere::net

#endif  // QUILLMERE_HOST_NET_TELNET_SERVER_H_
