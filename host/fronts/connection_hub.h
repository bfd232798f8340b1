// The connections of every front in one place: the limits that apply to
// them together, and the handlers the board's server is told through.
//
// A front (the telnet listener, the SSH listener) accepts a caller, asks
// refusal() whether it may come in, makes its connection and hands it to
// admit() or turn_away(). Every front's connections are counted together:
// one address with 5 telnet and 5 SSH connections holds 10 of its
// max_per_address. An admitted connection counts from admit() until its
// transport is closed.
//
// The host hears of a connection once it is ready for the board (open()):
// telnet at once, SSH once the caller has logged on and asked for a shell.
// The handlers, all called on the io_context's thread, never inside one
// another for the same connection:
//   on_open(connection)        ready for the board; the host may keep the
//                              shared pointer.
//   on_line(connection, line)  the user typed a line (printable characters
//                              only, at most the connection's line limit).
//   on_close(connection)       the connection has stopped delivering lines.
//                              Once per on_open, from a handler of its own;
//                              the host must let the connection go after it.
//   on_terminal(connection)    its terminal facts changed (optional).
//   on_keys(connection, bytes) data typed in key mode (optional; see
//                              connection.h).
//   on_notice(text)            one line for the sysop's log (optional).
// A handler may call anything on any connection, including close() on the
// one it was called for: connections are reaped by a posted handler, never
// inside one of their own calls. A handler that throws does not stop the
// loop: its connection is sent failure_message and closed, and on_notice
// hears why.
//
// Lifetime: the hub must be destroyed after the fronts that feed it and
// before its io_context. Destroying it closes every connection at once and
// calls no handler.
#ifndef QUILLMERE_HOST_FRONTS_CONNECTION_HUB_H_
#define QUILLMERE_HOST_FRONTS_CONNECTION_HUB_H_

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/fronts/connection.h"

namespace quillmere::fronts {

// What every front's connections share.
struct FrontOptions {
  // Admitted connections at most, and at most from one IP address, over
  // all fronts together.
  int max_connections = 256;
  int max_per_address = 8;
  // A caller that sends nothing for this long is closed; zero turns the
  // time-out off.
  std::chrono::seconds idle_timeout{900};
  // The line limit connections start with (each may be changed).
  std::size_t line_limit = kDefaultLineLimit;
  // Output waiting for a caller above this drops it: it is not reading.
  std::size_t output_limit = 4u << 20;
  // The longest a closing connection waits for its output to drain and the
  // caller to close.
  std::chrono::milliseconds close_linger{5000};
  // Prepared texts ('\r' is a line end) sent before such a close.
  std::string full_message = "\rAll lines are busy. Please call again later.\r";
  std::string address_limit_message =
      "\rToo many connections from your address.\r";
  std::string idle_message = "\rNo input for too long: disconnecting.\r";
  std::string failure_message =
      "\rAn internal error ended your session. Please call again.\r";
};

// What each front's connection takes from the hub's options.
struct ConnectionLimits {
  std::size_t line_limit = kDefaultLineLimit;
  // No key typed for this long closes the connection with `idle_message`
  // (prepared text); zero turns the time-out off.
  std::chrono::seconds idle_timeout{0};
  std::string idle_message;
  // Output waiting to be written above this drops the connection: the
  // caller is not reading.
  std::size_t output_limit = 4u << 20;
  // How long a closing connection may take for its last output and the
  // caller's close, before the transport is closed regardless.
  std::chrono::milliseconds close_linger{5000};
};

ConnectionLimits connection_limits(const FrontOptions& options);

struct HubHandlers {
  std::function<void(const std::shared_ptr<Connection>&)> on_open;
  std::function<void(Connection&, std::string line)> on_line;
  std::function<void(Connection&)> on_close;
  std::function<void(Connection&)> on_terminal;
  std::function<void(Connection&, std::string_view bytes)> on_keys;
  std::function<void(std::string_view notice)> on_notice;
};

class ConnectionHub final : private ConnectionEvents {
 public:
  ConnectionHub(boost::asio::io_context& io, FrontOptions options,
                HubHandlers handlers);
  ~ConnectionHub();
  ConnectionHub(const ConnectionHub&) = delete;
  ConnectionHub& operator=(const ConnectionHub&) = delete;

  const FrontOptions& options() const { return options_; }

  // A number for a new connection, unique within the hub.
  uint64_t next_id() { return next_id_++; }

  // Null when a caller from `address` may be admitted now; else the message
  // it is to be turned away with.
  const std::string* refusal(const std::string& address) const;
  // Whether one more turned-away caller may be kept while its message goes
  // out (a flood of callers must not pile up sockets); else the front just
  // closes its socket.
  bool room_to_turn_away() const;

  // Counts the connection against the limits, takes its events and starts
  // it. The host hears of it at open().
  void admit(const std::shared_ptr<Connection>& connection);
  // Tells the host of an admitted connection (on_open).
  void open(const std::shared_ptr<Connection>& connection);
  // Starts the connection and closes it with `message`; the host never
  // hears of it.
  void turn_away(const std::shared_ptr<Connection>& connection,
                 std::string_view message);

  // Closes every admitted connection with `message` as its last output.
  void close_all(std::string_view message);
  // Admitted connections whose transports are not closed yet.
  std::size_t connection_count() const { return admitted_count_; }
  // Admitted connections from `address`.
  int count_from(const std::string& address) const;

  // A line for the sysop's log (on_notice).
  void notice(std::string_view text) const;

 private:
  struct Entry {
    std::shared_ptr<Connection> connection;
    bool admitted = false;
    bool opened = false;
    bool close_reported = false;
  };

  // ConnectionEvents
  void connection_line(Connection& connection, std::string line) override;
  void connection_ended(Connection& connection) override;
  void connection_closed(Connection& connection) override;
  void connection_terminal_changed(Connection& connection) override;
  void connection_keys(Connection& connection, std::string_view bytes) override;

  Entry& enter(const std::shared_ptr<Connection>& connection);
  void schedule_reap();
  void reap();
  void forget(uint64_t id);
  void report_close(uint64_t id);
  template <typename Call>
  void call_handler(Connection& connection, Call&& call);

  boost::asio::io_context& io_;
  const FrontOptions options_;
  const HubHandlers handlers_;
  std::unordered_map<uint64_t, Entry> connections_;
  std::unordered_map<std::string, int> per_address_;
  std::size_t admitted_count_ = 0;
  std::size_t turned_away_count_ = 0;
  uint64_t next_id_ = 1;
  // Connections to report or forget at the next reap, by id.
  std::vector<uint64_t> ended_;
  std::vector<uint64_t> closed_;
  bool reap_scheduled_ = false;
  // Shared with posted handlers, which do nothing once the hub is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_CONNECTION_HUB_H_
