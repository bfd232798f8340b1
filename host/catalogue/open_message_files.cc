// The registry of open message files: handles, the current file, and the
// texts and options the host calls read from it.
#include "host/catalogue/open_message_files.h"

#include <exception>
#include <map>
#include <memory>
#include <string>

namespace quillmere::catalogue {
namespace {

struct OpenFiles {
  std::filesystem::path home;
  std::map<host::MessageFile, std::unique_ptr<CompiledMessageFile>> files;
  host::MessageFile next_handle = 1;
  const CompiledMessageFile* current = nullptr;
};

OpenFiles& open_files() {
  static OpenFiles files;
  return files;
}

std::string at_line(const CompiledMessageFile& file, const Entry& entry) {
  return file.name() + ":" + std::to_string(entry.line) + ": ";
}

// Why number option n of `file` cannot be read as a number; empty when it
// can.
std::string not_a_number_option(const CompiledMessageFile& file, int n) {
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

void set_home(const std::filesystem::path& dir) { open_files().home = dir; }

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
  open_files().current = nullptr;
  open_files().files.clear();
}

std::string fatal_error_text(std::string_view file_name,
                             const LoadResult& result) {
  std::string text;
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

OpenedFile open_file(const char* name, const host::MessageCatalogue& declared) {
  OpenedFile opened;
  if (name == nullptr || *name == '\0') {
    opened.error = "open_message_file: no file name";
    return opened;
  }
  LoadResult result;
  try {
    result = load_message_path(open_files().home / name, declared);
  } catch (const std::exception& e) {
    opened.error = std::string(name) + ": cannot read the file: " + e.what();
    return opened;
  }
  if (!result.ok()) {
    opened.error = fatal_error_text(name, result);
    return opened;
  }
  OpenFiles& files = open_files();
  opened.handle = files.next_handle++;
  files.current = result.file.get();
  files.files.emplace(opened.handle, std::move(result.file));
  return opened;
}

bool select_file(host::MessageFile file) {
  auto& files = open_files().files;
  auto found = files.find(file);
  if (found == files.end()) return false;
  open_files().current = found->second.get();
  return true;
}

void close_file(host::MessageFile file) {
  auto& files = open_files().files;
  auto found = files.find(file);
  if (found == files.end()) return;  // closing twice changes nothing
  if (open_files().current == found->second.get()) {
    open_files().current = nullptr;
  }
  files.erase(found);
}

const char* message_text(int n) {
  const auto* file = open_files().current;
  return file != nullptr ? file->message_text(n) : "";
}

NumberOption number_option(int n, long minimum, long maximum) {
  NumberOption option;
  const CompiledMessageFile* file = open_files().current;
  if (file == nullptr) {
    option.error =
        "numeric_option(" + std::to_string(n) + "): no message file is open";
    return option;
  }
  option.error = not_a_number_option(*file, n);
  if (!option.ok()) return option;
  const Entry& entry = *file->find(n);
  if (entry.number_value < minimum || entry.number_value > maximum) {
    option.error = at_line(*file, entry) + entry_label(entry.kind, n) + " is " +
                   entry.text + ", outside the range " +
                   std::to_string(minimum) + " to " + std::to_string(maximum) +
                   " the module accepts";
    return option;
  }
  option.value = entry.number_value;
  return option;
}

const char* string_option(int n) {
  const auto* file = open_files().current;
  const auto* entry = file != nullptr ? file->find(n) : nullptr;
  if (entry == nullptr || entry->kind == EntryKind::kMessage) return "";
  return entry->text.c_str();
}

}  // namespace quillmere::catalogue
