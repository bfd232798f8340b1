/*
 * Plays the remote end of a telnet connection on a test's io_context. Connecting and sending
 * block, while receiving is a chain of asynchronous reads that advances only when the context
 * runs, as run_until() makes it do. Each read is recorded raw and then split byte by byte into
 * text and commands. A complete option command is answered at once according to the mode.
 */
#include "tests/host/net/telnet_test_client.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/write.hpp>

namespace quillmere::net::testing {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

constexpr char kSubnegotiation = '\xfa';
constexpr char kSubnegotiationEnd = '\xf0';

bool is_negotiation(char command) {
  return command == kWill || command == kWont || command == kDo ||
         command == kDont;
}

}  // namespace

bool run_until(asio::io_context& io, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A context that runs out of work stays stopped, and run_for() would then return at once
    // without running later handlers.
    if (io.stopped()) io.restart();
    io.run_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string negotiation(char command, char option) {
  // The braces build the string from a list of characters, so a zero option such as kOptionBinary
  // is kept and the length is three.
  return std::string{kIac, command, option};
}

std::string terminal_offers() {
  return negotiation(kWill, kOptionBinary) + negotiation(kDo, kOptionBinary) +
         negotiation(kDo, kOptionTerminalType) +
         negotiation(kDo, kOptionWindowSize) +
         negotiation(kWill, kOptionCharset);
}

TelnetTestClient::TelnetTestClient(asio::io_context& io, uint16_t port,
                                   Mode mode)
    : socket_(io), mode_(mode) {
  error_code error;
  asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
  socket_.connect(server, error);
  if (error) {
    ADD_FAILURE() << "cannot connect to port " << port << ": "
                  << error.message();
    closed_ = true;
    return;
  }
  start_read();
}

TelnetTestClient::~TelnetTestClient() {
  error_code ignored;
  socket_.close(ignored);
}

void TelnetTestClient::type(std::string_view bytes) {
  error_code ignored;  // typing after the server closed is allowed
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ignored);
}

void TelnetTestClient::hang_up() {
  error_code ignored;
  socket_.close(ignored);
  closed_ = true;
}

void TelnetTestClient::start_read() {
  socket_.async_read_some(asio::buffer(buffer_),
                          [this, alive = std::weak_ptr<bool>(alive_)](
                              const error_code& error, std::size_t size) {
                            // Closing the socket cancels the read, but its handler still runs
                            // later; this check keeps it from touching a destroyed client.
                            if (alive.expired()) return;
                            on_read(error, size);
                          });
}

void TelnetTestClient::on_read(const error_code& error, std::size_t size) {
  if (error) {
    ended_ = true;
    if (close_on_end) hang_up();
    return;
  }
  raw_.append(buffer_.data(), size);
  for (std::size_t i = 0; i < size; ++i) take_byte(buffer_[i]);
  // Searching all the text so far finds a request split between two reads; reported_ limits the
  // reply to one.
  if (!cursor_report.empty() && !reported_ &&
      text_.find("\x1b[6n") != std::string::npos) {
    reported_ = true;
    type(cursor_report);
  }
  if (!paused_) start_read();
}

void TelnetTestClient::take_byte(char byte) {
  // The body is dropped up to IAC SE: ff fa 18 01 ff f0 adds nothing to the text. IAC before
  // another byte clears command_ and skipping goes on.
  if (in_subnegotiation_) {
    if (command_.empty()) {
      if (byte == kIac) command_.push_back(byte);
    } else {
      if (byte == kSubnegotiationEnd) in_subnegotiation_ = false;
      command_.clear();
    }
    return;
  }
  if (command_.empty()) {
    if (byte == kIac) {
      command_.push_back(byte);
    } else {
      text_.push_back(byte);
    }
    return;
  }
  // command_ outlives a read, so a command may arrive in pieces. A doubled IAC is one ff data
  // byte; only the four negotiation commands wait for a third byte.
  command_.push_back(byte);
  if (command_.size() == 2) {
    if (byte == kIac) text_.push_back(byte);
    if (byte == kSubnegotiation) in_subnegotiation_ = true;
    if (!is_negotiation(byte)) command_.clear();
    return;
  }
  negotiations_.push_back(command_);
  answer(command_[1], command_[2]);
  command_.clear();
}

void TelnetTestClient::answer(char command, char option) {
  if (mode_ == Mode::kRaw) return;
  bool character = mode_ == Mode::kCharacter;
  if (command == kWill) {
    // In line mode ff fb 01 gets ff fe 01, or ff fd 01 once accept_echo is set.
    bool agree =
        (character && (option == kOptionEcho || option == kOptionSga)) ||
        (!character && option == kOptionEcho && accept_echo);
    type(negotiation(agree ? kDo : kDont, option));
  } else if (command == kDo) {
    bool agree = character && option == kOptionSga;
    type(negotiation(agree ? kWill : kWont, option));
  } else if (command == kWont) {
    type(negotiation(kDont, option));
  } else if (command == kDont) {
    type(negotiation(kWont, option));
  }
}

}  // namespace quillmere::net::testing
