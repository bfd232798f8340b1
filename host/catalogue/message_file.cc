/*
 * Turns message text, given directly or by path, into either a compiled file or a list of errors.
 * The path loaders first read the bytes in compile_path, then join the text loaders in compile,
 * which parses, builds the CompiledMessageFile and runs the checks in that order. A syntax error
 * ends the work before the checks, while the checks themselves add up their errors. The compiled
 * file keeps its entries in file order and finds them through a table indexed by number.
 */
#include "host/catalogue/message_file.h"

#include <cassert>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/catalogue/declaration_check.h"
#include "host/catalogue/message_file_parser.h"

namespace quillmere::catalogue {
namespace {

// Reads and, when it read cleanly, checks the text. `declared` null: the
// message formats are checked on their own only.
LoadResult compile(std::string_view file_name, std::string_view text,
                   const host::MessageCatalogue* declared) {
  ParsedEntries parsed = parse_entries(file_name, text);
  LoadResult result;
  if (!parsed.errors.empty()) {
    // A file that does not read cleanly is not checked further: entries
    // lost to a syntax fault would only add "missing" noise.
    result.errors = std::move(parsed.errors);
    return result;
  }
  // Built only after a clean parse, because the constructor asserts that numbers are in range and
  // unique, and the parser reports entries that break either rule. The checks need the finished
  // object for its name and its lookups.
  auto file = std::make_unique<CompiledMessageFile>(std::string(file_name),
                                                    std::move(parsed.entries));
  check_message_formats(*file, declared, result.errors);
  if (declared != nullptr)
    check_declared_entries(*file, *declared, result.errors);
  // The file is handed over only when the checks added nothing, which keeps file and errors from
  // both being set.
  if (result.errors.empty()) result.file = std::move(file);
  return result;
}

// Reads the whole file, refusing one larger than kMaxMessageFileBytes.
// Returns the error line when it cannot.
std::string read_whole_file(const std::filesystem::path& path,
                            const std::string& file_name, std::string& text) {
  // With an error_code, file_size reports a missing or unreadable path here instead of throwing,
  // so it becomes an ordinary error line.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return file_name + ": cannot read the file: " + error.message();
  if (size > kMaxMessageFileBytes) {
    return file_name + ": the file is larger than " +
           std::to_string(kMaxMessageFileBytes >> 20) + " MiB";
  }
  std::ifstream in(path, std::ios::binary);
  if (in) {
    text.assign(std::istreambuf_iterator<char>(in),
                std::istreambuf_iterator<char>());
  }
  // A failed open sets failbit without eofbit and is caught here, so it is not taken for an empty
  // file.
  if (!in && !in.eof()) return file_name + ": cannot read the file";
  // The size is tested again on what was really read, since the file can grow between the
  // file_size call and the read.
  if (text.size() > kMaxMessageFileBytes) {
    return file_name + ": the file is larger than " +
           std::to_string(kMaxMessageFileBytes >> 20) + " MiB";
  }
  return {};
}

LoadResult compile_path(const std::filesystem::path& path,
                        const host::MessageCatalogue* declared) {
  const std::string file_name = path.filename().string();
  std::string text;
  std::string error = read_whole_file(path, file_name, text);
  if (!error.empty()) {
    LoadResult result;
    result.errors.push_back(std::move(error));
    return result;
  }
  return compile(file_name, text, declared);
}

}  // namespace

std::string entry_label(EntryKind kind, int number) {
  return (kind == EntryKind::kMessage ? "message " : "option ") +
         std::to_string(number);
}

CompiledMessageFile::CompiledMessageFile(std::string name,
                                         std::vector<Entry> entries)
    : name_(std::move(name)),
      entries_(std::move(entries)),
      index_(kMaxEntryNumber + 1, -1) {
  // Fills the table from number to position. If entries_[2] has number 87, then index_[87] becomes
  // 2, and find(87) returns the address of that element. A slot below zero is still free, which is
  // what the second assert relies on.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const int number = entries_[i].number;
    assert(number >= 0 && number <= kMaxEntryNumber);
    assert(index_[std::size_t(number)] < 0);
    index_[std::size_t(number)] = int32_t(i);
  }
}

const Entry* CompiledMessageFile::find(int n) const {
  if (n < 0 || n > kMaxEntryNumber) return nullptr;
  const int32_t at = index_[std::size_t(n)];
  return at < 0 ? nullptr : &entries_[std::size_t(at)];
}

// The pointer leads into the entry's own string, not to a copy. An option's number gives the empty
// text too, so callers cannot tell it from an absent message here.
const char* CompiledMessageFile::message_text(int n) const {
  const Entry* entry = find(n);
  if (entry == nullptr || entry->kind != EntryKind::kMessage) return "";
  return entry->text.c_str();
}

std::string LoadResult::error_text() const {
  std::string text;
  for (const std::string& line : errors) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

LoadResult parse_message_text(std::string_view file_name,
                              std::string_view text) {
  return compile(file_name, text, nullptr);
}

LoadResult load_message_text(std::string_view file_name, std::string_view text,
                             const host::MessageCatalogue& declared) {
  return compile(file_name, text, &declared);
}

LoadResult parse_message_path(const std::filesystem::path& path) {
  return compile_path(path, nullptr);
}

LoadResult load_message_path(const std::filesystem::path& path,
                             const host::MessageCatalogue& declared) {
  return compile_path(path, &declared);
}

}  // namespace quillmere::catalogue
