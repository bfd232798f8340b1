// The load reference's session script.
#include "bench/load/echo_script.h"

#include <array>
#include <string_view>

namespace quillmere::bench {
namespace {

// Waits for the greeting's prompt, then sends one fixed line per step. Both count only index 0,
// the sole entry of kPrompt, as success.
constexpr std::array<std::string_view, 1> kPrompt = {"> "};

}  // namespace

boost::asio::awaitable<bool> EchoScript::prepare(Exchange& exchange) {
  co_return co_await exchange.wait_for(kPrompt) == 0;
}

boost::asio::awaitable<bool> EchoScript::act(Exchange& exchange) {
  co_return co_await exchange.line("n", kPrompt) == 0;
}

}  // namespace quillmere::bench
