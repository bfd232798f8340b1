// The host console: the lines a sysop sees on the terminal that runs the
// server (module banners, notices, failed commits, fatal errors).
//
// Each line goes to standard output as it comes and is kept in memory (the
// most recent kKeptLines) for the test harness and a later status display.
// Control characters are shown as '?', so no text can drive the sysop's
// terminal.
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

  // Shows one line; `echo` false keeps it only in memory (tests).
  void line(std::string_view text);
  // The two lines of a module's console notice.
  void notice(std::string_view line1, std::string_view line2);

  void set_echo(bool echo) { echo_ = echo; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  bool echo_ = true;
};

// The text with control characters replaced by '?'.
std::string printable(std::string_view text);

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_CONSOLE_H_
