// The web terminal's front: see web_server.h. The server accepts; an HTTP
// session per TCP connection answers requests until one upgrades to a
// WebSocket, which becomes a WebConnection of the hub.
#include "host/web/web_server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <type_traits>
#include <utility>

#include "host/web/web_connection.h"
#include "host/web/web_request.h"

namespace quillmere::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

// Takes a browser from its TCP connection to a terminal on the hub. start() prepares the page,
// files and TLS before it opens the listener, and on_accept() then gives each socket to an
// HttpSession, which loops through read_request(), handle() and respond() until an error, a close
// or an upgrade. The state here is held by shared pointer by the server, the sessions and the
// handshakes in progress, so it outlives the server. Code that runs later must therefore test hub
// for null before using it.
struct WebServer::Shared {
  WebOptions options;
  std::string page;
  std::map<std::string, PageFile> files;
  // Null once the server is gone: sessions still answering then hand
  // nothing on.
  fronts::ConnectionHub* hub = nullptr;

  void notice(const std::string& text) const {
    if (hub != nullptr) hub->notice("web: " + text);
  }
};

namespace {

using Shared = WebServer::Shared;

// Beast's own string_view and the standard one.
std::string_view std_view(beast::string_view text) {
  // No bytes are copied, so the result is valid only while the request or text behind it lives.
  return {text.data(), text.size()};
}
beast::string_view beast_view(std::string_view text) {
  return {text.data(), text.size()};
}

// The page's own files, then the page's script and style; connections go
// to the same server only.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'";

// An open WebSocket joins the hub, or is turned away by its limits.
template <class Stream>
void upgrade(const std::shared_ptr<Shared>& shared, Stream stream,
             Request request, std::string address) {
  // Needs a hub that is still there; handle() checks this just before calling.
  fronts::ConnectionHub& hub = *shared->hub;
  auto connection = std::make_shared<WebConnection<Stream>>(
      std::move(stream), hub.next_id(), std::move(address),
      fronts::connection_limits(hub.options()));
  // The handler's copy of the pointer keeps the connection alive until the handshake ends. The hub
  // is read again then, because the server may have gone in the meantime.
  connection->accept(std::move(request), [shared, connection](bool opened) {
    fronts::ConnectionHub* hub_now = shared->hub;
    if (!opened || hub_now == nullptr) return;
    const std::string& caller = connection->remote_address();
    // The limits are asked only once the WebSocket is open, so turn_away() has a channel for the
    // refusal text. Without room even for that, the connection is let go with no message.
    if (const std::string* refusal = hub_now->refusal(caller)) {
      shared->notice("turned away a connection from " + caller);
      if (hub_now->room_to_turn_away()) {
        hub_now->turn_away(connection, *refusal);
      }
      return;
    }
    hub_now->admit(connection);
    hub_now->open(connection);
  });
}

// One TCP connection while it speaks HTTP.
template <class Stream>
class HttpSession final
    : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  HttpSession(Stream stream, std::shared_ptr<Shared> shared, std::string peer,
              std::shared_ptr<std::size_t> pending)
      : stream_(std::move(stream)),
        shared_(std::move(shared)),
        peer_(std::move(peer)),
        pending_(std::move(pending)) {
    ++*pending_;
  }
  // The count falls when the last handler lets go of the session. An upgraded terminal is no
  // longer counted, as its stream has moved to the WebConnection and the session ends.
  ~HttpSession() { --*pending_; }

  // The session must already be owned by a shared pointer, since the handlers take their
  // references from it; the constructor could not start this work.
  void run() {
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    if constexpr (kTls) {
      stream_.async_handshake(
          asio::ssl::stream_base::server,
          [self = this->shared_from_this()](const error_code& error) {
            if (error) return self->close();
            self->read_request();
          });
    } else {
      read_request();
    }
  }

