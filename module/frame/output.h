// The module's output helpers: every text shown to a user is appended to
// the current channel's prepared output through these, almost always a
// numbered message of QUIMET.MCV used as a printf format. Also the fatal
// stop for an impossible dialogue state, and a rotating scratch buffer for
// short formatted texts (labels, colour sequences, the banner line). (The
// reject-and-ask-again step, error_reprompt, is the prompts' own.)
//
// Arguments are texts (const char*, char arrays) and integers; each is
// passed to the host with its kind, so a format can never read an argument
// of another kind or one that was not passed. They are taken by value, so
// fields of the packed records (area().current_board) may be passed as
// they are.
//
// Single-threaded: used only from inside a call from the host.
#ifndef QUILLMERE_MODULE_FRAME_OUTPUT_H_
#define QUILLMERE_MODULE_FRAME_OUTPUT_H_

#include <array>
#include <cassert>
#include <cstddef>
#include <span>
#include <string>

#include "module/frame/module_state.h"
#include "module/host/frame.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/users.h"
#include "module/messages/catalogue.h"
#include "module/messages/message_names.h"

namespace quimet {

// The rotating scratch buffer: a block of kScratchBlockSize bytes; handing
// out more than kScratchWrapTotal bytes since the last wrap starts it over
// at the block's start.
inline constexpr std::size_t kScratchBlockSize = 4096;
inline constexpr std::size_t kScratchWrapTotal = 2048;
inline constexpr int kTempBufferMax = 2048;

// Appends `format` formatted with `args` to the prepared output.
template <typename... Args>
void print_text(const char* format, Args... args) {
  const std::array<host::FormatArg, sizeof...(Args)> list{
      host::FormatArg(args)...};
  host::append_formatted(format, list);
}

// True when `args` are exactly the arguments the catalogue declares for
// message n, in number and kind.
bool passes_declared_arguments(Message n,
                               std::span<const host::FormatArg> args);

// Appends message n of the current message file (QUIMET.MCV), formatted
// with `args`, which must be the arguments the catalogue declares for it
// (checked where asserts are on, so every routine a test runs is held to
// the declaration the host checks the file's texts against).
template <typename... Args>
void print_message(Message n, Args... args) {
  const std::array<host::FormatArg, sizeof...(Args)> list{
      host::FormatArg(args)...};
  assert(passes_declared_arguments(n, list));
  host::append_formatted(host::message_text(n), list);
}

// Stops the host: the prepared output is discarded, then the module title,
// ": " and `format` with `args` are prepared and handed to the host's
// fatal_error as the finished message. Does not return.
template <typename... Args>
[[noreturn]] void fatal_module_error(const char* format, Args... args) {
  host::clear_output();
  const host::ModuleRecord* record = host::module_table(module_number);
  print_text("%s: ", record != nullptr ? record->title : "");
  print_text(format, args...);
  const host::PreparedOutput& out = host::output_buffer();
  const std::string message(out.data(), out.size());
  host::fatal_error(message.c_str());
}

// Formats into the rotating scratch buffer and returns the text. It stays
// intact until the buffer has wrapped and later texts reach its place: use
// it at once or copy it. A text longer than the room left in the block is
// cut; nothing is ever written outside the block.
const char* format_temp_list(const char* format,
                             std::span<const host::FormatArg> args);

template <typename... Args>
const char* format_temp(const char* format, Args... args) {
  const std::array<host::FormatArg, sizeof...(Args)> list{
      host::FormatArg(args)...};
  return format_temp_list(format, list);
}

// Reserves n + 1 bytes of the rotating scratch buffer (n is limited to
// 0..2048) and zero-fills the first n. Returns the area.
char* temp_buffer(int n);

// Replaces every character of `text`, in place, by its upper-case form.
void upper_case(char* text);

// Forgets the scratch buffer (its memory belongs to the host); the next
// use allocates a fresh block. Part of reset_module_state().
void reset_scratch_buffer();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_FRAME_OUTPUT_H_
