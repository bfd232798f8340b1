// Request decisions of the web terminal: see web_request.h.
#include "host/web/web_request.h"

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

#include "host/fronts/tcp_listener.h"

namespace quillmere::web {
namespace {

namespace asio = boost::asio;

// Turns header text and message bytes into decisions, keeping no state between calls. Header
// values arrive as the client wrote them, so each function has a fallback for text it cannot use:
// no match, the peer's address or kInvalid. caller_address() runs the forwarded entry through
// trimmed() and normal_address(), and parse_page_message() reads back what resize_message()
// writes.
bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters fold, whatever the locale; other bytes must match exactly.
    auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// The casts stop a signed char from spreading its sign bit: 0x01 0x2c gives 256 + 44 = 300, and
// 0x00 0x80 gives 128. The caller checks that at + 1 is within the message.
int two_bytes(std::string_view bytes, std::size_t at) {
  return (static_cast<unsigned char>(bytes[at]) << 8) |
         static_cast<unsigned char>(bytes[at + 1]);
}

}  // namespace

bool origin_allowed(std::string_view origin, std::string_view host, bool tls,
                    const std::vector<std::string>& allowed) {
  if (origin.empty()) return true;
  if (!host.empty()) {
    std::string own =
        std::string(tls ? "https://" : "http://") + std::string(host);
    if (same_text_ignoring_case(origin, own)) return true;
  }
  for (const std::string& entry : allowed) {
    if (same_text_ignoring_case(origin, entry)) return true;
  }
  return false;
}

std::string normal_address(std::string_view text) {
  boost::system::error_code error;
  asio::ip::address address = asio::ip::make_address(std::string(text), error);
  if (error) return {};
  return fronts::address_text(address);
}

std::string caller_address(const std::string& peer,
                           std::string_view forwarded_for,
                           const std::string& trusted_proxy) {
  // The addresses are compared as text, so trusted_proxy must be spelled in the same form as the
  // peer's address.
  if (trusted_proxy.empty() || forwarded_for.empty() || peer != trusted_proxy) {
    return peer;
  }
  // Entries before the last comma may come from the client itself. "a, b" leaves " b", trimmed to
  // "b".
  std::size_t comma = forwarded_for.rfind(',');
  std::string_view last = comma == std::string_view::npos
                              ? forwarded_for
                              : forwarded_for.substr(comma + 1);
  std::string caller = normal_address(trimmed(last));
  return caller.empty() ? peer : caller;
}

PageMessage parse_page_message(std::string_view message) {
  PageMessage parsed;
  if (message.empty()) return parsed;
  switch (message[0]) {
    case kKeysMessage:
      parsed.kind = PageMessage::Kind::kKeys;
      // The view is valid only as long as the message's buffer. A lone kind byte gives kKeys with
      // no keys.
      parsed.keys = message.substr(1);
      break;
    case kResizeMessage: {
      // Leaving the switch early keeps the kind at kInvalid.
      if (message.size() != 5) break;
      int columns = two_bytes(message, 1);
      int rows = two_bytes(message, 3);
      if (columns < 1 || columns > kLargestTerminal || rows < 1 ||
          rows > kLargestTerminal) {
        break;
      }
      parsed.kind = PageMessage::Kind::kResize;
      parsed.columns = columns;
      parsed.rows = rows;
      break;
    }
    default:
      break;
  }
  return parsed;
}

std::string resize_message(int columns, int rows) {
  // The character list keeps zero bytes: 80 by 24 becomes 01 00 50 00 18. Sizes are not checked
  // here, and bits above the low 16 are dropped.
  return {kResizeMessage, static_cast<char>((columns >> 8) & 0xff),
          static_cast<char>(columns & 0xff),
          static_cast<char>((rows >> 8) & 0xff),
          static_cast<char>(rows & 0xff)};
}

}  // namespace quillmere::web
