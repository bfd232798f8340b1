// The daily upkeep's state file and the times derived from it.
#include "host/core/upkeep_schedule.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace quillmere::core {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Keeps the time of the last daily upkeep in a one-value text file and works out when the next run
// is due. write_last_upkeep() formats the time with state_text() and swaps the file in by a
// rename; read_last_upkeep() takes it back through parse_time_line(), which must accept what
// state_text() writes, so the two change together. The two time functions touch no file and work
// only on their arguments.
constexpr std::string_view kKey = "last_daily_upkeep";
// The longest state file read: a few lines; anything larger is not ours.
constexpr std::uintmax_t kLargestStateFile = 4096;

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The seconds of a "last_daily_upkeep = <seconds>" line; false for any
// other line.
bool parse_time_line(std::string_view line, int64_t& seconds) {
  // A longer key sharing this beginning fails at the next test, since after the key and blanks
  // only '=' may follow.
  if (!line.starts_with(kKey)) return false;
  line = trimmed(line.substr(kKey.size()));
  if (!line.starts_with('=')) return false;
  line = trimmed(line.substr(1));
  const char* end = line.data() + line.size();
  auto [stop, error] = std::from_chars(line.data(), end, seconds);
  // Trailing characters, an overflow, an empty value and a time before 1970 all fail here.
  return error == std::errc() && stop == end && seconds >= 0;
}

std::string state_text(system_clock::time_point when) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch())
          .count();
  std::ostringstream text;
  text << "# When the daily upkeep last ran. Written by the host; do not "
          "edit.\n"
       << kKey << " = " << seconds << "\n";
  return text.str();
}

}  // namespace

LastUpkeep read_last_upkeep(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error)) return LastUpkeep{};
  LastUpkeep unreadable{LastUpkeep::State::kUnreadable, {}};
  const std::uintmax_t size = fs::file_size(file, error);
  // The size is tested before the file is opened, so a huge file is never read into `line`.
  if (error || size > kLargestStateFile) return unreadable;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    int64_t seconds = 0;
    // The first line that is neither blank nor a comment decides the result; later lines are not
    // looked at.
    if (!parse_time_line(text, seconds)) return unreadable;
    return LastUpkeep{LastUpkeep::State::kKnown,
                      system_clock::time_point(std::chrono::seconds(seconds))};
  }
  return unreadable;
}

std::string write_last_upkeep(const fs::path& file,
                              system_clock::time_point when) {
  // Appends to the file name, so the new file lies in the same directory and the rename need not
  // cross file systems.
  fs::path written = file;
  written += ".new";
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << state_text(when);
    // Forces buffered bytes out so that a failed write shows in the test below; the block's end
    // then closes the file before it is renamed.
    out.flush();
    if (!out) return "cannot write " + written.string();
  }
  std::error_code error;
  fs::rename(written, file, error);
  if (error) {
    // A second error code keeps the reason for the failed rename for the message.
    std::error_code ignored;
    fs::remove(written, ignored);
    return "cannot replace " + file.string() + ": " + error.message();
  }
  return std::string();
}

bool upkeep_overdue(system_clock::time_point last,
                    system_clock::time_point now) {
  return now - last > std::chrono::hours(24);
}

std::chrono::seconds until_next(const LocalTime& now, int hour, int minute) {
  const int now_seconds = now.hour * 3600 + now.minute * 60 + now.second;
  const int target = hour * 3600 + minute * 60;
  int delay = target - now_seconds;
  // At 23:30 with a target of 03:00 the difference is 10800 - 84600 = -73800, and a day more gives
  // 12600 seconds. Zero also moves on a day, so a timer armed at the target minute does not fire
  // again at once.
  if (delay <= 0) delay += 24 * 3600;
  return std::chrono::seconds(delay);
}

}  // namespace quillmere::core
