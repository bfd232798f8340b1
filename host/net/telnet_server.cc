// The telnet server: see telnet_server.h. It only accepts; the hub keeps
// the connections, counts them and reaps them.
#include "host/net/telnet_server.h"

#include <utility>

namespace quillmere::net {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// The hub is built from options_, not from the parameter, which has already been moved from; this
// relies on options_ being declared before own_hub_. The cast passes on just the FrontOptions
// part, without address and port.
TelnetServer::TelnetServer(asio::io_context& io, ServerOptions options,
                           ServerHandlers handlers)
    : options_(std::move(options)),
      own_hub_(std::make_unique<fronts::ConnectionHub>(
          io, static_cast<const fronts::FrontOptions&>(options_),
          std::move(handlers))),
      hub_(*own_hub_),
      listener_(
          io,
          [this](tcp::socket socket, std::string address) {
            on_accept(std::move(socket), std::move(address));
          },
          [this](std::string_view text) { notice(text); }) {}

// own_hub_ stays null here, so code that serves both kinds of server must go through hub_.
TelnetServer::TelnetServer(asio::io_context& io, ServerOptions options,
                           fronts::ConnectionHub& hub)
    : options_(std::move(options)),
      hub_(hub),
      listener_(
          io,
          [this](tcp::socket socket, std::string address) {
            on_accept(std::move(socket), std::move(address));
          },
          [this](std::string_view text) { notice(text); }) {}

// The listener's callbacks capture this, so accepting stops before any member is destroyed.
TelnetServer::~TelnetServer() { stop_accepting(); }

error_code TelnetServer::start() {
  return listener_.start(options_.address, options_.port);
}

uint16_t TelnetServer::port() const { return listener_.port(); }

void TelnetServer::stop_accepting() { listener_.stop(); }

void TelnetServer::on_accept(tcp::socket socket, std::string address) {
  // A null refusal means the client may be admitted; otherwise it points to the text to send.
  if (const std::string* refusal = hub_.refusal(address)) {
    turn_away(std::move(socket), std::move(address), *refusal);
    return;
  }
  std::shared_ptr<TelnetConnection> connection =
      make_connection(std::move(socket), std::move(address), true);
  // The board hears of the caller once the terminal probe is over.
  connection->call_when_ready(
      [&hub = hub_, weak = std::weak_ptr<TelnetConnection>(connection)] {
        if (auto ready = weak.lock()) hub.open(ready);
      });
  hub_.admit(connection);
}

void TelnetServer::turn_away(tcp::socket socket, std::string address,
                             std::string_view message) {
  // The address is logged first because it is moved into the connection below.
  notice("turned away a connection from " + address);
  // Without room even for a short-lived connection, the socket is closed with no message.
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
  ConnectionSettings settings{fronts::connection_limits(shared)};
  // Zero turns the idle time-out off: TelnetConnection::start() arms the timer only for a positive
  // value.
  if (!negotiate) settings.idle_timeout = std::chrono::seconds{0};
  settings.negotiate = negotiate;
  // Turned-away clients use up an id too, so the ids of admitted connections can have gaps.
  return std::make_shared<TelnetConnection>(std::move(socket), hub_.next_id(),
                                            std::move(address),
                                            std::move(settings));
}

void TelnetServer::notice(std::string_view text) const {
  hub_.notice("telnet: " + std::string(text));
}

}  // namespace quillmere::net
