// Turns on the serve loop for the work of SSH callers who are not on yet:
// the key exchange (the costly step: a key agreement and a signature) and
// the logon. A caller whose socket is ready waits in line, and the line is
// served one caller per turn of the loop, each turn posted behind whatever
// the loop already has ready, so the users already on get their lines
// answered between two handshakes: a burst of new callers costs each of
// them at most one handshake's delay, not the whole burst's. The handshakes
// themselves take longer in a burst, which only the new callers see.
//
// Shared by the SSH server and its connections (a connection may outlive
// the server); loop thread only.
#ifndef QUILLMERE_HOST_SSH_LOGON_TURNS_H_
#define QUILLMERE_HOST_SSH_LOGON_TURNS_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <functional>
#include <memory>

namespace quillmere::ssh {

class LogonTurns : public std::enable_shared_from_this<LogonTurns> {
 public:
  explicit LogonTurns(boost::asio::any_io_executor executor)
      : executor_(std::move(executor)) {}

  // Runs `work` in a turn of its own, after everything queued before it.
  void wait_turn(std::function<void()> work) {
    line_.push_back(std::move(work));
    if (!posted_) post_turn();
  }

 private:
  void post_turn() {
    posted_ = true;
    boost::asio::post(executor_, [self = shared_from_this()] {
      self->posted_ = false;
      if (self->line_.empty()) return;
      std::function<void()> work = std::move(self->line_.front());
      self->line_.pop_front();
      if (!self->line_.empty()) self->post_turn();
      work();
    });
  }

  boost::asio::any_io_executor executor_;
  std::deque<std::function<void()>> line_;
  bool posted_ = false;
};

}  // namespace quillmere::ssh

#endif  // QUILLMERE_HOST_SSH_LOGON_TURNS_H_
