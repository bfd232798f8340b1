// A telnet client for the server tests: connects to 127.0.0.1 over real
// TCP on the test's io_context, records every byte it receives, separates
// the telnet commands from the text and answers option negotiation the way
// a character-mode client, a line-mode client or a raw socket would.
//
// Everything runs on the test's thread: the client's reads are handlers on
// the same io_context as the server, so tests drive both with run_until().
#ifndef QUILLMERE_TESTS_HOST_NET_TELNET_TEST_CLIENT_H_
#define QUILLMERE_TESTS_HOST_NET_TELNET_TEST_CLIENT_H_

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::net::testing {

// Runs `io` until `done` holds or `limit` passes; whether `done` held.
bool run_until(boost::asio::io_context& io, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Telnet bytes for building expectations.
inline constexpr char kIac = '\xff';
inline constexpr char kWill = '\xfb';
inline constexpr char kWont = '\xfc';
inline constexpr char kDo = '\xfd';
inline constexpr char kDont = '\xfe';
inline constexpr char kOptionEcho = '\x01';
inline constexpr char kOptionSga = '\x03';
inline constexpr char kOptionBinary = '\x00';
inline constexpr char kOptionTerminalType = '\x18';
inline constexpr char kOptionWindowSize = '\x1f';
inline constexpr char kOptionCharset = '\x2a';
// What the server offers besides character mode.
std::string terminal_offers();

// "IAC <command> <option>" as a string.
std::string negotiation(char command, char option);

class TelnetTestClient {
 public:
  enum class Mode {
    kCharacter,  // agrees to the server's ECHO and SUPPRESS-GO-AHEAD
    kLine,       // refuses both (until accept_echo is set: see below)
    kRaw,        // answers nothing, like a plain socket
  };

  // Connects at once (the server's backlog completes the connection
  // before it is accepted) and starts reading. Fails the test when the
  // connection cannot be made.
  TelnetTestClient(boost::asio::io_context& io, uint16_t port, Mode mode);
  ~TelnetTestClient();
  TelnetTestClient(const TelnetTestClient&) = delete;
  TelnetTestClient& operator=(const TelnetTestClient&) = delete;

  // Sends raw bytes (telnet commands included, nothing escaped).
  void type(std::string_view bytes);

  // Every byte received so far.
  const std::string& raw() const { return raw_; }
  // The received data with telnet commands removed.
  const std::string& text() const { return text_; }
  // The negotiation commands received, each as negotiation(command, option).
  const std::vector<std::string>& negotiations() const { return negotiations_; }
  // Whether the connection is over: the server ended it (the client then
  // closes its socket, as telnet does) or hang_up() was called.
  bool closed() const { return closed_; }

  // Stops reading after the read in flight: the kernel buffers what
  // arrives until its buffers fill, as with a client that never reads.
  void pause_reading() { paused_ = true; }

  // Drops the connection.
  void hang_up();

  // A line-mode client that lets the server echo when the server asks
  // again, as a client does for a password.
  bool accept_echo = false;
  // Typed once the text asks for the cursor position (ESC [ 6 n), as a
  // terminal answers; empty, the default: never (a dumb terminal).
  std::string cursor_report;
  // Closes the socket when the server ends the stream, as telnet does;
  // false keeps it open, as a client that never notices would.
  bool close_on_end = true;

  // Whether the server has ended the stream (or the connection failed).
  bool ended() const { return ended_; }

 private:
  void start_read();
  void on_read(const boost::system::error_code& error, std::size_t size);
  void take_byte(char byte);
  void answer(char command, char option);

  boost::asio::ip::tcp::socket socket_;
  Mode mode_;
  std::string raw_;
  std::string text_;
  std::vector<std::string> negotiations_;
  std::array<char, 4096> buffer_;
  // Telnet command parsing: the bytes of the command seen so far, empty
  // outside one.
  std::string command_;
  bool in_subnegotiation_ = false;
  bool closed_ = false;
  bool ended_ = false;
  bool paused_ = false;
  bool reported_ = false;
  // Read handlers still pending after the client is gone do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmere::net::testing

#endif  // QUILLMERE_TESTS_HOST_NET_TELNET_TEST_CLIENT_H_
