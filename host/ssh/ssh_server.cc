// The SSH listener: see ssh_server.h.
#include "host/ssh/ssh_server.h"

#include <boost/asio/ip/address.hpp>

namespace quillmere::ssh {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

std::string address_text(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6())
        .to_string();
  }
  return address.to_string();
}

}  // namespace

SshServer::SshServer(asio::io_context& io, SshOptions options,
                     install::Key host_key, fronts::ConnectionHub& hub,
                     SshLogon& logon)
    : options_(std::move(options)),
      hub_(hub),
      logon_(logon),
      bind_(ssh_bind_new()),
      acceptor_(io),
      accept_retry_timer_(io),
      turns_(std::make_shared<LogonTurns>(io.get_executor())) {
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
  error_code error;
  asio::ip::address address = asio::ip::make_address(options_.address, error);
  if (error) return error;
  tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) {
    acceptor_.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    error_code ignored;
    acceptor_.close(ignored);
    return error;
  }
  start_accept();
  return {};
}

uint16_t SshServer::port() const {
  error_code error;
  tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void SshServer::stop_accepting() {
  error_code ignored;
  acceptor_.close(ignored);
  accept_retry_timer_.cancel();
}

void SshServer::start_accept() {
  acceptor_.async_accept([this, alive = std::weak_ptr<bool>(alive_)](
                             const error_code& error, tcp::socket socket) {
    if (alive.expired()) return;
    on_accept(error, std::move(socket));
  });
}

void SshServer::on_accept(const error_code& error, tcp::socket socket) {
  if (error == asio::error::operation_aborted) return;
  if (error) {
    hub_.notice("ssh: accepting a connection failed: " + error.message());
    accept_retry_timer_.expires_after(kAcceptRetryDelay);
    accept_retry_timer_.async_wait(
        [this, alive = std::weak_ptr<bool>(alive_)](const error_code& e) {
          if (alive.expired() || e || !acceptor_.is_open()) return;
          start_accept();
        });
    return;
  }
  error_code peer_error;
  tcp::endpoint peer = socket.remote_endpoint(peer_error);
  if (!peer_error) {
    std::string address = address_text(peer.address());
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    if (hub_.refusal(address) != nullptr) {
      hub_.notice("ssh: turned away a connection from " + address);
      socket.close(ignored);
    } else {
      admit(std::move(socket), std::move(address));
    }
  }
  if (acceptor_.is_open()) start_accept();
}

void SshServer::admit(tcp::socket socket, std::string address) {
  const fronts::FrontOptions& shared = hub_.options();
  SshSettings settings;
  settings.line_limit = shared.line_limit;
  settings.idle_timeout = shared.idle_timeout;
  settings.idle_message = shared.idle_message;
  settings.output_limit = shared.output_limit;
  settings.close_linger = shared.close_linger;
  settings.logon_timeout = options_.logon_timeout;
  settings.attempts = options_.attempts;
  hub_.admit(std::make_shared<SshConnection>(
      std::move(socket), hub_.next_id(), std::move(address),
      std::move(settings), bind_, logon_, hub_, turns_));
}

}  // namespace quillmere::ssh
