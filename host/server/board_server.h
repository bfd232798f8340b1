// The board on its fronts: every connection, whatever its front, is a
// channel of the host. The server knows connections only as
// fronts::Connection and keeps every front's connections in one
// ConnectionHub, so the channel limit, the per-address limit, the idle
// time-out and the logon dialogue apply to all of them together.
//
// Output the host sends to a channel goes to its connection; each line
// typed goes to Host::deliver_line; a closed connection is the channel's
// hang-up (Host::hang_up, which runs the modules' hang-up routines). The
// input limit a module sets for a channel becomes the connection's line
// limit, so longer input is cut before it is buffered.
//
// The server puts the host's logon dialogue and top menu (HostDialogue) in
// place of the core's menu; the host owns it from then on. The dialogue
// answers logons through the LogonGuard it is given, which other fronts
// may share; a client from an address the guard has banned is refused
// before it takes a channel.
//
// A caller a front logged on itself (fronts::FrontLogon) skips the User-ID
// prompt: the server checks passwords and public keys for such fronts
// (ssh::SshLogon) through the same dialogue, throttle and accounts.
//
// The telnet front is always there; other fronts are added (add_front)
// before start(). The limits (channels, connections per address, idle
// time-out, the time allowed before logon) come from the settings; a
// client turned away or timed out is told why before its connection
// closes, and a kick is logged in the security log. Everything runs on the
// serve loop's thread; the server must be destroyed before the io_context
// it runs on.
#ifndef QUILLMERE_HOST_SERVER_BOARD_SERVER_H_
#define QUILLMERE_HOST_SERVER_BOARD_SERVER_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/accounts/host_dialogue.h"
#include "host/accounts/logon_guard.h"
#include "host/core/host.h"
#include "host/fronts/connection_hub.h"
#include "host/fronts/front.h"
#include "host/net/telnet_server.h"
#include "host/server/session_ledger.h"
#include "host/ssh/ssh_logon.h"

namespace quillmere::server {

// The telnet listener's options and every front's shared options for the
// host's settings.
net::ServerOptions server_options(const core::Settings& settings);

class BoardServer final : public accounts::ConnectionControl,
                          public ssh::SshLogon {
 public:
  // `host`, `accounts` and `guard` must outlive the server.
  BoardServer(core::Host& host, boost::asio::io_context& io,
              core::AccountStore& accounts, accounts::LogonGuard& guard,
              accounts::LogonOptions logon, net::ServerOptions options);
  ~BoardServer() override;
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;

  // The hub a front added with add_front() hands its connections to.
  fronts::ConnectionHub& hub() { return *hub_; }
  // Adds a front (made on hub()); before start().
  void add_front(std::unique_ptr<fronts::Front> front);

  // Every front listens and accepts; else the first failure (address in
  // use, say), with `failed_front` naming the front, and none accepts.
  [[nodiscard]] boost::system::error_code start(
      std::string* failed_front = nullptr);
  // The telnet port.
  uint16_t port() const { return telnet_->port(); }
  // The port of the front named `name`; 0 when there is none.
  uint16_t port_of(std::string_view name) const;

  // For the shutdown: stops accepting, hangs every user up (their hang-up
  // routines run now) and closes each connection with `message` as its
  // last output.
  void close_everyone(std::string_view message);
  // Runs after each input line (or key-mode input) has been handled (the
  // serve loop's round of status events).
  void set_after_line(std::function<void()> after_line) {
    after_line_ = std::move(after_line);
  }
  // Connections (of every front) whose transports are not closed yet.
  std::size_t connection_count() const { return hub_->connection_count(); }

  // What the server knows of each connection (the live tool's who list).
  const SessionLedger& ledger() const { return ledger_; }

  // accounts::ConnectionControl
  void set_echo(int channel, bool on) override;
  std::string address_of(int channel) const override;
  std::string front_of(int channel) const override;
  bool log_off(int channel, std::string_view message,
               std::string_view reason) override;
  void send_note(int channel, std::string_view note) override;
  // The pager (fronts/pager.h) goes in with the first settings applied.
  void apply_terminal_settings(int channel,
                               const core::TerminalSettings& settings) override;
  bool understands_ansi(int channel) const override;

  // ssh::SshLogon
  void check_password(const std::string& user_id, std::string password,
                      const std::string& address, Checked done) override;
  std::optional<std::string> key_owner(const std::string& user_id,
                                       std::string_view key) override;

 private:
  void on_open(const std::shared_ptr<fronts::Connection>& connection);
  void on_line(fronts::Connection& connection, std::string line);
  // Copies the connection's window and terminal type to its channel (for
  // the editor).
  void note_terminal(fronts::Connection& connection);
  void on_close(fronts::Connection& connection);
  void hang_up(int channel);
  void stop_accepting();
  void flush_log_later();
  void start_logon_timer(int channel);
  void on_logon_timer(int channel, uint64_t connection_id);
  void release_held_notes(int channel);
  std::shared_ptr<fronts::Connection> connection_of(int channel) const;
  // The character set for the connection's terminal and the account's
  // choice, if the caller made one.
  fronts::Charset charset_for(const fronts::Connection& connection) const;

  core::Host& host_;
  boost::asio::io_context& io_;
  accounts::LogonGuard& guard_;
  core::AccountStore& accounts_;
  accounts::HostDialogue* menu_;  // owned by the host
  const std::chrono::milliseconds logon_timeout_;
  std::function<void()> after_line_;
  std::vector<std::weak_ptr<fronts::Connection>> by_channel_;
  // The logged-on account's choice of character set, by channel (none:
  // the terminal's facts choose).
  std::vector<std::optional<fronts::Charset>> charset_choices_;
  // The time allowed before logon, by channel.
  std::vector<std::unique_ptr<boost::asio::steady_timer>> logon_timers_;
  // Writes the security log's summaries of minutes that are over.
  boost::asio::steady_timer log_flush_timer_;
  SessionLedger ledger_;
  // The hub outlives the fronts that feed it.
  std::unique_ptr<fronts::ConnectionHub> hub_;
  net::TelnetServer* telnet_;  // one of fronts_
  std::vector<std::unique_ptr<fronts::Front>> fronts_;
};

}  // namespace quillmere::server

#endif  // QUILLMERE_HOST_SERVER_BOARD_SERVER_H_
