// A web terminal connection: see web_connection.h.
//
// One read and one write are in flight at most (as the WebSocket stream
// requires). Output is gathered in queued_ while writing_ is written, and
// a write is posted to run after the handler that made the output, so all
// that one line produces goes out as one message.
#include "host/web/web_connection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cassert>
#include <utility>

#include "host/web/browser_text.h"
#include "host/web/web_request.h"

namespace quillmere::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Reading waits while more than this much output is queued.
constexpr std::size_t kPauseReadingAbove = 64 * 1024;
// A write buffer grown above this is released after its write.
constexpr std::size_t kBufferKeep = 64 * 1024;
// A browser that answers no ping for this long is gone.
constexpr auto kDeadPeer = std::chrono::seconds(120);
constexpr auto kHandshakeTime = std::chrono::seconds(30);

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kEraseOnScreen = "\b \b";

void release_buffer(std::string& buffer) {
  if (buffer.capacity() > kBufferKeep) {
    std::string().swap(buffer);
  } else {
    buffer.clear();
  }
}

}  // namespace

template <class Stream>
WebConnection<Stream>::WebConnection(Stream stream, uint64_t id,
                                     std::string remote_address,
                                     WebConnectionSettings settings)
    : Connection(id, std::move(remote_address)),
      ws_(std::move(stream)),
      idle_timer_(ws_.get_executor()),
      close_timer_(ws_.get_executor()),
      resize_timer_(ws_.get_executor()),
      settings_(std::move(settings)),
      assembler_(settings_.line_limit),
      last_input_(Clock::now()) {
  // A browser's terminal: xterm.js reads UTF-8. Its size comes with the
  // page's first resize message.
  facts_.type = "xterm-256color";
  facts_.utf8 = fronts::Utf8Support::kYes;
  reported_ = facts_;
}

template <class Stream>
WebConnection<Stream>::~WebConnection() = default;

template <class Stream>
void WebConnection<Stream>::accept(Request request,
                                   std::function<void(bool)> done) {
  // The WebSocket's own timeouts from here on: the HTTP deadline goes.
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = kHandshakeTime;
  timeouts.idle_timeout = kDeadPeer;
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.set_option(
      websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(beast::http::field::server, "Quillmere");
      }));
  ws_.read_message_max(kLargestMessage);
  ws_.binary(true);
  request_ = std::move(request);
  ws_.async_accept(request_, [self = this->shared_from_this(),
                              done = std::move(done)](const error_code& error) {
    self->request_ = {};
    done(!error);
  });
}

template <class Stream>
void WebConnection<Stream>::start() {
  if (state_ != State::kHandshake) return;
  state_ = State::kOpen;
  start_read();
  if (settings_.idle_timeout.count() > 0) {
    arm_idle_timer(settings_.idle_timeout);
  }
}

template <class Stream>
void WebConnection<Stream>::detach() {
  set_events(nullptr);
  shut_down();
}

template <class Stream>
void WebConnection<Stream>::write_prepared(std::string_view prepared) {
  if (state_ != State::kOpen) return;
  std::string bytes;
  // A UTF-8 session's output comes translated; CP437 prepared text is
  // translated here, since the browser reads only UTF-8.
  if (charset() == fronts::Charset::kUtf8) {
    append_translated_text(prepared, bytes);
  } else {
    append_browser_text(prepared, bytes);
  }
  queue_bytes(bytes);
}

template <class Stream>
void WebConnection<Stream>::close(std::string_view message) {
  if (state_ == State::kHandshake) state_ = State::kOpen;  // turned away
  if (state_ != State::kOpen) return;
  std::string bytes;
  append_browser_text(message, bytes);
  queue_bytes(bytes);
  if (state_ == State::kClosed) return;  // the message overflowed the queue
  begin_close(websocket::close_code::normal, {});
}

// ---- Output ------------------------------------------------------------

template <class Stream>
void WebConnection<Stream>::queue_bytes(std::string_view bytes) {
  if (state_ == State::kClosed || close_sent_ || bytes.empty()) return;
  if (queued_output() + bytes.size() > settings_.output_limit) {
    // The browser has stopped reading; nothing more can reach it.
    shut_down();
    return;
  }
  queued_.append(bytes);
  schedule_write();
}

