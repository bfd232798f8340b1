// One telnet client connection of the load generator: sends lines and
// reads what the server sends back as plain text, until it ends with a
// prompt the caller expects.
//
// The client refuses the server's echo (DONT ECHO, sent as it connects)
// and answers nothing else, so the server treats it as a line-mode client
// (it echoes nothing, and sends no terminal probe) and the client sends
// whole lines ending in CR LF. Received bytes are decoded as they come:
// telnet commands are dropped, as are ANSI escape sequences (colours, the
// clear-screen of a form feed), so prompts are matched on visible text.
//
// Single-threaded: a client belongs to the io_context it was made on and
// is used from one coroutine at a time.
#ifndef QUILLMERE_BENCH_LOAD_LINE_CLIENT_H_
#define QUILLMERE_BENCH_LOAD_LINE_CLIENT_H_

// clang-format off
#include <utility>  // before Asio's awaitable.hpp, which needs std::exchange
// clang-format on
#include <array>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmere::bench {

class LineClient {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LineClient(boost::asio::any_io_executor executor);
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  // Connects from `local` (an address of this host; unspecified: any).
  boost::asio::awaitable<bool> connect(
      const boost::asio::ip::tcp::endpoint& server,
      const boost::asio::ip::address& local = {});
  // Sends `line` and CR LF; true when written. sent_at() is then the time
  // the write completed (the line's last byte was handed to the kernel).
  boost::asio::awaitable<bool> send_line(std::string_view line);
  // Reads until the text received since the previous read_until ends with
  // one of `endings`; the index of that ending, or -1 when the connection
  // failed, closed or was aborted. received_at() is then the time the
  // last byte arrived.
  boost::asio::awaitable<int> read_until(
      std::span<const std::string_view> endings);

  // The text of the last read_until (at most its last 64 KiB).
  const std::string& text() const { return text_; }
  Clock::time_point sent_at() const { return sent_at_; }
  Clock::time_point received_at() const { return received_at_; }

  // A read running since before `limit` is overdue (the watchdog aborts
  // it).
  bool overdue(Clock::time_point limit) const {
    return reading_ && read_started_ < limit;
  }
  // Closes the socket: a pending read or write fails.
  void abort();

  // Progress marks received so far: the dots a search prints, one for each
  // message it examines. May be read from any thread.
  int64_t marks() const { return marks_.load(std::memory_order_relaxed); }

 private:
  enum class Telnet { kData, kCommand, kOption, kSub, kSubCommand };
  enum class Escape { kNone, kStart, kSequence };

  void decode(const char* bytes, std::size_t size);
  void take(char c);
  bool ends_with_one(std::span<const std::string_view> endings,
                     int* which) const;

  boost::asio::ip::tcp::socket socket_;
  std::array<char, 16384> buffer_;
  std::string text_;
  std::string out_;
  Telnet telnet_ = Telnet::kData;
  Escape escape_ = Escape::kNone;
  bool reading_ = false;
  Clock::time_point read_started_;
  Clock::time_point sent_at_;
  Clock::time_point received_at_;
  std::atomic<int64_t> marks_{0};
};

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_LOAD_LINE_CLIENT_H_
