// The web terminal's front over real TCP on 127.0.0.1: the server and its
// hub run on a loop thread of their own, Beast's own HTTP and WebSocket
// clients drive it from the test's thread.
#include "host/web/web_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "host/web/web_connection.h"
#include "host/web/web_request.h"

namespace quillmere::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using asio::ip::tcp;
using ::testing::HasSubstr;

// How long Seen::wait holds out before it reports failure; a condition that is met sooner returns
// at once.
constexpr auto kWait = std::chrono::seconds(10);

// What the board side saw, filled on the loop thread.
struct Seen {
  // Guards every field below: the loop thread writes them and the test's thread reads them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::string keys;                    // typed in key mode
  std::vector<std::string> addresses;  // of each opened connection
  std::vector<fronts::TerminalFacts> terminals;
  std::vector<std::string> notices;
  int closed = 0;

  // `done` is called with the mutex held, so it must not lock it again. The result is false when
  // the condition was still not met after kWait.
  template <typename Done>
  bool wait(Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kWait, [&] { return done(*this); });
  }
};

fs::path temp_folder() {
  std::string pattern = ::testing::TempDir() + "web-XXXXXX";
  return fs::path(::mkdtemp(pattern.data()));
}

// A board in miniature: greets each caller, answers each line, hides the
// echo after "hide", wraps typed lines at 10 after "wrap", floods after
// "flood", takes keys after "keys" until Ctrl-Z.
class WebServerTest : public ::testing::Test {
 protected:
  WebServerTest() : folder_(temp_folder()) {
    for (const auto& [name, file] : page_files()) {
      std::ofstream(folder_ / name) << "/* " << name << " */\n";
    }
  }

  // Hub, server and floods belong to the loop thread, so they are taken down there, the server
  // before the hub it refers to. Giving up work_ lets run() return once the remaining handlers are
  // through, and the join waits for that before the other members go. A test that never called
  // start() has no thread and skips this.
  ~WebServerTest() override {
    if (thread_.joinable()) {
      asio::post(io_, [this] {
        floods_.clear();
        server_.reset();
        hub_.reset();
        work_.reset();
      });
      thread_.join();
    }
    fs::remove_all(folder_);
  }

  static WebOptions options() {
    WebOptions options;
    options.port = 0;
    // Holds markup on purpose, so that the served title shows the escaping.
    options.system_name = "Test <Board>";
    return options;
  }

  // Takes options by value, as it fills in the page folder and the time-out itself. As in any
  // helper, a failed assertion here does not stop the calling test.
  void start(WebOptions web = options(), fronts::FrontOptions shared = {}) {
    web.page_folder = folder_;
    // A time-out of exactly 900 seconds is replaced by 0; any other value, such as the 1 second of
    // the idle test, is kept.
    shared.idle_timeout = shared.idle_timeout.count() == 900
                              ? std::chrono::seconds(0)
                              : shared.idle_timeout;
    fronts::HubHandlers handlers;
    handlers.on_open = [this](const std::shared_ptr<fronts::Connection>& c) {
      // Recorded before the greeting is sent, so a test that has read "Hello" finds the address in
      // seen_ without waiting for it.
      record([&](Seen& s) { s.addresses.push_back(c->remote_address()); });
      // A weak pointer, so the map does not keep a closed connection alive.
      connections_[c->id()] = c;
      c->send("Hello\r");
    };
    handlers.on_line = [this](fronts::Connection& c, std::string line) {
      record([&](Seen& s) { s.lines.push_back(line); });
      // Nothing here turns the echo on again, so after "hide" a connection stays hidden to its
      // end.
      if (line == "hide") c.set_echo(false);
      if (line == "wrap") c.set_wrap_width(10);
      if (line == "keys" && !c.set_key_mode(true)) c.send("no key mode\r");
      if (line == "flood") flood(c.id());
      c.send("You typed: " + line + "\r");
    };
    handlers.on_close = [this](fronts::Connection&) {
      record([](Seen& s) { ++s.closed; });
    };
    handlers.on_keys = [this](fronts::Connection& c, std::string_view keys) {
      record([&](Seen& s) { s.keys.append(keys); });
      if (keys.find('\x1a') != std::string_view::npos) {
        (void)c.set_key_mode(false);
        c.send("Back to lines\r");
      }
    };
    handlers.on_terminal = [this](fronts::Connection& c) {
      record([&](Seen& s) { s.terminals.push_back(c.terminal()); });
    };
    handlers.on_notice = [this](std::string_view text) {
      record([&](Seen& s) { s.notices.emplace_back(text); });
    };
    hub_ = std::make_unique<fronts::ConnectionHub>(io_, shared,
                                                   std::move(handlers));
    server_ = std::make_unique<WebServer>(io_, std::move(web), *hub_);
    ASSERT_FALSE(server_->start());
    port_ = server_->port();
    ASSERT_NE(port_, 0);
    // Last of all: until the thread runs, the test's thread may use the hub, the server and the
    // loop freely. Afterwards it goes by port_, which was copied above, and by seen_ under its
    // lock.
    thread_ = std::thread([this] { io_.run(); });
  }

