// The prepared output and the operations that send it
// (module/host/output.h), for the current channel.
#include "module/host/output.h"

#include <algorithm>
#include <string>

#include "host/catalog/safe_format.h"
#include "host/core/host.h"

namespace host {

using quillmere::core::Channel;
using quillmere::core::Host;

PreparedOutput& output_buffer() { return Host::instance().current().output; }

std::size_t output_cursor() { return Host::instance().current().output.size(); }

void send_output(int channel) { Host::instance().send_output(channel); }

void clear_output() { Host::instance().current().output.clear(); }

void send_direct(int channel, const char* text) {
  if (text != nullptr) Host::instance().send_direct(channel, text);
}

void set_input_limit(int channel, int limit) {
  if (Channel* ch = Host::instance().channel(channel)) {
    ch->input_limit = std::clamp(limit, 1, kInputLineMax);
  }
}

void menu_revisited() {
  // The module has set kUserMenuReturn itself; the host only counts the
  // revisits for now.
  ++Host::instance().current().menu_revisits;
}

void append_formatted(const char* format, std::span<const FormatArg> args) {
  std::string text;
  quillmere::catalog::format_append(text, format, args);
  Host::instance().current().output.append(text);
}

}  // namespace host
