// The running board as the sysop's tool sees it through the control socket:
// the host and its accounts, who is on, and the few things a sysop does to
// a running board (log a user off, send everyone a line). The server
// implements it; the tool's commands run against it inside the server.
//
// Everything here runs on the serve loop's thread, between the users'
// lines; a request of the tool is one call of the loop like a typed line.
#ifndef QUILLMERE_HOST_CONTROL_LIVE_BOARD_H_
#define QUILLMERE_HOST_CONTROL_LIVE_BOARD_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/accounts/account_file.h"
#include "host/core/host.h"
#include "host/core/settings.h"

namespace quillmere::control {

// One connection as `quillmere who` lists it.
struct SessionView {
  int channel = 0;
  std::string user_id;  // empty while the caller has not logged on
  std::string front;    // "telnet", ...
  std::string address;
  std::chrono::system_clock::time_point connected_since{};
  std::chrono::seconds idle{0};
  std::string where;  // "logon", "top menu", "editor" or a module's title
};

struct BoardStatus {
  std::chrono::seconds uptime{0};
  int users_on = 0;
  int connections = 0;
  int channels_free = 0;
  uint64_t lines_served = 0;
  // Each record database file of the home (with its write-ahead log) and
  // its size in bytes.
  std::vector<std::pair<std::string, uint64_t>> record_files;
};

class LiveBoard {
 public:
  virtual ~LiveBoard() = default;

  virtual core::Host& host() = 0;
  virtual accounts::AccountFile& accounts() = 0;
  virtual const core::Settings& settings() const = 0;

  virtual std::vector<SessionView> sessions() const = 0;
  virtual BoardStatus status() const = 0;
  // Logs the user `user_id` (ignoring case) off: `message` (one line; may
  // be empty) is their last output, their hang-up routines run now, the
  // connection closes, and the security log records a kick for `reason`.
  // False when that user is not on.
  virtual bool log_off(std::string_view user_id, std::string_view message,
                       std::string_view reason) = 0;
  // Sends `text` (one line) to every logged-on user between their lines;
  // a user in the editor gets it when the editor closes. How many users it
  // went or will go to.
  virtual int broadcast(std::string_view text) = 0;
  // Applies changed terminal settings to the session at `channel` (its
  // character set, pager and colour), as a logon would.
  virtual void apply_terminal_settings(
      int channel, const core::TerminalSettings& settings) = 0;
};

// The name of the control socket in the home.
inline constexpr const char* kControlSocketName = "quillmere.sock";

}  // namespace quillmere::control

#endif  // QUILLMERE_HOST_CONTROL_LIVE_BOARD_H_