  template <typename Change>
  void record(Change change) {
    {
      std::lock_guard lock(seen_.mutex);
      change(seen_);
    }
    // Notified after the lock is released, so that the woken thread does not run straight into a
    // held mutex.
    seen_.changed.notify_all();
  }

  // Output without end for a caller who asked for it: 64 KiB a
  // millisecond while the connection is open.
  void flood(uint64_t id) {
    // The timer is shared because it has to live as long as the function that sets it, well past
    // this call.
    auto timer = std::make_shared<asio::steady_timer>(io_);
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, id, timer, weak_tick = std::weak_ptr(tick)] {
      std::shared_ptr<fronts::Connection> connection = connections_[id].lock();
      // This ends the flood: once the connection is closed or gone, no further wait is set.
      if (connection == nullptr || !connection->is_open()) return;
      connection->send(std::string(64 * 1024, 'x'));
      timer->expires_after(std::chrono::milliseconds(1));
      // The pending wait holds the function strongly, while the function holds itself only weakly.
      // Were both strong, it would own itself and never be freed.
      timer->async_wait([tick = weak_tick.lock()](const auto& error) {
        if (!error && tick) (*tick)();
      });
    };
    floods_.push_back(tick);
    (*tick)();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string own_origin() const { return "http://" + host(); }

  // A connected TCP socket whose blocking reads give up after kWait.
  tcp::socket dial() {
    tcp::socket socket(client_io_);
    socket.connect({asio::ip::make_address("127.0.0.1"), port_});
    timeval limit{static_cast<time_t>(kWait.count()), 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit,
               sizeof limit);
    return socket;
  }

