// The host console and the host's log.
#include "host/core/console.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace quillmere::core {

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the cast keeps them as they are.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return shown;
}

std::string log_safe(std::string_view text, std::size_t longest) {
  // The dots come on top of the limit: with 60, a text of 61 characters gives 63.
  if (text.size() <= longest) return printable(text);
  return printable(text.substr(0, longest)) + "...";
}

void Console::line(std::string_view text) {
  std::string shown = printable(text);
  if (echo_) spdlog::info("{}", shown);
  keep(std::move(shown));
}

void Console::error(std::string_view text) {
  std::string shown = printable(text);
  if (echo_) spdlog::error("{}", shown);
  keep(std::move(shown));
}

void Console::keep(std::string shown) {
  // A full list drops its older half at once, so most lines are added without shifting the rest:
  // 4096 lines become 2048, then 2049 with the new one.
  if (lines_.size() == kKeptLines) {
    lines_.erase(lines_.begin(), lines_.begin() + kKeptLines / 2);
  }
  lines_.push_back(std::move(shown));
}

void Console::notice(std::string_view line1, std::string_view line2) {
  line(line1);
  line(line2);
}

void use_standard_error_log() {
  // The plain (not colour) sink: the log is often redirected to a file.
  auto logger = spdlog::stderr_logger_st("quillmere");
  logger->set_pattern("%Y-%m-%d %H:%M:%S %l %v");
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

}  // namespace quillmere::core
