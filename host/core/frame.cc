// The frame operations of module/host/frame.h that the host core serves:
// registration, titles, memory, module areas, the console, the fatal stop,
// timers, status events and key options. (The message-file operations are
// host/catalogue's.)
#include "module/host/frame.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <iostream>
#include <new>

#include "host/catalogue/open_message_files.h"
#include "host/core/console.h"
#include "host/core/host.h"
#include "module/host/text.h"

namespace host {

using quillmere::core::Host;

int16_t register_module(ModuleRecord* record) {
  return Host::active().register_module(record);
}

ModuleRecord* module_table(int module_number) {
  return Host::active().module(module_number);
}

const char* module_title(const char* mdf_name) {
  return Host::active().module_title(mdf_name);
}

int message_size() {
  return quillmere::core::message_size_for(Host::active().settings());
}

void* allocate(std::size_t bytes) {
  try {
    return Host::active().memory().allocate(bytes);
  } catch (const std::bad_alloc&) {
    Host::active().fatal("Out of memory: a module asked for " +
                         std::to_string(bytes) + " bytes");
  }
}

void declare_module_area(std::size_t bytes) {
  Host::active().declare_module_area(bytes);
}

void* module_area() {
  Host& host = Host::active();
  return host.module_area(host.current_channel_number(), host.current_module());
}

void* module_area_of(int channel) {
  Host& host = Host::active();
  return host.module_area(channel, host.current_module());
}

void console_notice(const char* line1, const char* line2) {
  Host::active().console().notice(line1 ? line1 : "", line2 ? line2 : "");
}

void log_event(const char* line) {
  spdlog::info("{}", quillmere::core::printable(line ? line : ""));
}

void fatal_error(const char* message) {
  if (Host* running = Host::active_or_null()) {
    running->fatal(message ? message : "");
  }
  // No host yet (a module's code run outside one): stop all the same.
  std::cerr << "quillmere: fatal: " << (message ? message : "") << std::endl;
  std::exit(EXIT_FAILURE);
}

void schedule_routine(int seconds, PlainRoutine routine) {
  Host::active().schedule_routine(seconds, routine);
}

int status_code() { return Host::active().status_code(); }

void default_status() { Host::active().default_status(); }

void post_status(int channel, int code) {
  Host::active().post_status(channel, code);
}

int has_option_key(int n) {
  const char* key = Host::active().message_files().option_key_name(n);
  if (key == nullptr) return 0;  // not a key option of the current file
  if (key[0] == '\0') return 1;  // an empty name is held by everybody
  quillmere::core::Channel& ch = Host::active().current();
  if (!ch.logged_on) return 0;
  if ((ch.account.flags & kUserSysop) != 0) return 1;
  for (const std::string& held : ch.keys) {
    if (same_text(held.c_str(), key)) return 1;
  }
  return 0;
}

}  // namespace host
