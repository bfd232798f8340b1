// The rotating scratch buffer and the small text helpers of the output.
#include "module/frame/output.h"

#include <cstring>

#include "module/host/text.h"

namespace quimet {
namespace {

// The block, allocated with host::allocate on first use, the write
// position inside it, and the bytes handed out since the last wrap. The
// write position is always block + handed_out, and handed_out never
// exceeds kScratchWrapTotal between calls, so at least
// kScratchBlockSize - kScratchWrapTotal bytes are free at the write
// position when a call starts.
struct ScratchBuffer {
  char* block = nullptr;
  std::size_t handed_out = 0;
};

ScratchBuffer scratch;

char* scratch_position() {
  if (scratch.block == nullptr) {
    scratch.block = static_cast<char*>(host::allocate(kScratchBlockSize));
    scratch.handed_out = 0;
  }
  return scratch.block + scratch.handed_out;
}

// Accounts for `bytes` just used at the write position: past the wrap mark
// the next text starts again at the block's start.
void hand_out(std::size_t bytes) {
  scratch.handed_out += bytes;
  if (scratch.handed_out > kScratchWrapTotal) scratch.handed_out = 0;
}

std::size_t room_at_position() {
  return kScratchBlockSize - scratch.handed_out;
}

}  // namespace

const char* format_temp_list(const char* format,
                             std::span<const host::FormatArg> args) {
  char* result = scratch_position();
  const std::size_t length =
      host::format_into(result, room_at_position(), format, args);
  hand_out(length + 1);
  return result;
}

char* temp_buffer(int n) {
  if (n < 0) n = 0;
  if (n > kTempBufferMax) n = kTempBufferMax;
  const std::size_t bytes = static_cast<std::size_t>(n) + 1;
  char* result = scratch_position();
  if (bytes > room_at_position()) {
    // Only a full-size request right at the wrap mark gets here: the area
    // starts over at the block's start so that it fits whole.
    scratch.handed_out = 0;
    result = scratch.block;
  }
  hand_out(bytes);
  std::memset(result, 0, static_cast<std::size_t>(n));
  return result;
}

void upper_case(char* text) {
  for (; *text != '\0'; ++text) *text = host::to_upper(*text);
}

void reset_scratch_buffer() { scratch = ScratchBuffer{}; }

bool passes_declared_arguments(Message n,
                               std::span<const host::FormatArg> args) {
  const host::MessageSignature* declared = find_message_signature(n);
  if (declared == nullptr || declared->arg_count != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (declared->args[i] != args[i].kind) return false;
  }
  return true;
}

}  // namespace quimet
