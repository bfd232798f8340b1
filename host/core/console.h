// The host console and the host's log.
//
// The console shows the lines a sysop should see on the terminal that runs
// the server (module banners, notices, failed commits, fatal errors). Each
// line goes to the log as it comes and is kept in memory (the most recent
// kKeptLines) for the test harness and a later status display. Control
// characters are shown as '?', so no text can drive the sysop's terminal.
//
// The log is spdlog's default logger; use_standard_error_log() makes it
// write one time-stamped line per event to standard error. Nothing secret
// may be written to it: passwords and message texts never are.
//
// Single-threaded, like the rest of the host.
#ifndef QUILLMERE_HOST_CORE_CONSOLE_H_
#define QUILLMERE_HOST_CORE_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::core {

class Console {
 public:
  static constexpr std::size_t kKeptLines = 4096;

  // Shows one line (in the log); with echo off it is only kept in memory.
  void line(std::string_view text);
  // The same for a fault the sysop must see: logged as an error.
  void error(std::string_view text);
  // The two lines of a module's console notice.
  void notice(std::string_view line1, std::string_view line2);

  void set_echo(bool echo) { echo_ = echo; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void keep(std::string shown);

  std::vector<std::string> lines_;
  bool echo_ = true;
};

// The text with control characters replaced by '?'.
std::string printable(std::string_view text);

// The text as it may appear in a log line: printable() and cut to `longest`
// characters, so that what a client typed cannot forge or flood the log.
std::string log_safe(std::string_view text, std::size_t longest = 60);

// Makes spdlog's default logger write "<date> <time> <level> <text>" lines
// to standard error. Call once, at program start.
void use_standard_error_log();

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_CONSOLE_H_
