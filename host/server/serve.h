// `quillmere serve`: the board on telnet, SSH and the web until SIGINT or
// SIGTERM.
//
// Start-up: the home's settings, its lock (host/install/home_lock.h), the
// record and message files, the accounts file (and, at the first start, the
// sysop account, whose generated password is shown once on standard output),
// the modules, the logon dialogue, the telnet listener and (unless
// ssh_listen is empty) the SSH listener with the home's host key, made when
// missing (ssh_keys.h). The console lines "Listening on ADDR:PORT" and
// "SSH listening on ADDR:PORT" say where clients connect; the host key's
// fingerprint is logged. The web terminal (unless web_listen is empty)
// says "Web terminal on http://ADDR:PORT/". The control socket
// (quillmere.sock) answers the sysop's live tool.
//
// Stop: the first signal stops accepting, tells every user the board is
// going down, runs their hang-up routines, then the modules' shutdown
// routines, closes every file and lets the last output drain (a few
// seconds at most); a second signal cuts the drain short. Exit code 0
// after a clean stop, 2 when start-up fails (with a one-line reason on
// standard error).
#ifndef QUILLMERE_HOST_SERVER_SERVE_H_
#define QUILLMERE_HOST_SERVER_SERVE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/control/live_board.h"

namespace quillmere::server {

// The sysop's live tool as the server answers it on the control socket
// (quillmere.sock in the home): the answer line to one request line, and
// the answers the socket gives by itself.
struct ControlService {
  std::function<std::string(control::LiveBoard& board,
                            std::string_view request)>
      answer;
  std::string refused_answer;    // to a client of another user
  std::string too_large_answer;  // to a request past the socket's bound
};

struct ServeOptions {
  std::filesystem::path home;
  // "ADDR:PORT" in place of the listen setting; port 0 takes any free
  // port. Empty: the setting.
  std::string listen;
  // The same for SSH in place of the ssh_listen setting ("" turns SSH
  // off). Not given: the setting.
  std::optional<std::string> ssh_listen;
  // The same for the web terminal in place of the web_listen setting (""
  // turns it off). Not given: the setting.
  std::optional<std::string> web_listen;
  // The live tool's service; none: no control socket.
  ControlService control;
};

inline constexpr int kExitStartFailed = 2;

[[nodiscard]] int serve(const ServeOptions& options);

}  // namespace quillmere::server

#endif  // QUILLMERE_HOST_SERVER_SERVE_H_
