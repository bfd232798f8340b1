// The server's event loop.
#include "host/core/serve_loop.h"

#include <boost/asio/post.hpp>
#include <csignal>

#include "host/records/record_engine.h"

namespace quillmere::core {
namespace {

// How often the loop offers the record engine a checkpoint between calls.
constexpr auto kCheckpointEvery = std::chrono::seconds(1);

}  // namespace

ServeLoop::ServeLoop(Host& host)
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

// Each turn of the loop serves the input and timers that are ready and then
// one status event of every channel that has one. A search steps once per
// turn, so another user's line waits for at most one of its steps, and
// several searches share the turns evenly.
void ServeLoop::serve_status_round() {
  if (host_.shut_down()) {
    status_serving_ = false;
    return;
  }
  host_.run_status_round();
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
    records::checkpoint_idle();
    arm_checkpoint();
  });
}

}  // namespace quillmere::core
