// The host console.
#include "host/core/console.h"

#include <iostream>

namespace quillmere::core {

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return shown;
}

void Console::line(std::string_view text) {
  std::string shown = printable(text);
  if (echo_) std::cout << shown << std::endl;
  if (lines_.size() == kKeptLines) {
    lines_.erase(lines_.begin(), lines_.begin() + kKeptLines / 2);
  }
  lines_.push_back(std::move(shown));
}

void Console::notice(std::string_view line1, std::string_view line2) {
  line(line1);
  line(line2);
}

}  // namespace quillmere::core
