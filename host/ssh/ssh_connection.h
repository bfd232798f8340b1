// One caller of the SSH front: a libssh server session driven without
// blocking from the serve loop, and the board's side of it as a
// fronts::Connection.
//
// libssh owns the socket (it reads, writes and closes it); the loop watches
// a duplicate of its descriptor and lets libssh work whenever the socket is
// readable, or writable while libssh has output waiting. libssh never waits
// on its own: the session is non-blocking, so one slow or silent client
// holds nobody else.
//
// States:
//
//   kKeyExchange ──done──▶ kAuthenticating ──logged on──▶ kSession
//        │                        │                          │ shell
//        │                        │                          ▼
//        └──── error, time-out, too many failures ──────── kOpen
//                                                            │ close(),
//                                                            │ idle, EOF
//                                                            ▼
//   kClosed ◀──── flushed, deadline, error ──────────── kClosing
//
//   kKeyExchange    the key exchange runs.
//   kAuthenticating the caller logs on: "none" for the User-ID NEW, a
//                   public key the account holds, a password (or the same
//                   asked by keyboard-interactive), checked through SshLogon
//                   off the loop; after `attempts` failures it is closed.
//   kSession        logged on; one session channel may be opened, with a
//                   pty (its terminal type and size become the terminal
//                   facts), then a shell. exec, subsystems, port and agent
//                   forwarding, X11 and every further channel are refused.
//   kOpen           the shell runs the board: the hub is told (open), lines
//                   are delivered, output is written to the channel.
//   kClosing        the last output is flushed, the channel closed, and the
//                   session disconnected once libssh's output is out (or
//                   the linger deadline passes).
//   kClosed         the session is freed; nothing more happens.
//
// Until the shell runs, the connection's work waits for its turn on the
// loop (logon_turns.h), so a burst of handshakes does not hold the users
// already on. The logon deadline runs from the start until kOpen: a client that
// stalls in the key exchange or the logon is closed when it passes. Typed bytes
// go through a LineAssembler as for a character-mode telnet client: the server
// echoes (unless echo is off), backspace and DEL erase, CR or LF ends a
// line.
//
// libssh answers by itself every message that server callbacks do not
// take, so the connection sets none: it reads every request as a message
// (ssh_message_get) and answers each, a password's when its check is back.
//
// Everything runs on the io_context's thread. Lines, ends and closes reach
// the hub from the connection's own handlers, never from inside libssh.
#ifndef QUILLMERE_HOST_SSH_SSH_CONNECTION_H_
#define QUILLMERE_HOST_SSH_SSH_CONNECTION_H_

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "host/fronts/connection.h"
#include "host/fronts/connection_hub.h"
#include "host/fronts/line_assembler.h"
#include "host/ssh/logon_turns.h"
#include "host/ssh/ssh_logon.h"

