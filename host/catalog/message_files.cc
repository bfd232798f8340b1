/*
 * Keeps the open message files in one process-wide table and answers text and option lookups from
 * the current one. Opening loads and checks a file, stores it under a new handle and makes it
 * current; selecting moves the current pointer, and closing the current file clears it. Lookups go
 * through that pointer, so a file must be opened or selected first. Number lookups stop the host
 * when the entry is absent or unsuitable, while text and key lookups answer with an empty string
 * or null.
 */
#include "host/catalog/message_files.h"

#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "module/host/frame.h"

namespace quillmere::catalog {
namespace {

// `files` owns the loaded files and `current` only borrows one, so it must be null or point at a
// file still in the map. Holding them by unique_ptr keeps that address steady while the map
// changes. next_handle is not reset by close_all, so an old handle does not come to name a newer
// file.
struct OpenFiles {
  std::filesystem::path home;
  StopHandler stop_handler = nullptr;  // null: host::fatal_error
  std::map<host::MessageFile, std::unique_ptr<CompiledMessageFile>> files;
  host::MessageFile next_handle = 1;
  const CompiledMessageFile* current = nullptr;
};

// The table is built on the first call, so it is ready even for a caller that runs during static
// initialisation.
OpenFiles& open_files() {
  static OpenFiles files;
  return files;
}

[[noreturn]] void stop(const std::string& message) {
  const StopHandler handler = open_files().stop_handler;
  if (handler == nullptr) host::fatal_error(message.c_str());
  handler(message.c_str());
  std::abort();  // a handler that returns breaks the callers' assumptions
}

std::string at_line(const CompiledMessageFile& file, const Entry& entry) {
  return file.name() + ":" + std::to_string(entry.line) + ": ";
}

const CompiledMessageFile& current_or_stop(const char* operation, int n) {
  const CompiledMessageFile* file = open_files().current;
  if (file == nullptr) {
    stop(std::string(operation) + "(" + std::to_string(n) +
         "): no message file is open");
  }
  return *file;
}

// The number option n of `file`; stops the host when there is none.
const Entry& number_option_or_stop(const CompiledMessageFile& file, int n) {
  const Entry* entry = file.find(n);
  const std::string wanted = entry_label(EntryKind::kNumberOption, n);
  if (entry == nullptr) stop(file.name() + ": " + wanted + " is missing");
  if (entry->kind == EntryKind::kMessage) {
    stop(at_line(file, *entry) + entry_label(entry->kind, n) +
         " stands where the module reads number " + wanted);
  }
  // Messages were dealt with above, so only options of another kind arrive here and the
  // key-or-text wording fits.
  if (entry->kind != EntryKind::kNumberOption) {
    stop(at_line(file, *entry) + wanted + " is a " +
         (entry->kind == EntryKind::kKeyOption ? "key" : "text") +
         " option, not a number");
  }
  return *entry;
}

}  // namespace

void set_home(const std::filesystem::path& dir) { open_files().home = dir; }

void set_stop_handler(StopHandler handler) {
  open_files().stop_handler = handler;
}

const char* option_key_name(int n) {
  const CompiledMessageFile* file = open_files().current;
  const Entry* entry = file != nullptr ? file->find(n) : nullptr;
  if (entry == nullptr || entry->kind != EntryKind::kKeyOption) return nullptr;
  return entry->text.c_str();
}

const CompiledMessageFile* current_message_file() {
  return open_files().current;
}

void close_all() {
  // Cleared before the files are destroyed, so the pointer is at no moment left dangling.
  open_files().current = nullptr;
  open_files().files.clear();
}

std::string fatal_error_text(std::string_view file_name,
                             const LoadResult& result) {
  std::string text;
  // With 53 errors, 50 are listed and a last line counts 3 more; with exactly 50 there is no
  // counting line. Newlines stand between lines, with none at the end.
  const std::size_t shown = std::min(result.errors.size(), kMaxErrorsShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += '\n';
    text += result.errors[i];
  }
  if (result.errors.size() > shown) {
    text += '\n';
    text += std::string(file_name) + ": " +
            std::to_string(result.errors.size() - shown) +
            " more errors not shown";
  }
  return text;
}

}  // namespace quillmere::catalog

namespace host {

using quillmere::catalog::open_files;

MessageFile open_message_file(const char* name,
                              const MessageCatalogue& declared) {
  using namespace quillmere::catalog;
  if (name == nullptr || *name == '\0') stop("open_message_file: no file name");
  LoadResult result;
  // Failures to read arrive as exceptions, while errors in the file's content come back in the
  // result; both end in a stop, so no handle is given for a bad file.
  try {
    result = load_message_path(open_files().home / name, declared);
  } catch (const std::exception& e) {
    stop(std::string(name) + ": cannot read the file: " + e.what());
  }
  if (!result.ok()) stop(fatal_error_text(name, result));
  OpenFiles& files = open_files();
  const MessageFile handle = files.next_handle++;
  // Taken before the move below, which leaves result.file null. The move passes on ownership but
  // not the object itself, so the address stays right.
  files.current = result.file.get();
  files.files.emplace(handle, std::move(result.file));
  return handle;
}

void select_message_file(MessageFile file) {
  auto& files = open_files().files;
  auto found = files.find(file);
  // Unlike closing, selecting an unknown handle stops the host, because later lookups would
  // otherwise read from the wrong file.
  if (found == files.end()) {
    quillmere::catalog::stop(
        "select_message_file: no open message file has "
        "handle " +
        std::to_string(file));
  }
  open_files().current = found->second.get();
}

void close_message_file(MessageFile file) {
  auto& files = open_files().files;
  auto found = files.find(file);
  if (found == files.end()) return;  // closing twice changes nothing
  // Compared before the erase destroys the file. When a different file is current, it stays so.
  if (open_files().current == found->second.get()) {
    open_files().current = nullptr;
  }
  files.erase(found);
}

const char* message_text(int n) {
  const auto* file = open_files().current;
  return file != nullptr ? file->message_text(n) : "";
}

long numeric_option(int n, long minimum, long maximum) {
  using namespace quillmere::catalog;
  const CompiledMessageFile& file = current_or_stop("numeric_option", n);
  const Entry& entry = number_option_or_stop(file, n);
  // Both bounds are accepted: with 1 and 10, a value of 10 is returned and 11 stops the host.
  if (entry.number_value < minimum || entry.number_value > maximum) {
    stop(at_line(file, entry) + entry_label(entry.kind, n) + " is " +
         entry.text + ", outside the range " + std::to_string(minimum) +
         " to " + std::to_string(maximum) + " the module accepts");
  }
  return entry.number_value;
}

// Any option kind will do, so a number option gives its text and a key option its key name; only a
// message is refused. The pointer leads into the entry itself and ends with the file.
const char* string_option(int n) {
  const auto* file = open_files().current;
  const auto* entry = file != nullptr ? file->find(n) : nullptr;
  if (entry == nullptr ||
      entry->kind == quillmere::catalog::EntryKind::kMessage) {
    return "";
  }
  return entry->text.c_str();
}

}  // namespace host
