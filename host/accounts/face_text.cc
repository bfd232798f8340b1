// The welcome and news texts.
#include "host/accounts/face_text.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace quillmere::accounts {
namespace {

constexpr char kEscape = '\x1b';

bool is_dropped_control(unsigned char c) {
  // Takes an unsigned char because CP437 bytes from 0x80 up would be negative as a signed char,
  // fall below 0x20 and be dropped.
  return (c < 0x20 && c != static_cast<unsigned char>(kEscape)) || c == 0x7f;
}

}  // namespace

// "a\r\nb\n\tc" becomes "a\rb\rc\r". CR and LF are handled before the control test, which would
// drop them.
std::string board_text(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\r') {
      // Skips the LF of a pair, so that it makes no second line end.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      text += '\r';
    } else if (c == '\n') {
      text += '\r';
    } else if (!is_dropped_control(static_cast<unsigned char>(c))) {
      text += c;
    }
  }
  if (!text.empty() && text.back() != '\r') text += '\r';
  return text;
}

std::string read_face_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
      spdlog::warn("{} could not be read: {}", path.string(),
                   std::strerror(errno));
    }
    return {};
  }
  // One byte over the limit, so a longer file shows itself.
  std::string raw(kFaceTextLongest + 1, '\0');
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  // A shorter file leaves the stream failed, but gcount still tells how much arrived.
  raw.resize(static_cast<std::size_t>(in.gcount()));
  if (raw.size() > kFaceTextLongest) {
    spdlog::warn("{} is longer than {} bytes: only the first {} are shown",
                 path.string(), kFaceTextLongest, kFaceTextLongest);
    raw.resize(kFaceTextLongest);
  }
  return board_text(raw);
}

}  // namespace quillmere::accounts
