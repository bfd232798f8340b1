// The message files a module has open, as the host serves them through
// host::open_message_file, select_message_file, close_message_file,
// message_text, numeric_option and string_option (module/host/frame.h).
//
// Files are read from the installation's home folder (set_home). Each
// open_message_file reads and checks the file against the module's
// declaration and gives a new handle; a file that fails stops the host
// with host::fatal_error listing every error, one per line. The file
// opened or selected last is the current one; closing it leaves none
// current (message texts are then empty).
//
// Single-threaded, like every host operation. Texts handed out stay valid
// until their file is closed.
#ifndef QUILLMERE_HOST_CATALOG_MESSAGE_FILES_H_
#define QUILLMERE_HOST_CATALOG_MESSAGE_FILES_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "host/catalog/message_file.h"

namespace quillmere::catalog {

// The most errors the fatal stop lists before it only counts the rest.
inline constexpr std::size_t kMaxErrorsShown = 50;

// The folder message files are opened in; the working folder until set.
void set_home(const std::filesystem::path& dir);

// The key name of key option n of the current file: null when no file is
// current or n is not a key option there (the empty name, held by
// everybody, is "" and not null). Valid until the file is closed.
const char* option_key_name(int n);

// The current file, or null.
const CompiledMessageFile* current_message_file();

// Closes every open file; none is current afterwards. Handles given out
// before are no longer valid.
void close_all();

// Where the fatal stops of these operations go: host::fatal_error, unless
// a test has put a handler of its own in its place (null puts
// host::fatal_error back). A handler must not return; when one does, the
// process aborts.
using StopHandler = void (*)(const char* message);
void set_stop_handler(StopHandler handler);

// The text host::fatal_error gets for a file that failed: the errors one
// per line, at most kMaxErrorsShown of them and then a line counting the
// others.
std::string fatal_error_text(std::string_view file_name,
                             const LoadResult& result);

}  // namespace quillmere::catalog

#endif  // QUILLMERE_HOST_CATALOG_MESSAGE_FILES_H_
