// The live tool's protocol on the control socket: one request line, one
// answer line, each a JSON object.
//
//   request  {"arguments": ["user", "add", "--home", "var", "Ann", ...],
//             "input": "the line the tool read on standard input"}
//   answer   {"exit": 0, "out": "what the command printed", "err": "..."}
//
// "input" is present only when the command reads standard input (a
// password); it is never logged. Texts are UTF-8; a byte that is not is
// sent as U+FFFD.
#ifndef QUILLMERE_TOOLS_LIVE_PROTOCOL_H_
#define QUILLMERE_TOOLS_LIVE_PROTOCOL_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::tools {

struct LiveRequest {
  std::vector<std::string> arguments;
  std::optional<std::string> input;
};

struct LiveAnswer {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Requests past this many arguments, or arguments longer than this, are
// malformed: no command of the tool takes so many.
inline constexpr std::size_t kMostArguments = 256;
inline constexpr std::size_t kLongestArgument = 4096;

std::string encode_request(const LiveRequest& request);
// The request of `line`; nothing, with the reason in `error`, when it is
// not one (not JSON, not an object, a field of the wrong type, too many or
// too long arguments).
std::optional<LiveRequest> decode_request(std::string_view line,
                                          std::string& error);

std::string encode_answer(const LiveAnswer& answer);
// The answer of `line`; nothing when it is not one.
std::optional<LiveAnswer> decode_answer(std::string_view line);

}  // namespace quillmere::tools

#endif  // QUILLMERE_TOOLS_LIVE_PROTOCOL_H_