 private:
  void read_request() {
    // A parser reads one message only, so each request gets a new one. buffer_ is kept, as it may
    // already hold the start of the next request.
    parser_.emplace();
    // Headers and body are limited separately, each to kLargestRequest.
    parser_->header_limit(kLargestRequest);
    parser_->body_limit(kLargestRequest);
    // Restarts the deadline for each request. It also bounds the wait for the next request on a
    // kept connection, and the response is written within what remains of it.
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](const error_code& error,
                                                       std::size_t) {
                       // A timeout, a browser that has left and a request over the limits all end
                       // here, without an HTTP answer.
                       if (error) return self->close();
                       self->handle(self->parser_->release());
                     });
  }

  void handle(Request request) {
    const WebOptions& options = shared_->options;
    std::string_view origin = std_view(request[http::field::origin]);
    // Checked before anything else, so it covers the page and its files as well as the WebSocket.
    if (!origin_allowed(origin, std_view(request[http::field::host]), kTls,
                        options.allowed_origins)) {
      shared_->notice("refused a request from " + peer_ + " with origin " +
                      std::string(origin));
      return respond(request, http::status::forbidden, "text/plain",
                     "This page may not open the board.\n");
    }
    std::string_view target = std_view(request.target());
    // "/ws?x=1" becomes "/ws"; with no '?', find() gives npos and the whole target stays.
    target = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(request)) {
      if (target != "/ws") {
        return respond(request, http::status::not_found, "text/plain",
                       "Not found.\n");
      }
      if (shared_->hub == nullptr) return close();
      std::string caller = caller_address(
          peer_, std_view(request["X-Forwarded-For"]), options.trusted_proxy);
      // From here on the forwarded address stands for the caller, and the hub's limits are asked
      // about it, not about the proxy.
      if (caller != peer_) {
        shared_->notice("the proxy " + peer_ + " calls for " + caller);
      }
      // stream_ is moved from here on, so the session must not read, write or close it afterwards.
      // Returning without a new operation lets the session end.
      upgrade(shared_, std::move(stream_), std::move(request),
              std::move(caller));
      return;
    }
    // HEAD takes the same path as GET, and respond() leaves out the body.
    if (request.method() != http::verb::get &&
        request.method() != http::verb::head) {
      return respond(request, http::status::method_not_allowed, "text/plain",
                     "Only GET is served here.\n");
    }
    if (target == "/") {
      return respond(request, http::status::ok, "text/html; charset=utf-8",
                     shared_->page);
    }
    auto file = shared_->files.find(std::string(target.substr(1)));
    if (target.size() > 1 && file != shared_->files.end() &&
        !file->second.body.empty()) {
      return respond(request, http::status::ok, file->second.content_type,
                     file->second.body);
    }
    respond(request, http::status::not_found, "text/plain", "Not found.\n");
  }

  void respond(const Request& request, http::status status,
               std::string_view content_type, const std::string& body) {
    // async_write() keeps a reference to the response, not a copy, so the handler holds it until
    // the write is done.
    auto response = std::make_shared<http::response<http::string_body>>(
        status, request.version());
    response->set(http::field::server, "Quillmere");
    response->set(http::field::content_type, beast_view(content_type));
    response->set(http::field::cache_control, "no-cache");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Content-Security-Policy",
                  beast_view(kContentSecurityPolicy));
    response->set("Referrer-Policy", "no-referrer");
    response->keep_alive(request.keep_alive());
    response->body() = body;
    // Sets Content-Length from the body, so it must come before the body is cleared: HEAD for a
    // 500-byte file still announces 500.
    response->prepare_payload();
    if (request.method() == http::verb::head) response->body().clear();
    http::async_write(stream_, *response,
                      [self = this->shared_from_this(), response](
                          const error_code& error, std::size_t) {
                        // The next request is read only after this write completes, so answers
                        // keep the order of the requests.
                        if (error || !response->keep_alive())
                          return self->close();
                        self->read_request();
                      });
  }

  void close() {
    // Shutting down fails if the browser has already gone; the socket must be closed all the same.
    error_code ignored;
    auto& socket = beast::get_lowest_layer(stream_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  Stream stream_;
  std::shared_ptr<Shared> shared_;
  const std::string peer_;
  // Shared with the server, because a session may still count itself down after the server is
  // destroyed.
  std::shared_ptr<std::size_t> pending_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

WebServer::WebServer(asio::io_context& io, WebOptions options,
                     fronts::ConnectionHub& hub)
    : shared_(std::make_shared<Shared>()),
      listener_(
          io,
          [this](tcp::socket socket, std::string address) {
            on_accept(std::move(socket), std::move(address));
          },
          [this](std::string_view text) {
            shared_->notice(std::string(text));
          }) {
  // Setting these after the listener is built is early enough, since it accepts nothing before
  // start(). The hub is kept by pointer and must live as long as the server.
  shared_->options = std::move(options);
  shared_->hub = &hub;
}

WebServer::~WebServer() {
  // Stopping comes first, because the listener's callbacks use this object. Clearing the hub then
  // makes remaining sessions refuse upgrades and drop their notices.
  stop_accepting();
  shared_->hub = nullptr;
}

error_code WebServer::start() {
  const WebOptions& options = shared_->options;
  // Built once, so a change to the files on disk shows only after another start().
  shared_->page = terminal_page(options.system_name);
  std::string missing;
  shared_->files = load_page_files(options.page_folder, missing);
  // Missing files are reported but do not stop the server; the rest is still served.
  if (!missing.empty()) {
    shared_->notice("the page's files are missing from " +
                    options.page_folder.string() + ": " + missing);
  }
  error_code error;
  // Either path alone turns TLS on, so a half-filled setting fails to load instead of quietly
  // serving plain HTTP.
  if (!options.tls_certificate.empty() || !options.tls_key.empty()) {
    tls_.emplace(asio::ssl::context::tls_server);
    tls_->set_options(
        asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
        asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    tls_->use_certificate_chain_file(options.tls_certificate.string(), error);
    // Skipping the key after a failure keeps the certificate's error for the caller.
    if (!error) {
      tls_->use_private_key_file(options.tls_key.string(),
                                 asio::ssl::context::pem, error);
    }
    if (error) {
      // on_accept() chooses TLS by whether tls_ is set, so a failed start leaves it empty, and no
      // port is opened.
      tls_.reset();
      return error;
    }
  }
  return listener_.start(options.address, options.port);
}

uint16_t WebServer::port() const { return listener_.port(); }

// Sessions and terminals already running go on; only new connections stop.
void WebServer::stop_accepting() { listener_.stop(); }

void WebServer::on_accept(tcp::socket socket, std::string address) {
  // Over the limit the socket is closed before any session or TLS work is spent on it, with no
  // HTTP answer.
  if (*pending_ >= kMostPendingRequests) {
    error_code ignored;
    socket.close(ignored);
  } else if (tls_) {
    // Nothing here keeps the session: the operation that run() starts holds the reference that
    // keeps it alive.
    std::make_shared<HttpSession<TlsStream>>(
        TlsStream(PlainStream(std::move(socket)), *tls_), shared_,
        std::move(address), pending_)
        ->run();
  } else {
    std::make_shared<HttpSession<PlainStream>>(
        PlainStream(std::move(socket)), shared_, std::move(address), pending_)
        ->run();
  }
}

}  // namespace quillmere::web
