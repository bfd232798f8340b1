// One client connection of the telnet server: the socket, its read buffer,
// the output queue, the idle timer and the orderly close. The telnet front's
// side of fronts::Connection.
//
// Lifetime and threading. Connections are created by TelnetServer and
// shared: the ConnectionHub holds each until its socket is closed, every
// pending operation holds its own reference, and the host may keep the
// pointer it got from on_open. A connection must not outlive the io_context it
// runs on. Everything runs on the io_context's one thread; no call may come
// from another thread.
//
// States (the server is told of each change through ConnectionEvents):
//
//   kOpen ──close(), idle, peer EOF──▶ kFlushing ──queue empty──▶ kDraining
//     │                                   │                           │
//     └── socket error, output overflow ──┴── error, deadline ────────┴─▶
//     kClosed
//
//   kOpen      lines are delivered; output is sent; the idle timer runs.
//              Left by begin_close() or shut_down().
//   kFlushing  input is read and dropped; queued output is still written,
//              the close deadline runs. Left by finish_flush() when the
//              queue is empty, or shut_down().
//   kDraining  the sending side is shut down, so the client sees the end of
//              the output; input is read and dropped until the client closes
//              (or the deadline), so that unread input cannot make the
//              close a reset that destroys the last output. Left by
//              shut_down().
//   kClosed    the socket is closed; nothing more happens.
//
// Leaving kOpen reports connection_ended once; reaching kClosed reports
// connection_closed once (fronts::ConnectionEvents). Both come from inside
// this connection's own calls and handlers, so the receiver must only note
// them and act later (the hub reaps connections from a posted handler).
//
// The terminal facts are what the telnet options told (TelnetCodec): the
// type, the window's size as it changes, whether UTF-8 was agreed; and
// what the terminal probe found (TelnetSession). The connection is ready
// for the board (call_when_ready) once the probe is over, at most
// kProbeWait after the start; lines typed before are held (a few) and
// delivered after it.
#ifndef QUILLMERE_HOST_NET_TELNET_CONNECTION_H_
#define QUILLMERE_HOST_NET_TELNET_CONNECTION_H_

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/fronts/connection.h"
#include "host/fronts/connection_hub.h"
#include "host/net/telnet_session.h"

namespace quillmere::net {

// What a connection needs from the server that owns it. Telnet commands
// alone do not count as keys for the idle time-out.
struct ConnectionSettings : fronts::ConnectionLimits {
  // Offer character mode when the connection starts, and probe the
  // terminal (off for connections that are only told they cannot be
  // served).
  bool negotiate = true;
};

// How long the terminal probe waits for the client's answers.
inline constexpr std::chrono::seconds kProbeWait{1};

class TelnetConnection final
    : public fronts::Connection,
      public std::enable_shared_from_this<TelnetConnection>,
      private TelnetSession::Delegate {
 public:
  // Used by TelnetServer; the hub takes its events when it admits it.
  TelnetConnection(boost::asio::ip::tcp::socket socket, uint64_t id,
                   std::string remote_address, ConnectionSettings settings);
  ~TelnetConnection() override;

  std::string_view front() const override { return "telnet"; }

  // `ready` runs once, when the terminal probe is over (at once without
  // negotiation), while the connection is open. Set it before start().
  void call_when_ready(std::function<void()> ready) {
    ready_ = std::move(ready);
  }

  // Starts negotiation, the probe, reading and the idle timer.
  void start() override;
  // Closes the socket at once.
  void detach() override;

  // Hides typed characters (false, for a password) or shows them again.
  void set_echo(bool on) override;
  bool echo() const override { return session_.echo(); }

  // Whether the client agreed to character mode (the server echoes).
  bool character_mode() const { return session_.character_mode(); }

  // Key mode, in character mode only (TelnetSession::set_key_mode).
  bool set_key_mode(bool on) override { return session_.set_key_mode(on); }

  // The most characters a line keeps (clamped to 1..kMaxLineLimit).
  void set_line_limit(std::size_t limit) override {
    session_.set_line_limit(limit);
  }
  std::size_t line_limit() const override { return session_.line_limit(); }

  void set_wrap_width(std::size_t width) override {
    session_.set_wrap_width(width);
  }

  // No line is delivered after this call, even from input already
  // received.
  void close(std::string_view message = {}) override;

  bool is_open() const override { return state_ == State::kOpen; }

  fronts::TerminalFacts terminal() const override {
    return session_.terminal();
  }

  // Encoded bytes written to the socket or waiting to be.
  std::size_t queued_output() const { return queued_.size() + writing_.size(); }

 private:
  enum class State { kOpen, kFlushing, kDraining, kClosed };

  // Queues prepared text: '\r' is a line end (CR LF), '\f' clears the
  // screen, NUL bytes are skipped. Ignored once the connection is closing.
  // Output that would pass the output limit drops the connection.
  void write_prepared(std::string_view prepared) override;
  void input_charset_changed(fronts::Charset charset) override {
    session_.set_charset(charset);
  }
  void queue_prepared(std::string_view prepared);

  // TelnetSession::Delegate
  void session_output(std::string_view bytes) override;
  void session_line(std::string line) override;
  void session_keys(std::string_view bytes) override;
  void session_failed(std::string_view what) override;
  void session_terminal_changed() override { report_terminal_changed(); }
  void session_ready() override;

  void start_read();
  void on_read(const boost::system::error_code& error, std::size_t size);
  void schedule_write();
  void start_write();
  void on_write(const boost::system::error_code& error);
  static void release_buffer(std::string& buffer);
  void after_output_drained();
  void resume_reading_if_drained();
  void arm_idle_timer(std::chrono::steady_clock::duration after);
  void on_idle_timer(const boost::system::error_code& error);
  void begin_close(std::string_view message);
  void finish_flush();
  void shut_down();
  void tell_ended();
  void assert_invariants() const;

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer idle_timer_;
  boost::asio::steady_timer close_timer_;
  boost::asio::steady_timer probe_timer_;
  const ConnectionSettings settings_;
  TelnetSession session_;

  State state_ = State::kOpen;
  bool reading_ = false;        // a read is in flight
  bool read_paused_ = false;    // reading waits for the output to drain
  bool peer_finished_ = false;  // the client closed its sending side
  bool ended_told_ = false;
  bool writing_now_ = false;      // a write is in flight (of writing_)
  bool write_scheduled_ = false;  // start_write is posted
  std::string queued_;            // output behind the write in flight
  std::string writing_;           // output of the write in flight
  std::array<char, 2048> read_buffer_;
  std::chrono::steady_clock::time_point last_input_;
  std::function<void()> ready_;
  bool ready_told_ = false;
  std::vector<std::string> early_lines_;  // typed before ready
};

}  // namespace quillmere::net

#endif  // QUILLMERE_HOST_NET_TELNET_CONNECTION_H_
