// The board's own texts for callers: welcome.txt (shown before the User-ID
// prompt) and news.txt (shown after a logon), files of the installation
// folder the sysop writes.
//
// The bytes are CP437 as they stand, like the board's; ESC is kept so ANSI
// colour sequences work. LF and CR LF line ends (and a lone CR) become the
// board's line end; every other control byte is dropped, so a file cannot
// drive a terminal beyond colours and cursor moves. A file is read up to
// kFaceTextLongest bytes (the rest is left out, and the log says so); a
// missing file gives an empty text, shown as nothing. The files are read
// at each use, so an edit shows at the next call without a restart.
#ifndef QUILLMERE_HOST_ACCOUNTS_FACE_TEXT_H_
#define QUILLMERE_HOST_ACCOUNTS_FACE_TEXT_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::accounts {

inline constexpr const char* kWelcomeFileName = "welcome.txt";
inline constexpr const char* kNewsFileName = "news.txt";
inline constexpr std::size_t kFaceTextLongest = 16 * 1024;

// `raw` with its line ends and control bytes made the board's, ending in a
// line end unless empty.
std::string board_text(std::string_view raw);

// The file at `path` as board_text; empty when it is missing or cannot be
// read (a fault other than a missing file is logged).
std::string read_face_text(const std::filesystem::path& path);

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_FACE_TEXT_H_
