// What a module declares about its message file: every message and option
// number it uses, and the kinds of the printf arguments each message gets.
//
// The host checks the message file against this declaration when the module
// opens it (open_message_file): every declared number must be present, an
// option must have the declared kind, and a message text may use at most as
// many conversions as it is passed arguments, each of the kind passed, and
// never %n or a '*' width. Formatting can therefore never read an argument
// that was not passed.
#ifndef QUILLMERE_MODULE_HOST_CATALOGUE_H_
#define QUILLMERE_MODULE_HOST_CATALOGUE_H_

#include <cstdint>
#include <span>

namespace host {

// The kind of one printf argument.
//   kText:   a NUL-terminated text; only %s may use it.
//   kNumber: an integer; %d %i %u %x %X %o and %c may use it.
enum class ArgKind : uint8_t { kText, kNumber };

// The most arguments any message takes (message 101 takes thirteen).
inline constexpr int kMaxMessageArgs = 16;

struct MessageSignature {
  uint16_t number;
  uint8_t arg_count;
  ArgKind args[kMaxMessageArgs];
};

enum class OptionKind : uint8_t { kNumber, kKey, kText };

struct OptionDeclaration {
  uint16_t number;
  OptionKind kind;
};

// Both spans must stay valid while the message file is open.
struct MessageCatalogue {
  std::span<const MessageSignature> messages;
  std::span<const OptionDeclaration> options;
};

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_CATALOGUE_H_
