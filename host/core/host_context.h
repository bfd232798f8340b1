// The context one host runs in: its record store and its open message
// files. The program that runs a host makes the context first, prepares it
// (install::prepare_files points it at a home) and hands it to the Host,
// which uses nothing process-wide; so one process may run several hosts
// (the tests do), each on a context of its own.
//
// The module's host calls (module/host/) carry no context: they serve the
// active one. A Host makes its context active for its lifetime and again
// for each call into a module, so the calls of whichever host is running
// reach that host's files. Code that uses the record or message file calls
// without a Host (tests of those calls, the record benchmark) makes a
// context active with an ActiveContext of its own.
//
// Single-threaded, like every host operation.
#ifndef QUILLMERE_HOST_CORE_HOST_CONTEXT_H_
#define QUILLMERE_HOST_CORE_HOST_CONTEXT_H_

#include "host/catalogue/open_message_files.h"
#include "host/records/record_engine.h"

namespace quillmere::core {

class Host;

struct HostContext {
  records::RecordStore records;
  catalogue::OpenMessageFiles message_files;
  // The host running on this context; null while none does.
  Host* host = nullptr;
};

// Makes `context` the active one while it lives; the one active before is
// active again after (whichever order the scopes end in, the latest still
// alive is the active one).
class ActiveContext {
 public:
  explicit ActiveContext(HostContext& context);
  ~ActiveContext();
  ActiveContext(const ActiveContext&) = delete;
  ActiveContext& operator=(const ActiveContext&) = delete;

 private:
  HostContext& context_;
};

// Commits and closes every record file of `context` (a failure is written
// to standard error, as nothing is left to report it to) and closes its
// message files.
void close_files(HostContext& context);

// The active context; asserts that there is one.
HostContext& active_context();
// The active context, or null.
HostContext* active_context_or_null();

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_HOST_CONTEXT_H_
