// The host's reaction to a message file or option the module cannot use:
// the message file calls of module/host/frame.h stop the host with
// host::fatal_error naming the fault (for a file that fails its check,
// every error, one per line).
#ifndef QUILLMERE_HOST_CORE_MESSAGE_CALLS_H_
#define QUILLMERE_HOST_CORE_MESSAGE_CALLS_H_

#include <string>

namespace quillmere::core {

// Where those stops go: host::fatal_error, unless a test has put a handler
// of its own in its place (null puts host::fatal_error back). A handler
// must not return; when one does, the process aborts.
using MessageStopHandler = void (*)(const char* message);
void set_message_stop_handler(MessageStopHandler handler);

// Stops the host (or calls the handler) with `message`.
[[noreturn]] void stop_for_message_file(const std::string& message);

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_MESSAGE_CALLS_H_
