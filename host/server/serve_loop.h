// The server's event loop: one Boost.Asio io_context on one thread that
// drives the Host: its timers, its status events (in rounds of one event
// of each channel that has one: one after each input line, or one per turn
// of the loop when no line came, so input lines and events interleave and
// a line waits for at most one round), a record checkpoint each second
// (handed to the record engine's worker thread), and SIGINT / SIGTERM,
// which end the loop: at once, or
// through a stop handler that winds the server down and then calls stop()
// (a second signal stops at once). Once the host has shut down, no timer
// or status event runs any more.
//
// The telnet front attaches its acceptor and connections to context().
// Every handler keeps exceptions inside: none leaves the loop.
#ifndef QUILLMERE_HOST_SERVER_SERVE_LOOP_H_
#define QUILLMERE_HOST_SERVER_SERVE_LOOP_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>

#include "host/core/host.h"

namespace quillmere::server {

class ServeLoop {
 public:
  // The loop takes over the host's work notifier.
  explicit ServeLoop(core::Host& host);
  ~ServeLoop();
  ServeLoop(const ServeLoop&) = delete;
  ServeLoop& operator=(const ServeLoop&) = delete;

  boost::asio::io_context& context() { return io_; }

  // Runs until a stop signal arrives or stop() is called.
  void run();
  // Runs the handlers that are ready now, without waiting; how many ran.
  std::size_t poll();
  void stop();

  // Runs `handler` (once) instead of stopping when the first SIGINT or
  // SIGTERM arrives; the handler must see to it that stop() is called.
  void set_stop_handler(std::function<void()> handler);

  // Called after each input line the host has handled: serves one round of
  // status events (one event of each channel that has one), in place of
  // the round at the end of the loop's turn.
  void after_line();

 private:
  void wait_for_signal();
  void on_work();
  void arm_timer();
  void serve_status_round();
  void arm_checkpoint();

  core::Host& host_;
  boost::asio::io_context io_;
  boost::asio::steady_timer timer_;
  boost::asio::steady_timer checkpoint_;
  boost::asio::signal_set signals_;
  bool status_serving_ = false;
  bool round_after_line_ = false;  // a line's round ran since the last turn
  std::function<void()> stop_handler_;
  bool stopping_ = false;
};

}  // namespace quillmere::server

#endif  // QUILLMERE_HOST_SERVER_SERVE_LOOP_H_