template <class Stream>
void WebConnection<Stream>::schedule_write() {
  if (write_scheduled_ || writing_now_ || queued_.empty()) return;
  write_scheduled_ = true;
  asio::post(ws_.get_executor(), [self = this->shared_from_this()] {
    self->write_scheduled_ = false;
    self->start_write();
  });
}

template <class Stream>
void WebConnection<Stream>::start_write() {
  if (writing_now_ || queued_.empty() || close_sent_) return;
  if (state_ == State::kClosed || state_ == State::kHandshake) return;
  writing_.swap(queued_);
  writing_now_ = true;
  ws_.async_write(
      asio::buffer(writing_),
      [self = this->shared_from_this()](const error_code& error, std::size_t) {
        self->on_write(error);
      });
}

template <class Stream>
void WebConnection<Stream>::on_write(const error_code& error) {
  writing_now_ = false;
  if (state_ == State::kClosed) return;
  if (error) {
    shut_down();
    return;
  }
  release_buffer(writing_);
  if (!queued_.empty()) {
    start_write();
  } else if (state_ == State::kClosing) {
    send_close();
  } else {
    resume_reading_if_drained();
  }
}

// ---- Input -------------------------------------------------------------

template <class Stream>
void WebConnection<Stream>::start_read() {
  if (reading_ || state_ == State::kClosed || close_sent_) return;
  reading_ = true;
  ws_.async_read(read_buffer_, [self = this->shared_from_this()](
                                   const error_code& error, std::size_t) {
    self->on_read(error);
  });
}

// A message over the limit fails the read (the stream answers it with the
// close code "too big"); the browser closing ends it too.
template <class Stream>
void WebConnection<Stream>::on_read(const error_code& error) {
  reading_ = false;
  if (state_ == State::kClosed) return;
  if (error) {
    shut_down();
    return;
  }
  if (state_ == State::kOpen) {
    if (!ws_.got_binary()) {
      begin_close(websocket::close_code::unknown_data, {});
    } else {
      std::string message = beast::buffers_to_string(read_buffer_.data());
      take_message(message);
    }
  }
  read_buffer_.consume(read_buffer_.size());
  if (state_ == State::kClosed) return;
  if (state_ == State::kOpen && queued_output() > kPauseReadingAbove) {
    read_paused_ = true;
  } else if (state_ == State::kOpen) {
    start_read();
  }
}

template <class Stream>
void WebConnection<Stream>::take_message(std::string_view message) {
  PageMessage parsed = parse_page_message(message);
  switch (parsed.kind) {
    case PageMessage::Kind::kKeys:
      take_keys(parsed.keys);
      break;
    case PageMessage::Kind::kResize:
      take_size(parsed.columns, parsed.rows);
      break;
    case PageMessage::Kind::kInvalid:
      begin_close(websocket::close_code::policy_error, {});
      break;
  }
}

// Character mode, as telnet's: the echo of each key (none for a hidden
// one), and of a line end before the line goes to the board, so the echo
// comes before the reply. In key mode the keys go on as they are, also
// those after the line that turned key mode on.
template <class Stream>
void WebConnection<Stream>::take_keys(std::string_view keys) {
  if (!keys.empty()) last_input_ = Clock::now();
  std::string echo;
  for (std::size_t at = 0; at < keys.size(); ++at) {
    if (state_ != State::kOpen) break;
    if (key_mode_) {
      queue_bytes(echo);
      echo.clear();
      deliver_keys(keys.substr(at));
      break;
    }
    switch (assembler_.push(static_cast<unsigned char>(keys[at]))) {
      case fronts::LineAssembler::Action::kNothing:
        break;
      case fronts::LineAssembler::Action::kAppend:
        if (echo_) echo.append(assembler_.echo_text());
        break;
      case fronts::LineAssembler::Action::kErase:
        for (std::size_t i = 0; echo_ && i < assembler_.erased(); ++i) {
          echo.append(kEraseOnScreen);
        }
        break;
      case fronts::LineAssembler::Action::kLineEnd:
        echo.append(kLineEnd);
        queue_bytes(echo);
        echo.clear();
        if (state_ == State::kOpen) deliver_line(assembler_.take_line());
        break;
      case fronts::LineAssembler::Action::kWrap: {
        // The word that moves is erased, and shown again after the reply
        // to the line (the line editor's next prompt).
        if (echo_) echo.append(assembler_.wrap_echo());
        echo.append(kLineEnd);
        queue_bytes(echo);
        echo.assign(assembler_.echo_text());
        if (state_ == State::kOpen) deliver_line(assembler_.take_line());
        if (!echo_) echo.clear();
        break;
      }
    }
  }
  if (state_ == State::kOpen) queue_bytes(echo);
}

