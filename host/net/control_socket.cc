// The control socket: listener on the serve loop, blocking client.
#include "host/net/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace quillmere::net {
namespace {

namespace asio = boost::asio;
using Local = asio::local::stream_protocol;

// Whether the peer of `socket` runs as this process's user or as root.
bool peer_is_trusted(Local::socket& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED,
                   &credentials, &length) != 0) {
    return false;
  }
  return credentials.uid == 0 || credentials.uid == ::geteuid();
}

// The socket file is replaced only when it is a socket: a regular file of
// that name is the sysop's, and binding then fails with a clear reason.
void remove_stale_socket(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
    ::unlink(path.c_str());
  }
}

}  // namespace

// One connection: read one request line (bounded), answer, close. Keeps
// itself alive through its handlers. What it needs of the listener is
// shared, so a client whose handlers outlive the listener touches nothing
// freed, and one that finishes reading after stop() runs no request.
class ControlListener::Client
    : public std::enable_shared_from_this<ControlListener::Client> {
 public:
  Client(Local::socket socket, std::shared_ptr<Shared> shared)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        shared_(std::move(shared)) {
    ++shared_->live_clients;
  }
  ~Client() { --shared_->live_clients; }

  void start() {
    timer_.expires_after(shared_->options.timeout);
    timer_.async_wait(
        [self = shared_from_this()](const boost::system::error_code& error) {
          if (!error) self->close();
        });
    read_more();
  }

  void answer_and_close(std::string answer) {
    answer_ = std::move(answer);
    answer_ += '\n';
    asio::async_write(
        socket_, asio::buffer(answer_),
        [self = shared_from_this()](const boost::system::error_code&,
                                    std::size_t) { self->close(); });
  }

 private:
  void read_more() {
    socket_.async_read_some(
        asio::buffer(chunk_),
        [self = shared_from_this()](const boost::system::error_code& error,
                                    std::size_t count) {
          self->on_read(error, count);
        });
  }

  void on_read(const boost::system::error_code& error, std::size_t count) {
    if (error) return close();
    std::string_view got(chunk_.data(), count);
    std::size_t end = got.find('\n');
    std::size_t take = end == std::string_view::npos ? count : end;
    if (request_.size() + take > shared_->options.max_request) {
      return answer_and_close(shared_->options.too_large_answer);
    }
    request_.append(got.substr(0, take));
    if (end == std::string_view::npos) return read_more();
    if (shared_->stopped) return close();
    answer_and_close(shared_->handler(request_));
  }

  void close() {
    timer_.cancel();
    boost::system::error_code ignored;
    socket_.shutdown(Local::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  Local::socket socket_;
  asio::steady_timer timer_;
  std::shared_ptr<Shared> shared_;
  std::array<char, 4096> chunk_{};
  std::string request_;
  std::string answer_;
};

ControlListener::ControlListener(asio::io_context& io, ControlOptions options,
                                 Handler handler, Notice on_notice)
    : on_notice_(std::move(on_notice)),
      acceptor_(io),
      shared_(std::make_shared<Shared>(
          Shared{std::move(options), std::move(handler), 0, false})) {}

ControlListener::~ControlListener() { stop(); }

boost::system::error_code ControlListener::start() {
  boost::system::error_code error;
  const std::filesystem::path& path = shared_->options.path;
  if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return make_error_code(boost::system::errc::filename_too_long);
  }
  remove_stale_socket(path);
  Local::endpoint endpoint(path.native());
  acceptor_.open(endpoint.protocol(), error);
  if (error) return error;
  // The file is made by bind: a narrow umask makes it 0600 from the start,
  // so there is no moment in which another user could connect.
  mode_t previous = ::umask(0177);
  acceptor_.bind(endpoint, error);
  ::umask(previous);
  if (error) return error;
  acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) return error;
  started_ = true;
  accept_next();
  return {};
}

void ControlListener::stop() {
  if (!started_) return;
  started_ = false;
  shared_->stopped = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  ::unlink(shared_->options.path.c_str());
}

void ControlListener::accept_next() {
  acceptor_.async_accept(
      [this](const boost::system::error_code& error, Local::socket socket) {
        if (error == asio::error::operation_aborted || !started_) return;
        if (!error) {
          if (shared_->live_clients >= shared_->options.max_clients) {
            on_notice_("control socket: too many clients at once, one closed");
          } else {
            bool trusted = peer_is_trusted(socket);
            auto client = std::make_shared<Client>(std::move(socket), shared_);
            if (trusted) {
              client->start();
            } else {
              on_notice_("control socket: refused a client of another user");
              client->answer_and_close(shared_->options.refused_answer);
            }
          }
        }
        accept_next();
      });
}

}  // namespace quillmere::net