  // One request; `upgrade` asks for a WebSocket at /ws instead.
  http::response<http::string_body> get(const std::string& target,
                                        const std::string& origin = {},
                                        http::verb method = http::verb::get,
                                        bool upgrade = false) {
    beast::tcp_stream stream(dial());
    // The 11 stands for HTTP/1.1.
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, host());
    if (!origin.empty()) request.set(http::field::origin, origin);
    if (upgrade) {
      // The fields a WebSocket handshake has to carry, so that a refusal in the tests is due to
      // the origin and not to a malformed request.
      request.set(http::field::connection, "Upgrade");
      request.set(http::field::upgrade, "websocket");
      request.set(http::field::sec_websocket_version, "13");
      request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    }
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A HEAD answer may state a length without sending a body, and after an accepted upgrade no
    // HTTP body follows; without the skip the parser could wait for one in vain. For a refused
    // upgrade the body is left out as well, as only the status is looked at.
    parser.skip(method == http::verb::head || upgrade);
    http::read_header(stream, buffer, parser);
    if (!parser.is_done()) http::read(stream, buffer, parser);
    return parser.release();
  }

  using Socket = websocket::stream<beast::tcp_stream>;

  // A WebSocket to /ws with `headers` set on the upgrade; the response in
  // `response`, the error of the handshake returned.
  beast::error_code open_socket(
      Socket& ws, websocket::response_type& response,
      std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Unless the test names an Origin itself, the page's own is added, as a browser would send it.
    // The name is compared exactly, so it must be written "Origin".
    bool has_origin = false;
    for (auto& [name, value] : headers) has_origin |= name == "Origin";
    if (!has_origin) headers.emplace_back("Origin", own_origin());
    // Beast calls the decorator while it builds the upgrade request, so it must be set before the
    // handshake. The headers are captured by copy.
    ws.set_option(websocket::stream_base::decorator(
        [headers](websocket::request_type& request) {
          for (const auto& [name, value] : headers) request.set(name, value);
        }));
    beast::error_code error;
    ws.handshake(response, host(), "/ws", error);
    return error;
  }

  // A failed handshake is only recorded, as a function that returns a value cannot use a fatal
  // assertion; the reads that follow then fail too.
  std::unique_ptr<Socket> caller(
      std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto ws = std::make_unique<Socket>(dial());
    websocket::response_type response;
    beast::error_code error = open_socket(*ws, response, std::move(headers));
    EXPECT_FALSE(error) << error.message();
    // The server closes a connection that sends text frames, so every ordinary caller sends binary
    // ones.
    ws->binary(true);
    return ws;
  }

  // Reads messages until their text holds `text`; everything read.
  static std::string read_until(Socket& ws, std::string_view text) {
    std::string got;
    // The text may be spread over several messages, so they are joined before the search. What
    // follows it in the last message is returned too, which lets tests compare the exact echo.
    while (got.find(text) == std::string::npos) {
      beast::flat_buffer buffer;
      beast::error_code error;
      ws.read(buffer, error);
      if (error) {
        ADD_FAILURE() << "read failed (" << error.message() << ") waiting for "
                      << text << " after " << got;
        return got;
      }
      EXPECT_TRUE(ws.got_binary());
      got += beast::buffers_to_string(buffer.data());
    }
    return got;
  }

  // Each call is one message: the byte that marks keys, then the keys. Tests use this to decide
  // what arrives together.
  static void type(Socket& ws, std::string_view keys) {
    ws.write(asio::buffer(std::string(1, kKeysMessage) + std::string(keys)));
  }

  // Reads until the server closes; the close code it gave.
  static int close_code(Socket& ws) {
    // Output still under way before the close is read and dropped. The result is -1 when the
    // connection ended without a close frame, which no expected code equals.
    for (;;) {
      beast::flat_buffer buffer;
      beast::error_code error;
      ws.read(buffer, error);
      if (error == websocket::error::closed) return ws.reason().code;
      if (error) return -1;
    }
  }

  fs::path folder_;
  asio::io_context io_;
  // Keeps run() from returning while the loop has nothing to do; the destructor releases it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>>
      work_{asio::make_work_guard(io_)};
  std::unique_ptr<fronts::ConnectionHub> hub_;
  std::unique_ptr<WebServer> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  // Loop thread only.
  std::map<uint64_t, std::weak_ptr<fronts::Connection>> connections_;
  // The lasting owners of the flood functions; a function not kept here would be gone after its
  // first call.
  std::vector<std::shared_ptr<std::function<void()>>> floods_;
  // Never run: the clients use blocking calls only, and the sockets just need a context to belong
  // to.
  asio::io_context client_io_;
  Seen seen_;
};

TEST_F(WebServerTest, ServesThePageItsFilesAndNothingElse) {
  start();
  auto page = get("/");
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_THAT(page.body(), HasSubstr("<title>Test &lt;Board&gt;</title>"));
  EXPECT_THAT(std::string(page[http::field::content_type]),
              HasSubstr("text/html"));
  EXPECT_THAT(std::string(page["Content-Security-Policy"]),
              HasSubstr("default-src 'self'"));
  auto script = get("/xterm.js?v=1");
  EXPECT_EQ(script.result(), http::status::ok);
  EXPECT_EQ(script.body(), "/* xterm.js */\n");
  EXPECT_THAT(std::string(script[http::field::content_type]),
              HasSubstr("javascript"));
  EXPECT_EQ(get("/terminal.css").result(), http::status::ok);
  // The path climbs out of the folder; only the page and its listed files are answered.
  EXPECT_EQ(get("/../etc/passwd").result(), http::status::not_found);
  EXPECT_EQ(get("/web").result(), http::status::not_found);
  EXPECT_EQ(get("/", {}, http::verb::post).result(),
            http::status::method_not_allowed);
  auto head = get("/", {}, http::verb::head);
  EXPECT_EQ(head.result(), http::status::ok);
}

