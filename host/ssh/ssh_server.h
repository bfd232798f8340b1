// The SSH front: listens on one address, accepts callers and hands each
// to the ConnectionHub as an SshConnection (ssh_connection.h). The hub's
// limits are checked when the TCP connection comes, before any key
// exchange: a caller beyond them is closed at once (SSH has no way to show
// it a message before the session is up), and the log says why.
//
// The host key is loaded by the caller (ssh_keys.h) and handed over. The
// server must be destroyed before its io_context and before the hub.
#ifndef QUILLMERE_HOST_SSH_SSH_SERVER_H_
#define QUILLMERE_HOST_SSH_SSH_SERVER_H_

#include <libssh/server.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "host/fronts/connection_hub.h"
#include "host/fronts/front.h"
#include "host/fronts/tcp_listener.h"
#include "host/install/ssh_keys.h"
#include "host/ssh/ssh_connection.h"
#include "host/ssh/ssh_logon.h"

namespace quillmere::ssh {

struct SshOptions {
  // Port 0 picks a free port (see port()).
  std::string address = "127.0.0.1";
  uint16_t port = 2222;
  // From the TCP connection to the shell at most.
  std::chrono::seconds logon_timeout{60};
  // Failed passwords one connection may make before it is closed.
  int attempts = 3;
};

class SshServer final : public fronts::Front {
 public:
  // `hub` and `logon` must outlive the server.
  SshServer(boost::asio::io_context& io, SshOptions options,
            install::Key host_key, fronts::ConnectionHub& hub, SshLogon& logon);
  ~SshServer() override;
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  std::string_view name() const override { return "ssh"; }
  [[nodiscard]] boost::system::error_code start() override;
  uint16_t port() const override;
  void stop_accepting() override;

 private:
  void on_accept(boost::asio::ip::tcp::socket socket, std::string address);
  void admit(boost::asio::ip::tcp::socket socket, std::string address);

  const SshOptions options_;
  fronts::ConnectionHub& hub_;
  SshLogon& logon_;
  ssh_bind bind_;
  std::shared_ptr<LogonTurns> turns_;
  fronts::TcpListener listener_;
};

}  // namespace quillmere::ssh

#endif  // QUILLMERE_HOST_SSH_SSH_SERVER_H_
