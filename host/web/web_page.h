// The web terminal's page and the files it loads, all from the board's own
// server: a browser that reaches the board needs nothing else.
#ifndef QUILLMERE_HOST_WEB_WEB_PAGE_H_
#define QUILLMERE_HOST_WEB_WEB_PAGE_H_

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quillmere::web {

// `text` safe inside HTML text and attribute values.
std::string html_escape(std::string_view text);

// The page served at "/": the board's name as its title and heading, the
// terminal, and the files of page_files().
std::string terminal_page(std::string_view system_name);

// A file the page loads.
struct PageFile {
  std::string content_type;
  std::string body;
};

// The names the page loads its files by ("xterm.js", "terminal.css", ...),
// each with its content type and an empty body.
std::map<std::string, PageFile> page_files();

// Reads every file of page_files() from `folder`; the names of the files
// that could not be read in `missing` (comma-separated), whose bodies stay
// empty.
std::map<std::string, PageFile> load_page_files(
    const std::filesystem::path& folder, std::string& missing);

}  // namespace quillmere::web

#endif  // QUILLMERE_HOST_WEB_WEB_PAGE_H_
