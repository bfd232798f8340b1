// The control socket's request reader, given any line a local process can
// send the running server.
//
// What must hold: a line is either refused with a reason or read as a
// request within the limits (a command first, at most kMostArguments
// arguments of at most kLongestArgument bytes); a request read, written
// again and read back is the same request; and an answer line is read or
// refused without harm, whatever it holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/support/fuzz_support.h"
#include "tools/live_protocol.h"

namespace {

using quillmere::fuzz::shown;
using quillmere::tools::decode_answer;
using quillmere::tools::decode_request;
using quillmere::tools::encode_request;
using quillmere::tools::kLongestArgument;
using quillmere::tools::kMostArguments;
using quillmere::tools::LiveRequest;

bool same(const LiveRequest& a, const LiveRequest& b) {
  return a.arguments == b.arguments && a.input == b.input;
}

void check_request(std::string_view line) {
  std::string error;
  const std::optional<LiveRequest> request = decode_request(line, error);
  if (!request) {
    FUZZ_CHECK(!error.empty(), "refused without a reason: " + shown(line));
    return;
  }
  FUZZ_CHECK(!request->arguments.empty(), "no command in " + shown(line));
  FUZZ_CHECK(request->arguments.size() <= kMostArguments,
             "too many arguments kept from " + shown(line));
  for (const std::string& argument : request->arguments) {
    FUZZ_CHECK(argument.size() <= kLongestArgument,
               "too long an argument kept from " + shown(line));
  }
  const std::string again = encode_request(*request);
  const std::optional<LiveRequest> reread = decode_request(again, error);
  FUZZ_CHECK(reread && same(*request, *reread),
             shown(line) + " written again as " + shown(again) +
                 " does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check_request(line);
  (void)decode_answer(line);
  return 0;
}