TEST_F(WebServerTest, AForeignOriginIsRefusedUnlessAllowed) {
  WebOptions web = options();
  web.allowed_origins = {"https://bbs.example.org"};
  start(web);
  EXPECT_EQ(get("/", "http://evil.example").result(), http::status::forbidden);
  EXPECT_EQ(get("/", own_origin()).result(), http::status::ok);
  EXPECT_EQ(get("/", "https://bbs.example.org").result(), http::status::ok);

  // Each origin is tried twice: Beast's client shows that the handshake fails, and the plain
  // request shows the status it fails with.
  for (const char* origin : {"http://evil.example", "null"}) {
    Socket ws(dial());
    websocket::response_type response;
    EXPECT_TRUE(open_socket(ws, response, {{"Origin", origin}})) << origin;
    EXPECT_EQ(get("/ws", origin, http::verb::get, true).result(),
              http::status::forbidden)
        << origin;
  }
  // This accepted upgrade opens a connection too, though the client drops it at once. Together
  // with the listed origin's socket it makes the two addresses awaited at the end.
  EXPECT_EQ(get("/ws", own_origin(), http::verb::get, true).result(),
            http::status::switching_protocols);
  Socket listed(dial());
  websocket::response_type response;
  EXPECT_FALSE(
      open_socket(listed, response, {{"Origin", "https://bbs.example.org"}}));
  EXPECT_TRUE(seen_.wait([](Seen& s) {
    return s.addresses.size() == 2 && !s.notices.empty() &&
           s.notices[0].find("with origin http://evil.example") !=
               std::string::npos;
  }));
}

TEST_F(WebServerTest, KeysBecomeLinesWithCharacterModeEcho) {
  start();
  auto ws = caller();
  EXPECT_EQ(read_until(*ws, "Hello\r\n"), "Hello\r\n");
  type(*ws, "ab");
  type(*ws, "\x7f");
  // The arrow key is swallowed without echo, and CR LF together count as one line end.
  type(*ws, "c\x1b[A\r\n");
  std::string got = read_until(*ws, "You typed: ac\r\n");
  // "ab" is echoed, DEL shows as back, blank, back, then comes "c". The board gets the line "ac".
  EXPECT_EQ(got, "ab\b \bc\r\nYou typed: ac\r\n");

  // Hidden input (a password) echoes nothing but the line end.
  type(*ws, "hide\r");
  read_until(*ws, "You typed: hide\r\n");
  // A lone LF ends a line as well.
  type(*ws, "secret\n");
  EXPECT_EQ(read_until(*ws, "You typed: secret\r\n"),
            "\r\nYou typed: secret\r\n");
  EXPECT_TRUE(seen_.wait([](Seen& s) {
    return s.lines == std::vector<std::string>{"ac", "hide", "secret"};
  }));
}

// The word that moves is erased, and shown again after the answer to the
// line; hidden input does not wrap.
TEST_F(WebServerTest, TypedLinesWrapWhereTheEchoShowsThem) {
  start();
  auto ws = caller();
  read_until(*ws, "Hello\r\n");
  type(*ws, "wrap\r");
  read_until(*ws, "You typed: wrap\r\n");
  type(*ws, "hello world\r");
  // "hello worl" fills the 10 columns; the "d" makes the word move. Four erasures take "worl"
  // away, "hello" is answered, then "world" is shown again and becomes the next line.
  EXPECT_EQ(read_until(*ws, "You typed: world\r\n"),
            "hello worl\b \b\b \b\b \b\b \b\r\nYou typed: hello\r\n"
            "world\r\nYou typed: world\r\n");
  type(*ws, "hide\r");
  read_until(*ws, "You typed: hide\r\n");
  // 18 characters, well over the 10 set above, yet it must arrive as a single line.
  type(*ws, "a hidden long line\r");
  read_until(*ws, "You typed: a hidden long line\r\n");
  EXPECT_TRUE(seen_.wait([](Seen& s) {
    return s.lines == std::vector<std::string>{"wrap", "hello", "world", "hide",
                                               "a hidden long line"};
  }));
}

// In key mode every key goes on as typed, unechoed and unassembled, also
// those typed after the line that turned it on; then lines again.
TEST_F(WebServerTest, KeyModeHandsOnEveryKeyUntilItEnds) {
  start();
  auto ws = caller();
  read_until(*ws, "Hello\r\n");
  // One message, so "ab" is waiting behind the very line that turns key mode on.
  type(*ws, "keys\rab");
  read_until(*ws, "You typed: keys\r\n");
  type(*ws, "\x1b[A\r\x7f\x1a");
  // An exact comparison: neither "ab" nor the keys just typed may have been echoed.
  EXPECT_EQ(read_until(*ws, "Back to lines\r\n"), "Back to lines\r\n");
  type(*ws, "line\r");
  EXPECT_EQ(read_until(*ws, "You typed: line\r\n"),
            "line\r\nYou typed: line\r\n");
  EXPECT_TRUE(seen_.wait([](Seen& s) {
    return s.keys == "ab\x1b[A\r\x7f\x1a" &&
           s.lines == std::vector<std::string>{"keys", "line"};
  }));
}

