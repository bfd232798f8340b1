// A client connection: see telnet_connection.h for the states.
//
// One read and one write are in flight at most. Output is gathered in
// queued_ while the write of writing_ is in flight, and the two swap when
// it completes. A write is not started by each piece of output but posted
// to run after the handler that made it, so everything one line produces
// (echo, the reply, the prompt after it) goes out in one system call. Reading
// pauses while much output waits, so a client that sends but does not read
// cannot make the server produce output without bound; the output limit catches
// the rest.
#include "host/net/telnet_connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cassert>
#include <utility>

#include "host/net/prepared_text.h"

namespace quillmere::net {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Reading waits while more than this much output is queued.
constexpr std::size_t kPauseReadingAbove = 64 * 1024;
// A write buffer grown above this is released after its write.
constexpr std::size_t kBufferKeep = 64 * 1024;
// Lines typed before the connection is ready are kept up to this many (the
// rest dropped): type-ahead, not a flood.
constexpr std::size_t kMostEarlyLines = 8;

}  // namespace

TelnetConnection::TelnetConnection(asio::ip::tcp::socket socket, uint64_t id,
                                   std::string remote_address,
                                   ConnectionSettings settings)
    : Connection(id, std::move(remote_address)),
      socket_(std::move(socket)),
      idle_timer_(socket_.get_executor()),
      close_timer_(socket_.get_executor()),
      probe_timer_(socket_.get_executor()),
      settings_(std::move(settings)),
      session_(*this, settings_.line_limit),
      last_input_(Clock::now()) {}

TelnetConnection::~TelnetConnection() = default;

void TelnetConnection::start() {
  // Writes are tried at once (start_write) and must never block the loop.
  error_code ignored;
  socket_.non_blocking(true, ignored);
  if (settings_.negotiate) {
    session_.start_negotiation();
    probe_timer_.expires_after(kProbeWait);
    probe_timer_.async_wait(
        [self = shared_from_this()](const error_code& error) {
          if (error || self->state_ != State::kOpen) return;
          self->session_.probe_timed_out();
          self->schedule_write();
        });
  }
  start_write();
  start_read();
  if (settings_.idle_timeout.count() > 0) {
    arm_idle_timer(settings_.idle_timeout);
  }
  if (!settings_.negotiate) session_ready();
}

void TelnetConnection::session_ready() {
  if (ready_told_ || state_ != State::kOpen) return;
  ready_told_ = true;
  probe_timer_.cancel();
  if (ready_) ready_();
  for (std::string& line : std::exchange(early_lines_, {})) {
    if (state_ != State::kOpen) break;
    deliver_line(std::move(line));
  }
}

void TelnetConnection::detach() {
  set_events(nullptr);
  shut_down();
}

void TelnetConnection::write_prepared(std::string_view prepared) {
  if (state_ != State::kOpen) return;
  queue_prepared(prepared);
  schedule_write();
}

void TelnetConnection::set_echo(bool on) {
  if (state_ != State::kOpen) return;
  session_.set_echo(on);
  schedule_write();
}

void TelnetConnection::close(std::string_view message) {
  if (state_ != State::kOpen) return;
  begin_close(message);
}

// ---- Session events --------------------------------------------------------

// Prepared text is translated straight into the queue: it is the bulk of
// what goes out, and a copy on the way would cost as much again. In call
// order with the session's own bytes, which are queued the same way.
void TelnetConnection::queue_prepared(std::string_view prepared) {
  if (state_ == State::kDraining || state_ == State::kClosed) return;
  append_prepared_text(prepared, queued_);
  // The client has stopped reading; nothing more can reach it.
  if (queued_output() > settings_.output_limit) shut_down();
}

void TelnetConnection::session_output(std::string_view bytes) {
  if (state_ == State::kDraining || state_ == State::kClosed) return;
  if (queued_output() + bytes.size() > settings_.output_limit) {
    // The client has stopped reading; nothing more can reach it.
    shut_down();
    return;
  }
  queued_.append(bytes);
}

void TelnetConnection::session_line(std::string line) {
  if (state_ != State::kOpen) return;
  if (!ready_told_) {
    if (early_lines_.size() < kMostEarlyLines) {
      early_lines_.push_back(std::move(line));
    }
    return;
  }
  deliver_line(std::move(line));
}

void TelnetConnection::session_keys(std::string_view bytes) {
  if (state_ != State::kOpen) return;
  deliver_keys(bytes);
}

void TelnetConnection::session_failed(std::string_view) { shut_down(); }

// ---- Reading ---------------------------------------------------------------

void TelnetConnection::start_read() {
  if (reading_ || state_ == State::kClosed || peer_finished_) return;
  reading_ = true;
  socket_.async_read_some(
      asio::buffer(read_buffer_),
      [self = shared_from_this()](const error_code& error, std::size_t size) {
        self->on_read(error, size);
      });
}

void TelnetConnection::on_read(const error_code& error, std::size_t size) {
  reading_ = false;
  if (state_ == State::kClosed) return;
  if (error == asio::error::eof) {
    // The client sends no more; what is queued may still reach it.
    peer_finished_ = true;
    if (state_ == State::kOpen) begin_close({});
    if (state_ == State::kDraining) shut_down();
    return;
  }
  if (error) {
    shut_down();
    return;
  }
  if (state_ == State::kOpen) {
    // Only the caller's own keys count against the idle time-out: telnet
    // commands alone (IAC NOP every few seconds) could hold a slot forever.
    const uint64_t keys_before = session_.keys_received();
    session_.receive({read_buffer_.data(), size});
    if (session_.keys_received() != keys_before) last_input_ = Clock::now();
    schedule_write();
  }
  if (state_ == State::kClosed) return;
  if (state_ == State::kOpen && queued_output() > kPauseReadingAbove) {
    read_paused_ = true;
  } else {
    start_read();
  }
  assert_invariants();
}

