// The prepared output and the operations that send it
// (module/host/output.h), for the current channel.
#include "module/host/output.h"

#include <algorithm>
#include <string>

#include "host/catalogue/safe_format.h"
#include "host/core/host.h"

namespace host {

using quillmere::core::Channel;
using quillmere::core::Host;

namespace {
// A scratch string grown past this by one long text is not kept.
constexpr std::size_t kScratchKeep = 16 * 1024;
}  // namespace

PreparedOutput& output_buffer() { return Host::active().current().output; }

std::size_t output_cursor() { return Host::active().current().output.size(); }

void send_output(int channel) { Host::active().send_output(channel); }

void clear_output() { Host::active().current().output.clear(); }

void send_direct(int channel, const char* text) {
  if (text != nullptr) Host::active().send_direct(channel, text);
}

void set_input_limit(int channel, int limit) {
  if (Channel* ch = Host::active().channel(channel)) {
    ch->input_limit = std::clamp(limit, 1, kInputLineMax);
  }
}

void menu_revisited() {
  // The module has set kUserMenuReturn itself; the host only counts the
  // revisits for now.
  ++Host::active().current().menu_revisits;
}

// Formatted into a scratch string kept from call to call (the module prints
// many short pieces per line, and a fresh string would allocate for each),
// then appended. Formatting straight into the prepared output would save
// the copy, but an argument may point into that output, and it would move
// when the output grows.
void append_formatted(const char* format, std::span<const FormatArg> args) {
  static std::string scratch;
  scratch.clear();
  quillmere::catalogue::format_append(scratch, format, args);
  Host::active().current().output.append(scratch);
  if (scratch.capacity() > kScratchKeep) std::string().swap(scratch);
}

}  // namespace host