TEST_F(WebServerTest, ResizeReachesTheTerminalFacts) {
  start();
  auto ws = caller();
  read_until(*ws, "Hello");
  ws->write(asio::buffer(resize_message(132, 43)));
  ASSERT_TRUE(seen_.wait([](Seen& s) { return s.terminals.size() == 1; }));
  {
    std::lock_guard lock(seen_.mutex);
    EXPECT_EQ(describe(seen_.terminals[0]), "xterm-256color 132x43 UTF-8");
  }
  // A window being dragged: many sizes at once are one report of the last
  // (and the same size again is none).
  for (int columns = 100; columns <= 160; ++columns) {
    ws->write(asio::buffer(resize_message(columns, 30)));
  }
  ws->write(asio::buffer(resize_message(80, 25)));
  ASSERT_TRUE(seen_.wait([](Seen& s) {
    return !s.terminals.empty() && s.terminals.back().columns == 80;
  }));
  // Two report intervals pass, so that a surplus report still on its way would be counted below.
  std::this_thread::sleep_for(2 * kResizeReportEvery);
  {
    std::lock_guard lock(seen_.mutex);
    // One report for 132x43 and at most two for the burst: one on the way and the last.
    EXPECT_LE(seen_.terminals.size(), 3u);
    EXPECT_EQ(seen_.terminals.back().rows, 25);
  }
  // A size no terminal has is no message of the page: the connection
  // closes.
  ws->write(asio::buffer(resize_message(0, 25)));
  EXPECT_EQ(close_code(*ws), websocket::close_code::policy_error);
}

// Text frames, oversized messages and a flood of output close the one
// connection; another caller goes on undisturbed.
TEST_F(WebServerTest, BadCallersAreClosedWithoutHarmingOthers) {
  fronts::FrontOptions shared;
  // 1 MiB, or 16 pieces of flood()'s 64 KiB, beyond what the TCP buffers take up. Small enough for
  // the unread output to reach it quickly.
  shared.output_limit = 1u << 20;
  start(options(), shared);
  auto bystander = caller();
  read_until(*bystander, "Hello");

  auto text = caller();
  read_until(*text, "Hello");
  text->text(true);
  // In a binary frame this would be a valid message of keys; only the frame type is wrong.
  text->write(asio::buffer(std::string("\0hi\r", 4)));
  EXPECT_EQ(close_code(*text), websocket::close_code::unknown_data);

  // The largest message is taken; one byte more is not.
  auto large = caller();
  read_until(*large, "Hello");
  // The marking byte, kLargestMessage - 2 letters and the CR add up to exactly kLargestMessage.
  large->write(asio::buffer(std::string(1, kKeysMessage) +
                            std::string(kLargestMessage - 2, 'a') + "\r"));
  read_until(*large, "You typed: aaa");
  large->write(asio::buffer(std::string(kLargestMessage + 1, 'a')));
  EXPECT_EQ(close_code(*large), websocket::close_code::too_big);

  // A caller who asks for output and never reads is dropped at the
  // output limit.
  auto flooded = caller();
  read_until(*flooded, "Hello");
  type(*flooded, "flood\r");
  // The third close is the flooded caller's; the text and the oversized message account for the
  // other two.
  EXPECT_TRUE(seen_.wait([](Seen& s) { return s.closed == 3; }));

  type(*bystander, "still here\r");
  read_until(*bystander, "You typed: still here\r\n");
  std::lock_guard lock(seen_.mutex);
  // Still three after the bystander was answered, so its own connection was not closed.
  EXPECT_EQ(seen_.closed, 3);
}

