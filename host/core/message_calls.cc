// The message file operations of module/host/frame.h on the active host
// context's registry of open files. The catalogue reports a file or an option
// the module cannot use as a result; stopping the host for it is done here.
#include "host/core/message_calls.h"

#include <cstdlib>
#include <string>

#include "host/catalogue/open_message_files.h"
#include "host/core/host_context.h"
#include "module/host/frame.h"

namespace quillmere::core {
namespace {

MessageStopHandler& stop_handler() {
  static MessageStopHandler handler = nullptr;
  return handler;
}

}  // namespace

void set_message_stop_handler(MessageStopHandler handler) {
  stop_handler() = handler;
}

[[noreturn]] void stop_for_message_file(const std::string& message) {
  const MessageStopHandler handler = stop_handler();
  if (handler == nullptr) host::fatal_error(message.c_str());
  handler(message.c_str());
  std::abort();  // a handler that returns breaks the callers' assumptions
}

}  // namespace quillmere::core

namespace host {

using quillmere::core::stop_for_message_file;
namespace catalogue = quillmere::catalogue;

namespace {

// The message files of the active host context.
catalogue::OpenMessageFiles& files() {
  return quillmere::core::active_context().message_files;
}

}  // namespace

MessageFile open_message_file(const char* name,
                              const MessageCatalogue& declared) {
  catalogue::OpenedFile opened = files().open_file(name, declared);
  if (!opened.ok()) stop_for_message_file(opened.error);
  return opened.handle;
}

void select_message_file(MessageFile file) {
  if (!files().select_file(file)) {
    stop_for_message_file(
        "select_message_file: no open message file has handle " +
        std::to_string(file));
  }
}

void close_message_file(MessageFile file) { files().close_file(file); }

const char* message_text(int n) { return files().message_text(n); }

long numeric_option(int n, long minimum, long maximum) {
  catalogue::NumberOption option = files().number_option(n, minimum, maximum);
  if (!option.ok()) stop_for_message_file(option.error);
  return option.value;
}

const char* string_option(int n) { return files().string_option(n); }

}  // namespace host
