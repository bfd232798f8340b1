// The web terminal's front: HTTP and WebSocket on one port, plain or TLS.
//
// "GET /" serves the terminal page (web_page.h) with the board's name, and
// the files it loads come from the same server; "/ws" upgrades to the
// WebSocket that carries the terminal (web_connection.h). A request whose
// Origin is neither the page's own nor one of allowed_origins is refused
// with 403, so another site's page cannot open the board in its
// visitor's browser. The caller's address (the one limited and logged) is
// the peer's, or what X-Forwarded-For names when the peer is the trusted
// proxy.
//
// A WebSocket once open is a connection of the hub like any front's: the
// hub's limits decide whether it is admitted (a caller beyond them is sent
// the hub's message and closed) and it is ready for the board at once.
// Requests that have not become a WebSocket are bounded too: each must
// arrive within kRequestTime, at most kLargestRequest bytes, and at most
// kMostPendingRequests connections wait as HTTP at once.
//
// With a certificate and key the port speaks TLS (HTTPS and WSS) only.
//
// Lifetime: destroyed before its io_context and before the hub.
#ifndef QUILLMERE_HOST_WEB_WEB_SERVER_H_
#define QUILLMERE_HOST_WEB_WEB_SERVER_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fronts/connection_hub.h"
#include "host/fronts/front.h"
#include "host/fronts/tcp_listener.h"
#include "host/web/web_page.h"

namespace quillmere::web {

struct WebOptions {
  // Port 0 picks a free port (see port()).
  std::string address = "127.0.0.1";
  uint16_t port = 8023;
  std::string system_name = "Quillmere";
  std::vector<std::string> allowed_origins;
  // An IP address whose X-Forwarded-For is believed; empty: none.
  std::string trusted_proxy;
  // PEM files; both set: TLS.
  std::filesystem::path tls_certificate;
  std::filesystem::path tls_key;
  // Where the page's files are (xterm.js and the rest).
  std::filesystem::path page_folder;
};

inline constexpr std::chrono::seconds kRequestTime{30};
inline constexpr std::size_t kLargestRequest = 16 * 1024;
inline constexpr std::size_t kMostPendingRequests = 256;

class WebServer final : public fronts::Front {
 public:
  // Hands its connections to `hub` (which must outlive it).
  WebServer(boost::asio::io_context& io, WebOptions options,
            fronts::ConnectionHub& hub);
  ~WebServer() override;
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  std::string_view name() const override { return "web"; }
  // Loads the page's files (a missing one is noted and answered with 404)
  // and the TLS certificate and key when set, then binds and listens; the
  // failure otherwise, with nothing accepted.
  [[nodiscard]] boost::system::error_code start() override;
  uint16_t port() const override;
  void stop_accepting() override;

  bool tls() const { return tls_.has_value(); }
  // HTTP connections not (yet) a WebSocket.
  std::size_t pending_requests() const { return *pending_; }

  // Used by the HTTP sessions (web_server.cc).
  struct Shared;

 private:
  void on_accept(boost::asio::ip::tcp::socket socket, std::string address);

  std::shared_ptr<Shared> shared_;
  std::optional<boost::asio::ssl::context> tls_;
  std::shared_ptr<std::size_t> pending_ = std::make_shared<std::size_t>(0);
  // The sessions keep shared_ alive longer than the server.
  fronts::TcpListener listener_;
};

}  // namespace quillmere::web

#endif  // QUILLMERE_HOST_WEB_WEB_SERVER_H_
