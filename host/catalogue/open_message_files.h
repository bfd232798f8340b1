// The message files a module has open: the registry behind the host calls
// open_message_file, select_message_file, close_message_file,
// message_text, numeric_option and string_option (module/host/frame.h,
// served in host/core/message_calls.cc).
//
// Files are read from the installation's home folder (set_home). Each
// open_file reads and checks the file against the module's declaration
// and gives a new handle; a file that fails gives the reason instead,
// every error one per line (the host stops with it). The file opened or
// selected last is the current one; closing it leaves none current
// (message texts are then empty).
//
// Each host has its own registry (in its HostContext). Single-threaded,
// like every host operation. Texts handed out stay valid until their file
// is closed.
#ifndef QUILLMERE_HOST_CATALOGUE_OPEN_MESSAGE_FILES_H_
#define QUILLMERE_HOST_CATALOGUE_OPEN_MESSAGE_FILES_H_

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/catalogue/message_file.h"
#include "module/host/frame.h"

namespace quillmere::catalogue {

// The most errors the reason for a failed file lists before it only counts
// the rest.
inline constexpr std::size_t kMaxErrorsShown = 50;

// A file opened by open_file: its handle, or the reason it failed.
struct OpenedFile {
  host::MessageFile handle = 0;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Number option n of the current file, or why the module cannot have it.
struct NumberOption {
  long value = 0;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

class OpenMessageFiles {
 public:
  OpenMessageFiles() = default;
  OpenMessageFiles(const OpenMessageFiles&) = delete;
  OpenMessageFiles& operator=(const OpenMessageFiles&) = delete;

  // The folder message files are opened in; the working folder until set.
  void set_home(const std::filesystem::path& dir) { home_ = dir; }

  // Reads <home>/<name>, checks it against `declared` and makes it the
  // current file under a new handle. On failure nothing changes and the
  // error says why (for a file that fails the check: fatal_error_text).
  [[nodiscard]] OpenedFile open_file(const char* name,
                                     const host::MessageCatalogue& declared);

  // Makes the file of handle `file` current; false (nothing changed) when
  // no open file has that handle.
  [[nodiscard]] bool select_file(host::MessageFile file);

  // Closes the file of handle `file`; a handle not open changes nothing.
  void close_file(host::MessageFile file);

  // Closes every open file; none is current afterwards. Handles given out
  // before are no longer valid.
  void close_all();

  // The current file, or null.
  const CompiledMessageFile* current_message_file() const { return current_; }

  // Message n of the current file; "" when there is none.
  const char* message_text(int n) const;

  // The text of option n of the current file (any kind of option); ""
  // when there is none.
  const char* string_option(int n) const;

  // The key name of key option n of the current file: null when no file
  // is current or n is not a key option there (the empty name, held by
  // everybody, is "" and not null). Valid until the file is closed.
  const char* option_key_name(int n) const;

  // Number option n of the current file checked against [minimum,
  // maximum]; an error when no file is current, n is not a number option,
  // or its value is outside the range.
  [[nodiscard]] NumberOption number_option(int n, long minimum,
                                           long maximum) const;

 private:
  std::filesystem::path home_;
  std::map<host::MessageFile, std::unique_ptr<CompiledMessageFile>> files_;
  host::MessageFile next_handle_ = 1;
  const CompiledMessageFile* current_ = nullptr;
};

// The reason given for a file that failed its check: the errors one per
// line, at most kMaxErrorsShown of them and then a line counting the
// others.
std::string fatal_error_text(std::string_view file_name,
                             const LoadResult& result);

}  // namespace quillmere::catalogue

#endif  // QUILLMERE_HOST_CATALOGUE_OPEN_MESSAGE_FILES_H_
