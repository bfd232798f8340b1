// The SSH listener: see ssh_server.h.
#include "host/ssh/ssh_server.h"

#include <utility>

namespace quillmere::ssh {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

SshServer::SshServer(asio::io_context& io, SshOptions options,
                     install::Key host_key, fronts::ConnectionHub& hub,
                     SshLogon& logon)
    : options_(std::move(options)),
      hub_(hub),
      logon_(logon),
      bind_(ssh_bind_new()),
      turns_(std::make_shared<LogonTurns>(io.get_executor())),
      listener_(
          io,
          [this](tcp::socket socket, std::string address) {
            on_accept(std::move(socket), std::move(address));
          },
          [this](std::string_view text) {
            hub_.notice("ssh: " + std::string(text));
          }) {
  // The bind only carries the host key and the algorithms to every
  // session; the loop's own acceptor listens. It takes the key.
  if (bind_ != nullptr && host_key != nullptr) {
    ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_IMPORT_KEY,
                         host_key.release());
  }
}

SshServer::~SshServer() {
  stop_accepting();
  // Sessions made from the bind do not refer to it once accepted; the hub
  // (destroyed later) still holds them.
  if (bind_ != nullptr) ssh_bind_free(bind_);
}

error_code SshServer::start() {
  if (bind_ == nullptr)
    return make_error_code(boost::system::errc::not_enough_memory);
  return listener_.start(options_.address, options_.port);
}

uint16_t SshServer::port() const { return listener_.port(); }

void SshServer::stop_accepting() { listener_.stop(); }

void SshServer::on_accept(tcp::socket socket, std::string address) {
  if (hub_.refusal(address) != nullptr) {
    hub_.notice("ssh: turned away a connection from " + address);
    error_code ignored;
    socket.close(ignored);
    return;
  }
  admit(std::move(socket), std::move(address));
}

void SshServer::admit(tcp::socket socket, std::string address) {
  const fronts::FrontOptions& shared = hub_.options();
  SshSettings settings{fronts::connection_limits(shared)};
  settings.logon_timeout = options_.logon_timeout;
  settings.attempts = options_.attempts;
  hub_.admit(std::make_shared<SshConnection>(
      std::move(socket), hub_.next_id(), std::move(address),
      std::move(settings), bind_, logon_, hub_, turns_));
}

}  // namespace quillmere::ssh
