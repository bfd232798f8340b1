// The board's telnet front: every telnet connection is a channel of the
// host. Output the host sends to a channel goes to its connection; each
// line typed goes to Host::deliver_line; a closed connection is the
// channel's hang-up (Host::hang_up, which runs the modules' hang-up
// routines). The input limit a module sets for a channel becomes the
// connection's line limit, so longer input is cut before it is buffered.
//
// The server puts the host's logon dialogue and top menu (LogonMenu) in
// place of the core's menu; the host owns it from then on. The server owns
// the PasswordWorker the dialogue hands its password work to, and takes it
// back from the dialogue when destroyed.
//
// The limits (channels, connections per address, idle time-out) come from
// the settings; a client turned away or timed out is told why before its
// connection closes. Everything but the password work runs on the serve
// loop's thread; the server must be destroyed before the io_context it
// runs on.
#ifndef QUILLMERE_HOST_SERVER_BOARD_SERVER_H_
#define QUILLMERE_HOST_SERVER_BOARD_SERVER_H_

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/accounts/logon_menu.h"
#include "host/accounts/password_worker.h"
#include "host/core/host.h"
#include "host/net/telnet_server.h"

namespace quillmere::server {

// The telnet server's options for the host's settings.
net::ServerOptions server_options(const core::Settings& settings);

class BoardServer final : public accounts::ConnectionControl {
 public:
  // `host` and `accounts` must outlive the server.
  BoardServer(core::Host& host, boost::asio::io_context& io,
              core::AccountStore& accounts, accounts::LogonOptions logon,
              net::ServerOptions options);
  ~BoardServer() override;
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;

  // Listens and accepts; the failure (address in use, say) otherwise.
  [[nodiscard]] boost::system::error_code start();
  uint16_t port() const { return telnet_->port(); }
  // The logon dialogue's password thread (tests hold its jobs through it).
  accounts::PasswordWorker& password_worker() { return *passwords_; }

  // For the shutdown: stops accepting, hangs every user up (their hang-up
  // routines run now) and closes each connection with `message` as its
  // last output.
  void close_everyone(std::string_view message);
  // Runs after each input line has been handled (the serve loop's round of
  // status events).
  void set_after_line(std::function<void()> after_line) {
    after_line_ = std::move(after_line);
  }
  // Connections whose sockets are not closed yet.
  std::size_t connection_count() const { return telnet_->connection_count(); }

  // accounts::ConnectionControl
  void set_echo(int channel, bool on) override;
  std::string address_of(int channel) const override;

 private:
  void on_open(const std::shared_ptr<net::TelnetConnection>& connection);
  void on_line(net::TelnetConnection& connection, std::string line);
  void on_close(net::TelnetConnection& connection);
  void hang_up(int channel);
  std::shared_ptr<net::TelnetConnection> connection_of(int channel) const;

  core::Host& host_;
  accounts::LogonMenu* menu_;  // owned by the host
  std::function<void()> after_line_;
  std::vector<std::weak_ptr<net::TelnetConnection>> by_channel_;
  std::unique_ptr<accounts::PasswordWorker> passwords_;
  std::unique_ptr<net::TelnetServer> telnet_;
};

}  // namespace quillmere::server

#endif  // QUILLMERE_HOST_SERVER_BOARD_SERVER_H_
