// The reliability tests' telnet client: see board_client.h.
#include "tests/e2e/board_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

namespace quillmere::testing {
namespace {

// Plays one caller of the board over a loopback connection. send empties the screen text and
// writes a line; wait then receives bytes and passes them through decode, which takes out telnet
// commands, and take, which takes out escape sequences, until the text ends with an expected
// prompt. enter_board and post are chains of such send and wait pairs, so each relies on the
// session standing at the prompt where the step before left it.
constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr char kEsc = 27;

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the ending.
bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

BoardClient::~BoardClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool BoardClient::connect(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the socket stays in fd_, and the destructor closes it.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
      0) {
    return false;
  }
  // DONT ECHO, as a line-mode client refuses the server's echo: the board
  // starts at once, without waiting for the terminal probe's answers.
  return ::send(fd_, "\xff\xfe\x01", 3, MSG_NOSIGNAL) == 3;
}

bool BoardClient::send(std::string_view line) {
  // Emptied before the line goes out, so that the next wait cannot match a prompt left from the
  // previous answer.
  text_.clear();
  std::string out(line);
  out += "\r\n";
  std::size_t sent = 0;
  while (sent < out.size()) {
    // One call may take only part of the line, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n =
        ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

int BoardClient::wait(std::initializer_list<std::string_view> prompts,
                      std::chrono::seconds limit) {
  // Fixed once, so output that keeps trickling in cannot stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int index = 0;
    // Looked at before reading: a prompt already received returns at once, and the earliest match
    // in the list wins.
    for (std::string_view prompt : prompts) {
      if (ends_with(text_, prompt)) return index;
      ++index;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without end.
    if (left.count() <= 0) return -1;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return -1;
    char bytes[4096];
    const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
    if (n <= 0) return -1;
    decode(bytes, static_cast<std::size_t>(n));
  }
}

// Telnet commands and subnegotiations are dropped; IAC IAC is a byte 255.
void BoardClient::decode(const char* bytes, std::size_t size) {
  // The state lives in telnet_, so a command split between two reads is still recognised. Bytes
  // 255 251 1 go through states 1, 2 and 0 and add nothing to the text.
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (telnet_) {
      case 0:
        if (byte == kIac) {
          telnet_ = 1;
        } else {
          take(static_cast<char>(byte));
        }
        break;
      case 1:
        if (byte == kIac) {
          take(static_cast<char>(byte));
          telnet_ = 0;
        } else if (byte == kSb) {
          telnet_ = 3;
        } else {
          // 251 to 254 (WILL, WONT, DO, DONT) are followed by an option byte; lower commands end
          // here.
          telnet_ = byte >= kWill ? 2 : 0;
        }
        break;
      case 2:
        telnet_ = 0;
        break;
      case 3:
        if (byte == kIac) telnet_ = 4;
        break;
      default:
        telnet_ = byte == kSe ? 0 : 3;
        break;
    }
  }
}

// ANSI sequences (ESC [ ... final byte, or ESC and one character) and NUL
// bytes are dropped.
void BoardClient::take(char c) {
  switch (escape_) {
    case 0:
      if (c == kEsc) {
        escape_ = 1;
      } else if (c != '\0') {
        text_ += c;
      }
      return;
    case 1:
      escape_ = c == '[' ? 2 : 0;
      return;
    default:
      // Parameters such as digits and ';' lie below 0x40, so in ESC [ 1 ; 3 1 m only the 'm' ends
      // the sequence.
      if (c >= 0x40 && c <= 0x7e) escape_ = 0;
      return;
  }
}

bool BoardClient::enter_board(const std::string& user_id,
                              const std::string& password, int board) {
  if (wait({"(or NEW): "}) != 0) return false;
  if (!send(user_id) || wait({"Password: "}) != 0) return false;
  if (!send(password) || wait({"Select: "}) != 0) return false;
  if (!send("1") || wait({kFullMenu}) != 0) return false;
  if (!send("s " + std::to_string(board))) return false;
  return wait({kFullMenu, kSubBoardMenu}) >= 0;
}

BoardClient::Posting BoardClient::post(const std::string& subject,
                                       const std::string& text) {
  Posting posting;
  // wait gives -1 for a passed limit as well as for a closed connection, so `ended` covers both.
  auto ended = [&posting, this] {
    posting.answer = text_;
    posting.ended = true;
    return posting;
  };
  if (!send("w") || wait({"(Enter for All users): "}) != 0) return ended();
  if (!send("") || wait({"Subject: "}) != 0) return ended();
  if (!send(subject) || wait({"1: "}) != 0) return ended();
  if (!send(text) || wait({"2: "}) != 0) return ended();
  if (!send("/s")) return ended();
  // The host's line after a call it could not save ends the reply.
  const int answer = wait({kSubBoardMenu, kFullMenu, "nothing was changed.\r\n",
                           "nothing was changed.\r"});
  posting.answer = text_;
  if (answer < 0) {
    posting.ended = true;
    return posting;
  }
  static const std::regex kStored("stored as number ([0-9,]+)\\.");
  std::smatch match;
  if (std::regex_search(posting.answer, match, kStored)) {
    std::string digits = match[1];
    // The number may be shown with grouping commas: "1,234" becomes 1234. Without a match, number
    // stays empty and the posting counts as refused.
    std::erase(digits, ',');
    posting.number = std::stoi(digits);
  }
  return posting;
}

}  // namespace quillmere::testing
