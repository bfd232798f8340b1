// The server's event loop: one Boost.Asio io_context on one thread that
// drives the Host: its timers, its status events (one at a time, between
// the other handlers, so input lines and events interleave), idle record
// checkpoints, and SIGINT / SIGTERM, which end the loop.
//
// The telnet front attaches its acceptor and connections to context().
// Every handler keeps exceptions inside: none leaves the loop.
#ifndef QUILLMERE_HOST_CORE_SERVE_LOOP_H_
#define QUILLMERE_HOST_CORE_SERVE_LOOP_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/core/host.h"

namespace quillmere::core {

class ServeLoop {
 public:
  // The loop takes over the host's work notifier.
  explicit ServeLoop(Host& host);
  ~ServeLoop();
  ServeLoop(const ServeLoop&) = delete;
  ServeLoop& operator=(const ServeLoop&) = delete;

  boost::asio::io_context& context() { return io_; }

  // Runs until a stop signal arrives or stop() is called.
  void run();
  // Runs the handlers that are ready now, without waiting; how many ran.
  std::size_t poll();
  void stop();

 private:
  void on_work();
  void arm_timer();
  void serve_one_status_event();
  void arm_checkpoint();

  Host& host_;
  boost::asio::io_context io_;
  boost::asio::steady_timer timer_;
  boost::asio::steady_timer checkpoint_;
  boost::asio::signal_set signals_;
  bool status_serving_ = false;
};

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_SERVE_LOOP_H_
