// The server's event loop.
#include "host/server/serve_loop.h"

#include <boost/asio/post.hpp>
#include <csignal>
#include <utility>

#include "host/records/record_engine.h"

namespace quillmere::server {
namespace {

// How often the loop offers the record engine a checkpoint between calls.
constexpr auto kCheckpointEvery = std::chrono::seconds(1);

}  // namespace

ServeLoop::ServeLoop(core::Host& host)
    : host_(host),
      timer_(io_),
      checkpoint_(io_),
      signals_(io_, SIGINT, SIGTERM) {
  host_.set_work_notifier([this] { on_work(); });
  wait_for_signal();
  arm_timer();
  arm_checkpoint();
}

ServeLoop::~ServeLoop() { host_.set_work_notifier(nullptr); }

void ServeLoop::run() { io_.run(); }

std::size_t ServeLoop::poll() { return io_.poll(); }

void ServeLoop::stop() { io_.stop(); }

void ServeLoop::set_stop_handler(std::function<void()> handler) {
  stop_handler_ = std::move(handler);
}

void ServeLoop::wait_for_signal() {
  signals_.async_wait([this](const boost::system::error_code& error, int) {
    if (error) return;
    if (!stop_handler_ || stopping_) {
      stop();
      return;
    }
    stopping_ = true;
    wait_for_signal();  // a second signal stops at once
    stop_handler_();
  });
}

void ServeLoop::on_work() {
  arm_timer();
  if (host_.status_pending() && !status_serving_) {
    status_serving_ = true;
    boost::asio::post(io_, [this] { serve_status_round(); });
  }
}

void ServeLoop::arm_timer() {
  auto due = host_.shut_down() ? std::nullopt : host_.next_timer_due();
  if (!due) {
    timer_.cancel();
    return;
  }
  if (timer_.expiry() == *due) return;
  timer_.expires_at(*due);
  timer_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;  // cancelled: re-armed for another time
    if (host_.shut_down()) return;
    host_.run_due_timers();
    arm_timer();
  });
}

// Status events are served in rounds, one event of every channel that has
// one: after each input line (after_line), and at the end of each turn of
// the loop that served no line. Between two lines there is so at most one
// round: a search steps once per line served, never delays another user's
// line by more than that one step, and still moves on while the board is
// busy. Several searches share the rounds evenly.
void ServeLoop::after_line() {
  if (host_.shut_down() || !host_.status_pending()) return;
  host_.run_status_round();
  round_after_line_ = true;
}

void ServeLoop::serve_status_round() {
  if (host_.shut_down()) {
    status_serving_ = false;
    return;
  }
  if (!std::exchange(round_after_line_, false)) host_.run_status_round();
  if (host_.status_pending()) {
    boost::asio::post(io_, [this] { serve_status_round(); });
  } else {
    status_serving_ = false;
  }
}

void ServeLoop::arm_checkpoint() {
  checkpoint_.expires_after(kCheckpointEvery);
  checkpoint_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    host_.records().checkpoint_in_background();
    arm_checkpoint();
  });
}

}  // namespace quillmere::server
