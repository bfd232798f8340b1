// The current channel's prepared output and the operations that format into
// it and send it.
//
// A module appends text to the prepared output and may edit what is there
// in place (overwrite a character with NUL, remove characters). Nothing is
// sent until send_output; NUL bytes are skipped on sending, a carriage
// return goes out as the connection's line end and a form feed as a clear
// screen.
#ifndef QUILLMERE_MODULE_HOST_OUTPUT_H_
#define QUILLMERE_MODULE_HOST_OUTPUT_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "module/host/catalogue.h"

namespace host {

// A growable text buffer, bounded so that no line of work can make it grow
// without limit: text past kCapacity bytes is cut.
class PreparedOutput {
 public:
  static constexpr std::size_t kCapacity = 1u << 20;

  // Appends as much of `text` as fits.
  void append(std::string_view text) {
    std::size_t room = kCapacity - text_.size();
    text_.append(text.substr(0, text.size() < room ? text.size() : room));
  }
  // The prepared text; size() bytes, followed by a NUL.
  char* data() { return text_.data(); }
  const char* data() const { return text_.data(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Removes `count` bytes at `pos` (both clamped to the text).
  void erase(std::size_t pos, std::size_t count) {
    if (pos < text_.size()) text_.erase(pos, count);
  }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// The current channel's prepared output. output_cursor() is where the next
// text goes: the end of the prepared text.
PreparedOutput& output_buffer();
std::size_t output_cursor();

// Sends `channel`'s prepared output (NUL bytes skipped) and empties it.
void send_output(int channel);

// Discards the current channel's prepared output.
void clear_output();

// Sends `text` to `channel` at once, after anything already sent and
// without touching its prepared output.
void send_direct(int channel, const char* text);

// The longest line the host accepts from `channel` from now on; longer
// input is cut.
void set_input_limit(int channel, int limit);

// Tells the host that a menu the user had left was shown again (the
// menu-return marker, user flag kUserMenuReturn, is set).
void menu_revisited();

// One printf argument, kept with its kind so that formatting can never
// read an argument of another kind or one that was not passed.
struct FormatArg {
  ArgKind kind;
  long long number;
  const char* text;

  FormatArg(const char* t)
      : kind(ArgKind::kText), number(0), text(t ? t : "") {}
  FormatArg(char* t) : FormatArg(static_cast<const char*>(t)) {}
  template <std::integral T>
  FormatArg(T n)
      : kind(ArgKind::kNumber),
        number(static_cast<long long>(n)),
        text(nullptr) {}
};

// Appends `format` formatted with `args` (printf conventions) to the current
// channel's prepared output. A conversion for which no argument of its kind
// was passed is written out as it stands in the format.
void append_formatted(const char* format, std::span<const FormatArg> args);

// Formats into `dest`, which holds `capacity` bytes (capacity >= 1): the
// result is cut to capacity - 1 characters and always NUL-terminated.
// Returns the length of the text written.
std::size_t format_into(char* dest, std::size_t capacity, const char* format,
                        std::span<const FormatArg> args);

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_OUTPUT_H_
