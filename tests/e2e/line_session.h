// A caller for the end-to-end tests that the test itself drives between
// other steps (the live tool's tests): a plain TCP connection to the telnet
// front that refuses every telnet option (so the server works in line
// mode), sends lines and waits for texts. Every wait is bounded.
#ifndef QUILLMERE_TESTS_E2E_LINE_SESSION_H_
#define QUILLMERE_TESTS_E2E_LINE_SESSION_H_

#include <chrono>
#include <string>
#include <string_view>

namespace quillmere::testing {

class LineSession {
 public:
  // Connects to 127.0.0.1:`port`; connected() says whether it did.
  explicit LineSession(int port);
  ~LineSession();
  LineSession(const LineSession&) = delete;
  LineSession& operator=(const LineSession&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends `line` and a line end.
  void send_line(std::string_view line);
  // Reads until what arrived after the last wait holds `text`; whether it
  // came within `limit`. The text read so far stays in transcript().
  bool wait_for(std::string_view text,
                std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads whatever comes for `span`; whether the server closed meanwhile.
  bool closed_within(std::chrono::milliseconds span);
  // Everything received, telnet commands removed.
  const std::string& transcript() const { return received_; }
  // What arrived since the last successful wait_for.
  std::string unread() const { return received_.substr(read_to_); }

  // Sends `send` then waits for `expect`; the logon dialogue in one call.
  bool answer(std::string_view send, std::string_view expect);
  // User-ID and password, up to the host's top menu.
  bool log_on(std::string_view user_id, std::string_view password);

 private:
  // Reads once (at most until `deadline`); false on close or time-out.
  bool read_some(std::chrono::steady_clock::time_point deadline);
  void take(const unsigned char* bytes, std::size_t count);

  int fd_ = -1;
  std::string received_;
  std::size_t read_to_ = 0;
  int telnet_state_ = 0;  // of the command filter in take()
  bool peer_closed_ = false;
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_E2E_LINE_SESSION_H_
