// One caller of the web terminal: a WebSocket (over plain TCP or TLS) that
// carries terminal bytes both ways. The web front's side of
// fronts::Connection.
//
// The board's output goes to the browser as binary messages of UTF-8
// (browser_text.h). What the page sends is binary messages too
// (web_request.h): the keys typed, assembled into lines in character mode
// as telnet's are (typed characters are echoed, backspace and DEL erase,
// CR or LF ends a line; set_echo(false) hides the characters of a
// password), and the terminal's size, which becomes the connection's
// terminal facts (reported at most every kResizeReportEvery, so a window
// being dragged, or a page sending sizes on purpose, does not flood the
// log). A text message, a message the page does not send or one
// over kLargestMessage closes the connection; so does output piling up
// past the output limit for a browser that does not read. Reading pauses
// while much output waits, so a caller cannot make the board produce
// output faster than the browser takes it.
//
// States: kHandshake until start(); kOpen (lines delivered, idle timer
// running); kClosing (output still written, then the WebSocket close
// handshake, bounded by the close linger); kClosed (socket closed; nothing
// more happens). Leaving kOpen reports connection_ended once, reaching
// kClosed reports connection_closed once.
//
// Lifetime and threading as for every front (connection.h): shared, run
// on the serve loop's one thread; each pending operation holds a
// reference.
#ifndef QUILLMERE_HOST_WEB_WEB_CONNECTION_H_
#define QUILLMERE_HOST_WEB_WEB_CONNECTION_H_

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/fronts/connection.h"
#include "host/fronts/connection_hub.h"
#include "host/fronts/line_assembler.h"

namespace quillmere::web {

// The largest message the page may send.
inline constexpr std::size_t kLargestMessage = 64 * 1024;
// Size changes within this time are reported once, with the last size.
inline constexpr std::chrono::milliseconds kResizeReportEvery{200};

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using Request = boost::beast::http::request<boost::beast::http::string_body>;

// What a connection needs from the front that made it.
using WebConnectionSettings = fronts::ConnectionLimits;

template <class Stream>
class WebConnection final
    : public fronts::Connection,
      public std::enable_shared_from_this<WebConnection<Stream>> {
 public:
  // Used by the web server: `stream` has carried the upgrade request.
  WebConnection(Stream stream, uint64_t id, std::string remote_address,
                WebConnectionSettings settings);
  ~WebConnection() override;

  // Answers the upgrade `request`; `done(true)` once the WebSocket is
  // open, `done(false)` when the handshake failed (the connection is then
  // of no use).
  void accept(Request request, std::function<void(bool)> done);

  std::string_view front() const override { return "web"; }
  void start() override;
  void detach() override;

  void set_echo(bool on) override {
    echo_ = on;
    apply_wrap_width();
  }
  bool echo() const override { return echo_; }
  void set_line_limit(std::size_t limit) override {
    assembler_.set_limit(limit);
  }
  std::size_t line_limit() const override { return assembler_.limit(); }
  // The page sends each key as it is typed, so key mode is always there.
  bool set_key_mode(bool on) override {
    if (on != key_mode_) (void)assembler_.erase_line();
    key_mode_ = on;
    return true;
  }
  // Typed lines wrap only while they are echoed.
  void set_wrap_width(std::size_t width) override {
    wrap_width_ = width;
    apply_wrap_width();
  }

  void close(std::string_view message = {}) override;
  bool is_open() const override { return state_ == State::kOpen; }
  fronts::TerminalFacts terminal() const override { return facts_; }

  // Bytes for the browser written or waiting to be.
  std::size_t queued_output() const { return queued_.size() + writing_.size(); }

 private:
  enum class State { kHandshake, kOpen, kClosing, kClosed };

  void write_prepared(std::string_view prepared) override;
  void input_charset_changed(fronts::Charset charset) override {
    assembler_.set_charset(charset);
  }
  void apply_wrap_width() {
    assembler_.set_wrap_width(echo_ ? wrap_width_ : 0);
  }
  void queue_bytes(std::string_view bytes);

  void start_read();
  void on_read(const boost::system::error_code& error);
  void take_message(std::string_view message);
  void take_keys(std::string_view keys);
  void resume_reading_if_drained();
  void schedule_write();
  void start_write();
  void on_write(const boost::system::error_code& error);
  void take_size(int columns, int rows);
  void report_size();
  void arm_idle_timer(std::chrono::steady_clock::duration after);
  void on_idle_timer(const boost::system::error_code& error);
  void begin_close(boost::beast::websocket::close_code code,
                   std::string_view message);
  void send_close();
  void shut_down();
  void tell_ended();

  boost::beast::websocket::stream<Stream> ws_;
  boost::asio::steady_timer idle_timer_;
  boost::asio::steady_timer close_timer_;
  boost::asio::steady_timer resize_timer_;
  const WebConnectionSettings settings_;
  fronts::LineAssembler assembler_;
  fronts::TerminalFacts facts_;
  fronts::TerminalFacts reported_;  // the facts last reported
  bool resize_pending_ = false;
  std::chrono::steady_clock::time_point last_resize_report_{};
  Request request_;  // the upgrade request, while the handshake runs

  State state_ = State::kHandshake;
  bool echo_ = true;
  std::size_t wrap_width_ = 0;
  bool key_mode_ = false;
  bool ended_told_ = false;
  bool reading_ = false;
  bool read_paused_ = false;
  bool writing_now_ = false;
  bool write_scheduled_ = false;
  bool close_sent_ = false;
  boost::beast::websocket::close_code close_code_ =
      boost::beast::websocket::close_code::normal;
  boost::beast::flat_buffer read_buffer_;
  std::string queued_;   // output behind the write in flight
  std::string writing_;  // output of the write in flight
  std::chrono::steady_clock::time_point last_input_;
};

extern template class WebConnection<PlainStream>;
extern template class WebConnection<TlsStream>;

}  // namespace quillmere::web

#endif  // QUILLMERE_HOST_WEB_WEB_CONNECTION_H_
