// What the web terminal decides from a request before it serves it, apart
// from any socket: whether its Origin may open the terminal, which address
// is the caller's, and what a message from the page asks for. The server
// (web_server.h) and the connection (web_connection.h) call these; the
// tests call them with plain strings.
#ifndef QUILLMERE_HOST_WEB_WEB_REQUEST_H_
#define QUILLMERE_HOST_WEB_WEB_REQUEST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::web {

// Whether a request whose Origin header is `origin` (empty: no header, as
// from a program that is no browser page) may be served, arriving for
// `host` (its Host header) over TLS or not. Allowed: no Origin, the page's
// own origin ("http://" or "https://" and the host), or one of `allowed`.
// Origins compare without regard to case.
bool origin_allowed(std::string_view origin, std::string_view host, bool tls,
                    const std::vector<std::string>& allowed);

// An IP address in the form the limits count it by (IPv4 clients of an
// IPv6 socket in their IPv4 form); empty when `text` is no IP address.
std::string normal_address(std::string_view text);

// The caller's address for a request from `peer` (an IP address as text)
// with the X-Forwarded-For header `forwarded_for` (empty: none). Only a
// request from `trusted_proxy` (empty: none) may name the caller: it is
// the last address in the header, the one the proxy added. From anywhere
// else, or when that entry is no IP address, the caller is `peer`.
std::string caller_address(const std::string& peer,
                           std::string_view forwarded_for,
                           const std::string& trusted_proxy);

// The messages the page sends, each one binary WebSocket message whose
// first byte says what it is:
//   0x00 keys...           the bytes the caller typed
//   0x01 cc cc rr rr       the terminal's size: columns and rows, each
//                          two bytes, high byte first
inline constexpr char kKeysMessage = 0x00;
inline constexpr char kResizeMessage = 0x01;
// The largest terminal a resize may announce, each way.
inline constexpr int kLargestTerminal = 4096;

struct PageMessage {
  enum class Kind { kKeys, kResize, kInvalid };
  Kind kind = Kind::kInvalid;
  std::string_view keys;  // kKeys: the typed bytes (a view of the message)
  int columns = 0;        // kResize: 1 to kLargestTerminal
  int rows = 0;
};

// What `message` (a binary message from the page) asks for; kInvalid for
// an empty message, an unknown kind, or a resize of the wrong length or
// size.
PageMessage parse_page_message(std::string_view message);

// The resize message the page sends (for tests and tools).
std::string resize_message(int columns, int rows);

}  // namespace quillmere::web

#endif  // QUILLMERE_HOST_WEB_WEB_REQUEST_H_
