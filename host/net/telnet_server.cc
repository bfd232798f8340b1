// The telnet server: see telnet_server.h. It only accepts; the hub keeps
// the connections, counts them and reaps them.
#include "host/net/telnet_server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <utility>

namespace quillmere::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// Wait after a failed accept (out of descriptors, say) before the next, so
// the loop does not spin on a pending connection it cannot take.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

// The client's address as text, IPv4 clients of an IPv6 socket in their
// IPv4 form so that one address counts as one.
std::string address_text(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6())
        .to_string();
  }
  return address.to_string();
}

}  // namespace

TelnetServer::TelnetServer(asio::io_context& io, ServerOptions options,
                           ServerHandlers handlers)
    : options_(std::move(options)),
      own_hub_(std::make_unique<fronts::ConnectionHub>(
          io, static_cast<const fronts::FrontOptions&>(options_),
          std::move(handlers))),
      hub_(*own_hub_),
      acceptor_(io),
      accept_retry_timer_(io) {}

TelnetServer::TelnetServer(asio::io_context& io, ServerOptions options,
                           fronts::ConnectionHub& hub)
    : options_(std::move(options)),
      hub_(hub),
      acceptor_(io),
      accept_retry_timer_(io) {}

TelnetServer::~TelnetServer() { stop_accepting(); }

error_code TelnetServer::start() {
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

uint16_t TelnetServer::port() const {
  error_code error;
  tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void TelnetServer::stop_accepting() {
  error_code ignored;
  acceptor_.close(ignored);
  accept_retry_timer_.cancel();
}

// ---- Accepting -------------------------------------------------------------

void TelnetServer::start_accept() {
  acceptor_.async_accept([this, alive = std::weak_ptr<bool>(alive_)](
                             const error_code& error, tcp::socket socket) {
    if (alive.expired()) return;
    on_accept(error, std::move(socket));
  });
}

void TelnetServer::on_accept(const error_code& error, tcp::socket socket) {
  if (error == asio::error::operation_aborted) return;
  if (error) {
    notice("accepting a connection failed: " + error.message());
    retry_accept_later();
    return;
  }
  error_code peer_error;
  tcp::endpoint peer = socket.remote_endpoint(peer_error);
  if (!peer_error) {  // else the client is already gone: the socket closes
    std::string address = address_text(peer.address());
    // Echo and prompts go out at once; dead peers are found in the end.
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    if (const std::string* refusal = hub_.refusal(address)) {
      turn_away(std::move(socket), std::move(address), *refusal);
    } else {
      std::shared_ptr<TelnetConnection> connection =
          make_connection(std::move(socket), std::move(address), true);
      hub_.admit(connection);
      hub_.open(connection);
    }
  }
  if (acceptor_.is_open()) start_accept();
}

void TelnetServer::retry_accept_later() {
  accept_retry_timer_.expires_after(kAcceptRetryDelay);
  accept_retry_timer_.async_wait(
      [this, alive = std::weak_ptr<bool>(alive_)](const error_code& error) {
        if (alive.expired() || error || !acceptor_.is_open()) return;
        start_accept();
      });
}

void TelnetServer::turn_away(tcp::socket socket, std::string address,
                             std::string_view message) {
  notice("turned away a connection from " + address);
  if (!hub_.room_to_turn_away()) {
    error_code ignored;
    socket.close(ignored);
    return;
  }
  hub_.turn_away(make_connection(std::move(socket), std::move(address), false),
                 message);
}

std::shared_ptr<TelnetConnection> TelnetServer::make_connection(
    tcp::socket socket, std::string address, bool negotiate) {
  const fronts::FrontOptions& shared = hub_.options();
  ConnectionSettings settings;
  settings.line_limit = shared.line_limit;
  settings.idle_timeout =
      negotiate ? shared.idle_timeout : std::chrono::seconds{0};
  settings.idle_message = shared.idle_message;
  settings.output_limit = shared.output_limit;
  settings.close_linger = shared.close_linger;
  settings.negotiate = negotiate;
  return std::make_shared<TelnetConnection>(std::move(socket), hub_.next_id(),
                                            std::move(address),
                                            std::move(settings));
}

void TelnetServer::notice(std::string_view text) const {
  hub_.notice("telnet: " + std::string(text));
}

}  // namespace quillmere::net