void TelnetConnection::resume_reading_if_drained() {
  if (!read_paused_ || queued_output() > kPauseReadingAbove) return;
  read_paused_ = false;
  start_read();
}

// ---- Writing ---------------------------------------------------------------

void TelnetConnection::schedule_write() {
  if (write_scheduled_ || writing_now_ || queued_.empty()) return;
  write_scheduled_ = true;
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->write_scheduled_ = false;
    self->start_write();
  });
}

// Output is first sent at once: it nearly always fits the socket's buffer,
// and then no write needs to wait in the event loop. Only what the socket
// does not take (or the report of a failure) goes through an asynchronous
// write, whose completion handles it like any other.
void TelnetConnection::start_write() {
  if (writing_now_ || queued_.empty()) return;
  if (state_ == State::kDraining || state_ == State::kClosed) return;
  error_code error;
  const std::size_t sent = socket_.write_some(asio::buffer(queued_), error);
  if (!error && sent == queued_.size()) {
    release_buffer(queued_);
    after_output_drained();
    return;
  }
  if (!error) queued_.erase(0, sent);
  writing_.swap(queued_);
  writing_now_ = true;
  asio::async_write(
      socket_, asio::buffer(writing_),
      [self = shared_from_this()](const error_code& failure, std::size_t) {
        self->on_write(failure);
      });
}

void TelnetConnection::on_write(const error_code& error) {
  writing_now_ = false;
  if (state_ == State::kClosed) return;
  if (error) {
    shut_down();
    return;
  }
  release_buffer(writing_);
  if (queued_.empty()) {
    after_output_drained();
  } else {
    start_write();  // reports the drain itself when it sends everything
  }
  assert_invariants();
}

void TelnetConnection::release_buffer(std::string& buffer) {
  if (buffer.capacity() > kBufferKeep) {
    std::string().swap(buffer);
  } else {
    buffer.clear();
  }
}

// Everything queued has left: a closing connection finishes, an open one
// reads again if it had paused for the output.
void TelnetConnection::after_output_drained() {
  if (state_ == State::kFlushing) {
    finish_flush();
  } else {
    resume_reading_if_drained();
  }
}

// ---- Idle time-out ---------------------------------------------------------

// The timer is not re-armed on every input: when it fires early (input came
// meanwhile) it waits out the rest of the time-out from the last input.
void TelnetConnection::arm_idle_timer(Clock::duration after) {
  idle_timer_.expires_after(after);
  idle_timer_.async_wait([self = shared_from_this()](const error_code& error) {
    self->on_idle_timer(error);
  });
}

void TelnetConnection::on_idle_timer(const error_code& error) {
  if (error || state_ != State::kOpen) return;
  Clock::duration idle = Clock::now() - last_input_;
  if (idle >= settings_.idle_timeout) {
    begin_close(settings_.idle_message);
    return;
  }
  arm_idle_timer(settings_.idle_timeout - idle);
}

// ---- Closing ---------------------------------------------------------------

void TelnetConnection::begin_close(std::string_view message) {
  assert(state_ == State::kOpen);
  queue_prepared(message);
  if (state_ == State::kClosed) return;  // the message overflowed the queue
  session_.stop_input();
  state_ = State::kFlushing;
  idle_timer_.cancel();
  tell_ended();
  close_timer_.expires_after(settings_.close_linger);
  close_timer_.async_wait([self = shared_from_this()](const error_code& error) {
    if (!error) self->shut_down();
  });
  read_paused_ = false;
  start_read();
  start_write();  // may finish the flush itself
  if (state_ == State::kFlushing && !writing_now_) finish_flush();
}

void TelnetConnection::finish_flush() {
  assert(state_ == State::kFlushing && !writing_now_);
  if (peer_finished_) {
    shut_down();
    return;
  }
  state_ = State::kDraining;
  error_code error;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, error);
  if (error) {
    shut_down();
    return;
  }
  start_read();
}

void TelnetConnection::shut_down() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  session_.stop_input();
  idle_timer_.cancel();
  close_timer_.cancel();
  probe_timer_.cancel();
  error_code ignored;
  socket_.close(ignored);
  // writing_ stays until its write completes (aborted): the operation still
  // refers to it.
  std::string().swap(queued_);
  tell_ended();
  report_closed();
}

void TelnetConnection::tell_ended() {
  if (ended_told_) return;
  ended_told_ = true;
  report_ended();
}

// What holds in each state (see the header's diagram).
void TelnetConnection::assert_invariants() const {
  switch (state_) {
    case State::kOpen:
      assert(!ended_told_);
      assert(read_paused_ || reading_ || peer_finished_);
      break;
    case State::kFlushing:
      assert(ended_told_ && !read_paused_);
      assert(writing_now_ || queued_.empty());
      break;
    case State::kDraining:
      assert(ended_told_ && !read_paused_);
      assert(!writing_now_ && queued_.empty());
      break;
    case State::kClosed:
      assert(ended_told_ && queued_.empty());
      break;
  }
  assert(queued_output() <= settings_.output_limit || state_ == State::kClosed);
}

}  // namespace quillmere::net