TEST_F(WebServerTest, TheTrustedProxyNamesTheCallerWhoIsLimited) {
  fronts::FrontOptions shared;
  shared.max_per_address = 1;
  WebOptions web = options();
  web.trusted_proxy = "127.0.0.1";
  start(web, shared);
  // The last entry is the one that counts, so Ann is 203.0.113.9.
  auto ann = caller({{"X-Forwarded-For", "198.51.100.1, 203.0.113.9"}});
  read_until(*ann, "Hello");
  auto ben = caller({{"X-Forwarded-For", "203.0.113.10"}});
  read_until(*ben, "Hello");
  // Ann's address once more: over the limit of one.
  auto again = caller({{"X-Forwarded-For", "203.0.113.9"}});
  // The refusal is sent over the accepted WebSocket, so that the caller can read it, and is
  // followed by a normal close. on_open is not called for this caller, hence only two addresses
  // below.
  read_until(*again, "Too many connections from your address.");
  EXPECT_EQ(close_code(*again), websocket::close_code::normal);
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.addresses,
            (std::vector<std::string>{"203.0.113.9", "203.0.113.10"}));
}

TEST_F(WebServerTest, XForwardedForIsIgnoredFromAnyoneElse) {
  fronts::FrontOptions shared;
  shared.max_per_address = 1;
  start(options(), shared);
  auto ann = caller({{"X-Forwarded-For", "203.0.113.9"}});
  read_until(*ann, "Hello");
  auto ben = caller({{"X-Forwarded-For", "203.0.113.10"}});
  read_until(*ben, "Too many connections from your address.");
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.addresses, std::vector<std::string>{"127.0.0.1"});
}

TEST_F(WebServerTest, AnIdleCallerIsToldAndClosed) {
  fronts::FrontOptions shared;
  shared.idle_timeout = std::chrono::seconds(1);
  start(options(), shared);
  auto ws = caller();
  read_until(*ws, "Hello");
  // A resize must not count as input, or a page that only changes its size would hold the line
  // open.
  ws->write(asio::buffer(resize_message(100, 30)));  // not a key
  read_until(*ws, "No input for too long");
  EXPECT_EQ(close_code(*ws), websocket::close_code::normal);
}

// HTTPS and WSS on the same port with a certificate made for the test.
TEST_F(WebServerTest, ServesTlsWithACertificateAndKey) {
  fs::path certificate = folder_ / "cert.pem";
  fs::path key = folder_ / "key.pem";
  std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
      "-nodes -days 2 -subj /CN=127.0.0.1 -keyout '" +
      key.string() + "' -out '" + certificate.string() + "' 2>/dev/null";
  // Needs the openssl program on the machine; without it the test fails here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  WebOptions web = options();
  web.tls_certificate = certificate;
  web.tls_key = key;
  start(web);
  EXPECT_TRUE(server_->tls());

  asio::ssl::context context(asio::ssl::context::tls_client);
  // The certificate signs itself, so the client can take the same file as the authority it trusts.
  context.load_verify_file(certificate.string());
  context.set_verify_mode(asio::ssl::verify_peer);
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(
      beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(dial()), context));
  // The layers come up in order: TCP in dial(), TLS here, and the WebSocket handshake below inside
  // it.
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  ws.set_option(websocket::stream_base::decorator(
      [this](websocket::request_type& request) {
        // Over TLS the page's own origin begins with https; with http the upgrade would be
        // refused.
        request.set(http::field::origin, "https://" + host());
      }));
  ws.handshake(host(), "/ws");
  ws.binary(true);
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "Hello\r\n");

  // Plain HTTP on the TLS port gets nowhere.
  beast::tcp_stream plain(dial());
  http::request<http::string_body> request(http::verb::get, "/", 11);
  request.set(http::field::host, host());
  http::write(plain, request);
  beast::flat_buffer plain_buffer;
  http::response<http::string_body> response;
  beast::error_code error;
  // The overload with an error code, because failing is the expected outcome and must not throw.
  http::read(plain, plain_buffer, response, error);
  EXPECT_TRUE(error);
}

TEST_F(WebServerTest, AMissingCertificateFailsTheStart) {
  WebOptions web = options();
  web.page_folder = folder_;
  web.tls_certificate = folder_ / "none.pem";
  web.tls_key = folder_ / "none.key";
  // A hub and server of the test's own, without start(): the loop never runs, and the fixture's
  // destructor finds no thread to join.
  fronts::ConnectionHub hub(io_, {}, {});
  WebServer server(io_, web, hub);
  // A true result is an error. The port stays 0, as nothing is listening.
  EXPECT_TRUE(server.start());
  EXPECT_EQ(server.port(), 0);
}

}  // namespace
}  // namespace quillmere::web