// The facts change at once. A change is reported at once when none was
// reported within kResizeReportEvery; otherwise once that time is up,
// with the size then (if it still differs from the one reported).
template <class Stream>
void WebConnection<Stream>::take_size(int columns, int rows) {
  facts_.columns = fronts::clamped_columns(columns);
  facts_.rows = fronts::clamped_rows(rows);
  if (resize_pending_) return;
  const Clock::time_point next = last_resize_report_ + kResizeReportEvery;
  if (Clock::now() >= next) {
    report_size();
    return;
  }
  resize_pending_ = true;
  resize_timer_.expires_at(next);
  resize_timer_.async_wait(
      [self = this->shared_from_this()](const error_code& error) {
        self->resize_pending_ = false;
        if (!error && self->state_ == State::kOpen) self->report_size();
      });
}

template <class Stream>
void WebConnection<Stream>::report_size() {
  if (facts_ == reported_) return;
  reported_ = facts_;
  last_resize_report_ = Clock::now();
  report_terminal_changed();
}

template <class Stream>
void WebConnection<Stream>::resume_reading_if_drained() {
  if (!read_paused_ || queued_output() > kPauseReadingAbove) return;
  read_paused_ = false;
  start_read();
}

// ---- Idle time-out -----------------------------------------------------

template <class Stream>
void WebConnection<Stream>::arm_idle_timer(Clock::duration after) {
  idle_timer_.expires_after(after);
  idle_timer_.async_wait(
      [self = this->shared_from_this()](const error_code& error) {
        self->on_idle_timer(error);
      });
}

template <class Stream>
void WebConnection<Stream>::on_idle_timer(const error_code& error) {
  if (error || state_ != State::kOpen) return;
  Clock::duration idle = Clock::now() - last_input_;
  if (idle >= settings_.idle_timeout) {
    close(settings_.idle_message);
    return;
  }
  arm_idle_timer(settings_.idle_timeout - idle);
}

// ---- Closing -----------------------------------------------------------

template <class Stream>
void WebConnection<Stream>::begin_close(websocket::close_code code,
                                        std::string_view) {
  assert(state_ == State::kOpen);
  state_ = State::kClosing;
  close_code_ = code;
  idle_timer_.cancel();
  tell_ended();
  close_timer_.expires_after(settings_.close_linger);
  close_timer_.async_wait(
      [self = this->shared_from_this()](const error_code& error) {
        if (!error) self->shut_down();
      });
  if (!writing_now_ && queued_.empty()) {
    send_close();
  } else {
    schedule_write();
  }
}

template <class Stream>
void WebConnection<Stream>::send_close() {
  if (close_sent_ || state_ == State::kClosed) return;
  close_sent_ = true;
  ws_.async_close(websocket::close_reason(close_code_),
                  [self = this->shared_from_this()](const error_code&) {
                    self->shut_down();
                  });
}

template <class Stream>
void WebConnection<Stream>::shut_down() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  idle_timer_.cancel();
  close_timer_.cancel();
  resize_timer_.cancel();
  error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
  std::string().swap(queued_);
  tell_ended();
  report_closed();
}

template <class Stream>
void WebConnection<Stream>::tell_ended() {
  if (ended_told_) return;
  ended_told_ = true;
  report_ended();
}

template class WebConnection<PlainStream>;
template class WebConnection<TlsStream>;

}  // namespace quillmere::web
