// A compiled message file (the installation's QUIMET.MCV or a test's own
// file), and the pure functions that read and check one.
//
// Reading a file turns its text into entries: messages and options by
// number, texts unescaped. Checking compares the entries with what a module
// declares (host::MessageCatalogue): every declared number present, every
// option of the declared kind, every message text a printf format that
// uses at most the declared arguments, each of its kind. A file that was
// read and checked cleanly is returned compiled; otherwise the result
// holds the errors, one line each, in the form
//
//   QUIMET.MCV:212: message 87: unterminated text (missing '}')
//   QUIMET.MCV: message 151 is missing
//
// These functions touch no host state: the sysop's check tool and the
// tests call them directly. A CompiledMessageFile is immutable; the texts
// it returns stay valid for its lifetime.
#ifndef QUILLMERE_HOST_CATALOGUE_MESSAGE_FILE_H_
#define QUILLMERE_HOST_CATALOGUE_MESSAGE_FILE_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "module/host/catalogue.h"

namespace quillmere::catalogue {

// Numbers run 0..kMaxEntryNumber; messages and options share them.
inline constexpr int kMaxEntryNumber = 9999;

// The largest message file read; a bigger one is refused unread.
inline constexpr std::uintmax_t kMaxMessageFileBytes = 16u << 20;

enum class EntryKind : uint8_t {
  kMessage,
  kNumberOption,
  kKeyOption,
  kTextOption,
};

struct Entry {
  EntryKind kind = EntryKind::kMessage;
  int number = 0;
  int line = 0;           // line of the file where the entry starts
  std::string text;       // unescaped; for a number option the decimal text
  long number_value = 0;  // number options only
};

// "message 87", "option 9": how errors and notices name an entry.
std::string entry_label(EntryKind kind, int number);

class CompiledMessageFile {
 public:
  CompiledMessageFile(std::string name, std::vector<Entry> entries);
  CompiledMessageFile(const CompiledMessageFile&) = delete;
  CompiledMessageFile& operator=(const CompiledMessageFile&) = delete;

  // The file's name as errors show it ("QUIMET.MCV").
  const std::string& name() const { return name_; }

  // The entry numbered n, or null when the file holds none (or n is
  // outside 0..kMaxEntryNumber).
  const Entry* find(int n) const;

  // The text of message n; the empty text when n is not a message here.
  const char* message_text(int n) const;

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::string name_;
  std::vector<Entry> entries_;
  std::vector<int32_t> index_;  // number -> position in entries_, or -1
};

// What reading (and checking) a file gave: the compiled file, or the
// errors. Exactly one of the two is set.
struct [[nodiscard]] LoadResult {
  std::unique_ptr<CompiledMessageFile> file;
  std::vector<std::string> errors;

  bool ok() const { return file != nullptr; }
  // The errors joined, one per line (no line break after the last).
  std::string error_text() const;
};

// Reads `text`, the whole content of the file called `file_name`, and
// checks every message text as a printf format on its own (well-formed
// conversions only), without any declaration.
[[nodiscard]] LoadResult parse_message_text(std::string_view file_name,
                                            std::string_view text);

// Reads `text` and checks it against `declared`. A message the declaration
// does not name takes no arguments; it may appear in the file (an
// installation may hold extra texts) but may use no conversions.
[[nodiscard]] LoadResult load_message_text(
    std::string_view file_name, std::string_view text,
    const host::MessageCatalogue& declared);

// The same for the file at `path` (at most kMaxMessageFileBytes). Errors
// name the file by its file name; a file that cannot be read gives one
// error saying why.
[[nodiscard]] LoadResult parse_message_path(const std::filesystem::path& path);
[[nodiscard]] LoadResult load_message_path(
    const std::filesystem::path& path, const host::MessageCatalogue& declared);

}  // namespace quillmere::catalogue

#endif  // QUILLMERE_HOST_CATALOGUE_MESSAGE_FILE_H_
