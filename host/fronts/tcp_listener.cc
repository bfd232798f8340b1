// One front's listening socket: see tcp_listener.h.
#include "host/fronts/tcp_listener.h"

#include <chrono>
#include <utility>

namespace quillmere::fronts {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// The wait after a failed accept before the next.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

}  // namespace

std::string address_text(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6())
        .to_string();
  }
  return address.to_string();
}

TcpListener::TcpListener(asio::io_context& io, Accepted accepted, Notice notice)
    : accepted_(std::move(accepted)),
      notice_(std::move(notice)),
      acceptor_(io),
      retry_timer_(io) {}

TcpListener::~TcpListener() { stop(); }

// Each step runs only if the one before it succeeded, so `error` keeps the first failure. On
// success exactly one accept is outstanding, and each completed accept arranges the next.
error_code TcpListener::start(std::string_view address_string, uint16_t port) {
  error_code error;
  asio::ip::address address =
      asio::ip::make_address(std::string(address_string), error);
  if (error) return error;
  tcp::endpoint endpoint(address, port);
  acceptor_.open(endpoint.protocol(), error);
  // Must come before the bind to have effect: it lets a restarted host take the port while
  // connections of the previous run still linger in TIME_WAIT.
  if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) {
    acceptor_.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    // A separate code, so that closing does not overwrite the reason returned. The close makes
    // is_listening() false and port() 0 after a failure at any step.
    error_code ignored;
    acceptor_.close(ignored);
    return error;
  }
  accept_next();
  return {};
}

// Asks the socket rather than remembering start()'s argument, so a port of 0 given there shows up
// here as the one the system picked.
uint16_t TcpListener::port() const {
  error_code error;
  tcp::endpoint endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void TcpListener::stop() {
  error_code ignored;
  acceptor_.close(ignored);
  // After a failed accept no accept is pending, only this timer; closing the acceptor alone would
  // leave the wait running.
  retry_timer_.cancel();
}

void TcpListener::accept_next() {
  acceptor_.async_accept([this, alive = std::weak_ptr<bool>(alive_)](
                             const error_code& error, tcp::socket socket) {
    // Tested before `this` is touched: alive_ goes with the listener, so an expired pointer means
    // the members are gone too.
    if (alive.expired()) return;
    on_accept(error, std::move(socket));
  });
}

void TcpListener::on_accept(const error_code& error, tcp::socket socket) {
  // An accept can complete just before stop() and its handler run after it. The open check catches
  // that case, and the socket closes as it goes out of scope.
  if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (error) {
    notice_("accepting a connection failed: " + error.message());
    retry_later();
    return;
  }
  error_code peer_error;
  tcp::endpoint peer = socket.remote_endpoint(peer_error);
  if (!peer_error) {  // else the caller is already gone: the socket closes
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    accepted_(std::move(socket), address_text(peer.address()));
  }
  // The front's callback may have called stop(), so the acceptor is looked at again before the
  // loop goes on.
  if (acceptor_.is_open()) accept_next();
}

void TcpListener::retry_later() {
  retry_timer_.expires_after(kAcceptRetryDelay);
  retry_timer_.async_wait(
      [this, alive = std::weak_ptr<bool>(alive_)](const error_code& error) {
        // A cancelled wait arrives with `error` set. One that had already expired when stop() ran
        // arrives without, hence the check of the acceptor.
        if (alive.expired() || error || !acceptor_.is_open()) return;
        accept_next();
      });
}

}  // namespace quillmere::fronts
