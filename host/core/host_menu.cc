// The host's default menu.
#include "host/core/host_menu.h"

#include <charconv>
#include <cstring>
#include <string>

namespace quillmere::core {

std::optional<int> chosen_module(const Host& host, std::string_view line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t end = line.find(' ', start);
  // With no space after the word, `end` is npos and substr stops at the end of the line. " 2 x"
  // gives "2".
  std::string_view word = line.substr(start, end - start);
  int number = 0;
  auto [last, ec] =
      std::from_chars(word.data(), word.data() + word.size(), number);
  // The whole word must be digits that fit an int: "2x" stops early at the x, and a number too
  // large sets ec, so both just show the menu again.
  if (ec != std::errc() || last != word.data() + word.size()) {
    return std::nullopt;
  }
  if (host.module(number) == nullptr) return std::nullopt;
  return number;
}

void NumberMenu::on_line(Host& host, int channel, std::string_view line) {
  if (auto module = chosen_module(host, line)) {
    host.enter_module(channel, *module, line);
  } else {
    show(host, channel);
  }
}

void NumberMenu::show(Host& host, int channel) {
  Channel* ch = host.channel(channel);
  if (ch == nullptr) return;
  std::string menu = "\r";
  for (int m = 1; m <= host.module_count(); ++m) {
    const char* title = host.module(m)->title;
    // The length is bounded by the record's field, so a title filling it needs no terminator;
    // sizeof on the local pointer would give the pointer's size.
    menu += std::to_string(m) + "  " +
            std::string(title, ::strnlen(title, sizeof host.module(m)->title)) +
            "\r";
  }
  menu += "Select: ";
  ch->output.append(menu);
  host.send_output(channel);
}

}  // namespace quillmere::core
