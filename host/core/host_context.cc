// The active context: the innermost live ActiveContext.
#include "host/core/host_context.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <vector>

namespace quillmere::core {
namespace {

// The contexts made active and still so, latest last. A short list: one
// entry per live host and per call in progress.
std::vector<HostContext*>& active_stack() {
  static std::vector<HostContext*> stack;
  return stack;
}

}  // namespace

ActiveContext::ActiveContext(HostContext& context) : context_(context) {
  active_stack().push_back(&context_);
}

ActiveContext::~ActiveContext() {
  std::vector<HostContext*>& stack = active_stack();
  // The latest entry of this scope's context; scopes of one context nest.
  auto entry = std::find(stack.rbegin(), stack.rend(), &context_);
  assert(entry != stack.rend());
  stack.erase(std::next(entry).base());
}

void close_files(HostContext& context) {
  records::Status closed = context.records.close_all();
  if (!closed.ok()) {
    std::fprintf(stderr, "closing record files: %s\n",
                 closed.to_string().c_str());
  }
  context.message_files.close_all();
}

HostContext* active_context_or_null() {
  const std::vector<HostContext*>& stack = active_stack();
  return stack.empty() ? nullptr : stack.back();
}

HostContext& active_context() {
  HostContext* context = active_context_or_null();
  assert(context != nullptr && "no host context is active");
  return *context;
}

}  // namespace quillmere::core
