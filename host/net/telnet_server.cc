// The telnet server: see telnet_server.h.
//
// Every connection, admitted or turned away, stays in connections_ until
// its socket is closed. The connections report the end of their input and
// the closing of their socket from inside their own handlers; the server
// only notes the ids and reports them to the host (on_close) and forgets
// the connections in reap(), a handler of its own posted to the loop.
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

// At most this many turned-away clients are kept while their message goes
// out; beyond it a client's socket is closed without a word, so a flood of
// connections cannot pile up sockets.
constexpr std::size_t kMaxTurnedAway = 32;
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
    : io_(io),
      options_(std::move(options)),
      handlers_(std::move(handlers)),
      acceptor_(io),
      accept_retry_timer_(io) {}

TelnetServer::~TelnetServer() {
  stop_accepting();
  for (auto& [id, entry] : connections_) entry.connection->detach();
}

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

void TelnetServer::close_all(std::string_view message) {
  std::vector<std::shared_ptr<TelnetConnection>> open;
  for (auto& [id, entry] : connections_) {
    if (entry.admitted) open.push_back(entry.connection);
  }
  for (auto& connection : open) connection->close(message);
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
    auto same_address = per_address_.find(address);
    if (static_cast<long long>(admitted_count_) >= options_.max_connections) {
      turn_away(std::move(socket), std::move(address), options_.full_message);
    } else if (same_address != per_address_.end() &&
               same_address->second >= options_.max_per_address) {
      turn_away(std::move(socket), std::move(address),
                options_.address_limit_message);
    } else {
      admit(std::move(socket), std::move(address));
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

void TelnetServer::admit(tcp::socket socket, std::string address) {
  ++per_address_[address];
  ++admitted_count_;
  std::shared_ptr<TelnetConnection> connection =
      make_connection(std::move(socket), std::move(address), true);
  connections_[connection->id()].admitted = true;
  connection->start();
  call_handler(*connection, [&] {
    if (handlers_.on_open) handlers_.on_open(connection);
  });
}

void TelnetServer::turn_away(tcp::socket socket, std::string address,
                             std::string_view message) {
  notice("turned away a connection from " + address);
  if (turned_away_count_ >= kMaxTurnedAway) {
    error_code ignored;
    socket.close(ignored);
    return;
  }
  ++turned_away_count_;
  std::shared_ptr<TelnetConnection> connection =
      make_connection(std::move(socket), std::move(address), false);
  connection->start();
  connection->close(message);
}

std::shared_ptr<TelnetConnection> TelnetServer::make_connection(
    tcp::socket socket, std::string address, bool negotiate) {
  ConnectionSettings settings;
  settings.line_limit = options_.line_limit;
  settings.idle_timeout =
      negotiate ? options_.idle_timeout : std::chrono::seconds{0};
  settings.idle_message = options_.idle_message;
  settings.output_limit = options_.output_limit;
  settings.close_linger = options_.close_linger;
  settings.negotiate = negotiate;
  uint64_t id = next_id_++;
  ConnectionEvents* events = this;
  auto connection = std::make_shared<TelnetConnection>(
      std::move(socket), id, std::move(address), std::move(settings), events);
  connections_.emplace(id, Entry{connection});
  return connection;
}

// ---- Connection events and reaping -----------------------------------------

void TelnetServer::connection_line(TelnetConnection& connection,
                                   std::string line) {
  call_handler(connection, [&] {
    if (handlers_.on_line) handlers_.on_line(connection, std::move(line));
  });
}

void TelnetServer::connection_ended(TelnetConnection& connection) {
  ended_.push_back(connection.id());
  schedule_reap();
}

void TelnetServer::connection_closed(TelnetConnection& connection) {
  closed_.push_back(connection.id());
  schedule_reap();
}

void TelnetServer::schedule_reap() {
  if (reap_scheduled_) return;
  reap_scheduled_ = true;
  asio::post(io_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    reap();
  });
}

// Handlers run here may end or close more connections; those land in fresh
// lists and a reap of their own.
void TelnetServer::reap() {
  reap_scheduled_ = false;
  std::vector<uint64_t> ended;
  std::vector<uint64_t> closed;
  ended.swap(ended_);
  closed.swap(closed_);
  for (uint64_t id : ended) report_close(id);
  for (uint64_t id : closed) forget(id);
}

void TelnetServer::report_close(uint64_t id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Entry& entry = found->second;
  if (!entry.admitted || entry.close_reported) return;
  entry.close_reported = true;
  std::shared_ptr<TelnetConnection> connection = entry.connection;
  call_handler(*connection, [&] {
    if (handlers_.on_close) handlers_.on_close(*connection);
  });
}

void TelnetServer::forget(uint64_t id) {
  report_close(id);
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  if (found->second.admitted) {
    --admitted_count_;
    auto same_address =
        per_address_.find(found->second.connection->remote_address());
    if (same_address != per_address_.end() && --same_address->second <= 0) {
      per_address_.erase(same_address);
    }
  } else {
    --turned_away_count_;
  }
  connections_.erase(found);
}

// A handler that throws must not stop the loop for everybody: its
// connection is told and closed, the others go on.
template <typename Call>
void TelnetServer::call_handler(TelnetConnection& connection, Call&& call) {
  try {
    call();
  } catch (const std::exception& failure) {
    notice("connection " + std::to_string(connection.id()) +
           ": handler failed: " + failure.what());
    connection.close(options_.failure_message);
  } catch (...) {
    notice("connection " + std::to_string(connection.id()) +
           ": handler failed");
    connection.close(options_.failure_message);
  }
}

void TelnetServer::notice(std::string_view text) const {
  if (!handlers_.on_notice) return;
  try {
    handlers_.on_notice(text);
  } catch (...) {
    // A failing log must not take the server down.
  }
}

}  // namespace quillmere::net
