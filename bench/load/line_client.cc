// The load generator's telnet client connection.
#include "bench/load/line_client.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace quillmere::bench {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// Connects a telnet socket, sends lines and collects the reply as plain text until it ends in one
// of the given prompts. Received bytes pass through two state machines, decode for telnet and take
// for escape sequences, and what survives lands in text_. Both keep their state in members, so a
// sequence split between two reads is still removed. Socket errors come back as false or -1.
constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;  // WILL, WONT, DO, DONT: 251..254
constexpr char kEsc = 0x1b;
constexpr std::size_t kKeptText = 64 * 1024;

}  // namespace

LineClient::LineClient(asio::any_io_executor executor) : socket_(executor) {}

asio::awaitable<bool> LineClient::connect(const asio::ip::tcp::endpoint& server,
                                          const asio::ip::address& local) {
  error_code error;
  // Binding needs an open socket, so it is opened here first; port 0 lets the system pick the
  // port. Otherwise async_connect opens it.
  if (!local.is_unspecified()) {
    socket_.open(server.protocol(), error);
    if (!error) socket_.bind({local, 0}, error);
    if (error) co_return false;
  }
  co_await socket_.async_connect(
      server, asio::redirect_error(asio::use_awaitable, error));
  if (!error) socket_.set_option(asio::ip::tcp::no_delay(true), error);
  // The server's echo refused at once, as a line-mode client answers its
  // offer: the server then starts at once, without waiting for the
  // terminal probe's answers.
  static constexpr char kRefuseEcho[] = {'\xff', '\xfe', '\x01'};
  if (!error) {
    co_await asio::async_write(
        socket_, asio::buffer(kRefuseEcho),
        asio::redirect_error(asio::use_awaitable, error));
  }
  co_return !error;
}

asio::awaitable<bool> LineClient::send_line(std::string_view line) {
  // The write refers to out_ while the coroutine is suspended, so a second send_line must not
  // start before this one has finished.
  out_.assign(line);
  out_ += "\r\n";
  error_code error;
  co_await asio::async_write(socket_, asio::buffer(out_),
                             asio::redirect_error(asio::use_awaitable, error));
  sent_at_ = Clock::now();
  co_return !error;
}

asio::awaitable<int> LineClient::read_until(
    std::span<const std::string_view> endings) {
  // Anything left from the previous reply is dropped, so an old prompt cannot satisfy this wait.
  text_.clear();
  reading_ = true;
  read_started_ = Clock::now();
  int which = -1;
  while (!ends_with_one(endings, &which)) {
    error_code error;
    const std::size_t size = co_await socket_.async_read_some(
        asio::buffer(buffer_),
        asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      reading_ = false;
      co_return -1;
    }
    // Overwritten by each chunk, so on success it holds the arrival of the one that completed the
    // prompt.
    received_at_ = Clock::now();
    decode(buffer_.data(), size);
  }
  reading_ = false;
  co_return which;
}

void LineClient::abort() {
  error_code ignored;
  // A read still pending completes with an error, which makes read_until return -1.
  socket_.close(ignored);
}

bool LineClient::ends_with_one(std::span<const std::string_view> endings,
                               int* which) const {
  for (std::size_t i = 0; i < endings.size(); ++i) {
    if (text_.ends_with(endings[i])) {
      *which = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// Telnet commands (IAC ...) and subnegotiations are dropped; IAC IAC is a
// data byte 255.
void LineClient::decode(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (telnet_) {
      case Telnet::kData:
        if (byte == kIac) {
          telnet_ = Telnet::kCommand;
        } else {
          take(static_cast<char>(byte));
        }
        break;
      case Telnet::kCommand:
        if (byte == kIac) {
          take(static_cast<char>(byte));
          telnet_ = Telnet::kData;
        } else if (byte == kSb) {
          telnet_ = Telnet::kSub;
        } else {
          // 251 to 254 carry one option byte, still to be skipped; other commands, such as 241,
          // end here.
          telnet_ = byte >= kWill ? Telnet::kOption : Telnet::kData;
        }
        break;
      case Telnet::kOption:
        telnet_ = Telnet::kData;
        break;
      case Telnet::kSub:
        if (byte == kIac) telnet_ = Telnet::kSubCommand;
        break;
      case Telnet::kSubCommand:
        telnet_ = byte == kSe ? Telnet::kData : Telnet::kSub;
        break;
    }
  }
  // Prompts are matched at the end, so the tail is kept: 131073 bytes shrink to 65536.
  if (text_.size() > 2 * kKeptText) text_.erase(0, text_.size() - kKeptText);
}

// ANSI escape sequences (ESC [ parameters final-byte, or ESC and one
// character) and NUL bytes are dropped.
void LineClient::take(char c) {
  switch (escape_) {
    case Escape::kNone:
      if (c == kEsc) {
        escape_ = Escape::kStart;
      } else if (c != '\0') {
        text_ += c;
        if (c == '.') marks_.fetch_add(1, std::memory_order_relaxed);
      }
      return;
    case Escape::kStart:
      escape_ = c == '[' ? Escape::kSequence : Escape::kNone;
      return;
    case Escape::kSequence:
      // In ESC [ 1 ; 3 1 m the digits and semicolon lie below 0x40, so only the m ends the
      // sequence.
      if (c >= 0x40 && c <= 0x7e) escape_ = Escape::kNone;
      return;
  }
}

}  // namespace quillmere::bench