namespace quillmere::ssh {

struct SshSettings : fronts::ConnectionLimits {
  // From the start to the shell at most.
  std::chrono::seconds logon_timeout{60};
  // Failed passwords a connection may make.
  int attempts = 3;
};

class SshConnection final : public fronts::Connection,
                            public std::enable_shared_from_this<SshConnection> {
 public:
  // `bind` (which holds the host key), `logon` and `hub` must outlive the
  // connection.
  SshConnection(boost::asio::ip::tcp::socket socket, uint64_t id,
                std::string remote_address, SshSettings settings, ssh_bind bind,
                SshLogon& logon, fronts::ConnectionHub& hub,
                std::shared_ptr<LogonTurns> turns);
  ~SshConnection() override;

  std::string_view front() const override { return "ssh"; }
  void start() override;
  void detach() override;

  void set_echo(bool on) override {
    echo_ = on;
    apply_wrap_width();
  }
  bool echo() const override { return echo_; }
  void set_line_limit(std::size_t limit) override {
    assembler_.set_limit(limit);
  }
  std::size_t line_limit() const override { return assembler_.limit(); }
  // Typed lines wrap only while they are echoed.
  void set_wrap_width(std::size_t width) override {
    wrap_width_ = width;
    apply_wrap_width();
  }
  // Key mode needs a pty: without one the client sends what its own line
  // editing made of the keys.
  bool set_key_mode(bool on) override;
  void close(std::string_view message = {}) override;
  bool is_open() const override { return state_ < State::kClosing; }
  fronts::TerminalFacts terminal() const override { return facts_; }
  fronts::FrontLogon logon() const override { return logon_; }

 private:
  enum class State {
    kKeyExchange,
    kAuthenticating,
    kSession,
    kOpen,
    kClosing,
    kClosed
  };

  void write_prepared(std::string_view prepared) override;
  void input_charset_changed(fronts::Charset charset) override {
    assembler_.set_charset(charset);
  }
  void apply_wrap_width() {
    assembler_.set_wrap_width(echo_ ? wrap_width_ : 0);
  }

  // Driving libssh.
  void watch();
  void on_ready(const boost::system::error_code& error, bool for_write);
  void pump();
  void handle_message(ssh_message message);
  bool take_auth(ssh_message message);
  bool accept_auth(ssh_message message, fronts::FrontLogon logon);
  bool take_public_key(ssh_message message, const std::string& user);
  bool take_channel_open(ssh_message message);
  bool take_channel_request(ssh_message message);
  bool take_locale(const std::string& name, const std::string& value);
  void deliver_pending_lines();
  void deliver_wrapped_line();
  void schedule_flush();
  void flush_channel();
  bool session_lost() const;

  // Logging on.
  void take_password(ssh_message message, std::string user,
                     std::string password);
  void finish_password(std::optional<std::string> user_id);
  void ask_interactive(ssh_message message, const std::string& user);
  void logged_on(fronts::FrontLogon logon);

  // libssh's channel callbacks (userdata is the connection).
  static int on_data(ssh_session, ssh_channel, void* data, uint32_t size,
                     int is_stderr, void* self);
  static void on_eof(ssh_session, ssh_channel, void* self);
  static void on_channel_close(ssh_session, ssh_channel, void* self);

  // Timers and closing.
  void arm_idle_timer(std::chrono::steady_clock::duration after);
  void on_idle_timer(const boost::system::error_code& error);
  void on_logon_deadline(const boost::system::error_code& error);
  void begin_close(std::string_view message);
  void finish_close_when_flushed();
  void shut_down();
  void tell_ended();

  boost::asio::ip::tcp::socket socket_;  // until start() hands it to libssh
  boost::asio::posix::stream_descriptor watch_;
  boost::asio::steady_timer logon_timer_;
  boost::asio::steady_timer idle_timer_;
  boost::asio::steady_timer close_timer_;
  const SshSettings settings_;
  ssh_bind bind_;
  SshLogon& logon_checker_;
  fronts::ConnectionHub& hub_;
  const std::shared_ptr<LogonTurns> turns_;

  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;
  ssh_channel_callbacks_struct channel_callbacks_{};

  State state_ = State::kKeyExchange;
  fronts::FrontLogon logon_;
  fronts::TerminalFacts facts_;
  fronts::LineAssembler assembler_;
  bool echo_ = true;
  std::size_t wrap_width_ = 0;
  bool has_pty_ = false;
  bool key_mode_ = false;
  bool read_waiting_ = false;
  bool write_waiting_ = false;
  bool pumping_ = false;
  bool flush_scheduled_ = false;
  bool ended_told_ = false;
  bool peer_finished_ = false;
  bool terminal_changed_ = false;
  bool shell_started_ = false;
  bool channel_closed_ = false;  // our close of the channel is sent
  bool peer_closed_channel_ = false;
  bool locale_from_lc_ = false;  // LC_ALL or LC_CTYPE came: LANG yields
  int failures_ = 0;
  int refusals_ = 0;
  // A password being checked: its message waits for the answer.
  ssh_message pending_auth_ = nullptr;
  // The User-ID a keyboard-interactive exchange asked the password for.
  std::string interactive_user_;
  std::string output_;         // terminal bytes not yet in the channel
  std::string pending_input_;  // typed bytes not yet taken
  std::chrono::steady_clock::time_point last_input_;
};

}  // namespace quillmere::ssh

#endif  // QUILLMERE_HOST_SSH_SSH_CONNECTION_H_
