// The registry of open message files: handles, the current file, and the
// texts and options the host calls read from it.
#include "host/catalogue/open_message_files.h"

#include <exception>
#include <map>
#include <memory>
#include <string>

namespace quillmere::catalogue {
namespace {

std::string at_line(const CompiledMessageFile& file, const Entry& entry) {
  return file.name() + ":" + std::to_string(entry.line) + ": ";
}

// Why number option n of `file` cannot be read as a number; empty when it
// can.
std::string not_a_number_option(const CompiledMessageFile& file, int n) {
  // Messages and options share one number space, so n may be absent, a message or an option of
  // another kind. Each case gets its own wording, and the null test has to come first because the
  // later ones dereference the entry.
  const Entry* entry = file.find(n);
  const std::string wanted = entry_label(EntryKind::kNumberOption, n);
  if (entry == nullptr) return file.name() + ": " + wanted + " is missing";
  if (entry->kind == EntryKind::kMessage) {
    return at_line(file, *entry) + entry_label(entry->kind, n) +
           " stands where the module reads number " + wanted;
  }
  if (entry->kind != EntryKind::kNumberOption) {
    return at_line(file, *entry) + wanted + " is a " +
           (entry->kind == EntryKind::kKeyOption ? "key" : "text") +
           " option, not a number";
  }
  return std::string();
}

}  // namespace

std::string fatal_error_text(std::string_view file_name,
                             const LoadResult& result) {
  std::string text;
  // With 53 errors, 50 are listed and the last line counts the other 3; with exactly 50 there is
  // no counting line.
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

OpenedFile OpenMessageFiles::open_file(const char* name,
                                       const host::MessageCatalogue& declared) {
  OpenedFile opened;
  // Tested before the path is built: a null name cannot be made into a path, and an empty one
  // would name the home folder itself.
  if (name == nullptr || *name == '\0') {
    opened.error = "open_message_file: no file name";
    return opened;
  }
  LoadResult result;
  try {
    result = load_message_path(home_ / name, declared);
  } catch (const std::exception& e) {
    opened.error = std::string(name) + ": cannot read the file: " + e.what();
    return opened;
  }
  // Both failure returns come before any member is touched, so the file that was current stays
  // current and no handle is used up.
  if (!result.ok()) {
    opened.error = fatal_error_text(name, result);
    return opened;
  }
  // Handles start at 1 and are not reused, even after close_all, so a stale handle finds nothing
  // rather than a newer file.
  opened.handle = next_handle_++;
  // Taken before the move below empties result.file. The object itself does not move, so the
  // pointer holds for as long as files_ owns it.
  current_ = result.file.get();
  files_.emplace(opened.handle, std::move(result.file));
  return opened;
}

bool OpenMessageFiles::select_file(host::MessageFile file) {
  auto found = files_.find(file);
  if (found == files_.end()) return false;
  current_ = found->second.get();
  return true;
}

void OpenMessageFiles::close_file(host::MessageFile file) {
  auto found = files_.find(file);
  if (found == files_.end()) return;  // closing twice changes nothing
  // Compared before the erase destroys the object; otherwise current_ would dangle. Closing a file
  // that is not current leaves the current one selected.
  if (current_ == found->second.get()) current_ = nullptr;
  files_.erase(found);
}

void OpenMessageFiles::close_all() {
  current_ = nullptr;
  files_.clear();
}

const char* OpenMessageFiles::message_text(int n) const {
  return current_ != nullptr ? current_->message_text(n) : "";
}

const char* OpenMessageFiles::string_option(int n) const {
  const Entry* entry = current_ != nullptr ? current_->find(n) : nullptr;
  // A message under this number counts as no option. An option with empty text also gives "", so
  // callers cannot tell the two apart.
  if (entry == nullptr || entry->kind == EntryKind::kMessage) return "";
  return entry->text.c_str();
}

const char* OpenMessageFiles::option_key_name(int n) const {
  const Entry* entry = current_ != nullptr ? current_->find(n) : nullptr;
  if (entry == nullptr || entry->kind != EntryKind::kKeyOption) return nullptr;
  return entry->text.c_str();
}

NumberOption OpenMessageFiles::number_option(int n, long minimum,
                                             long maximum) const {
  NumberOption option;
  if (current_ == nullptr) {
    option.error =
        "numeric_option(" + std::to_string(n) + "): no message file is open";
    return option;
  }
  // An empty reason makes ok() true and proves that entry n exists, which is why the find below is
  // dereferenced without a test.
  option.error = not_a_number_option(*current_, n);
  if (!option.ok()) return option;
  const Entry& entry = *current_->find(n);
  // Both bounds are inclusive: for 1 to 10, a value of 10 passes and 11 is an error, with
  // option.value left at 0.
  if (entry.number_value < minimum || entry.number_value > maximum) {
    option.error = at_line(*current_, entry) + entry_label(entry.kind, n) +
                   " is " + entry.text + ", outside the range " +
                   std::to_string(minimum) + " to " + std::to_string(maximum) +
                   " the module accepts";
    return option;
  }
  option.value = entry.number_value;
  return option;
}

}  // namespace quillmere::catalogue
