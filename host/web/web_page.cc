// The web terminal's page: see web_page.h.
#include "host/web/web_page.h"

#include <fstream>
#include <sstream>

namespace quillmere::web {

// Builds the page's HTML and holds its scripts and styles in memory, so serving a request reads
// nothing from disk. page_files() fixes which names exist, and load_page_files() fills in their
// bodies. An empty body marks a file that could not be loaded, and the server answers "Not found."
// for it. The system name reaches the HTML only through html_escape().
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

std::string terminal_page(std::string_view system_name) {
  const std::string name = html_escape(system_name);
  return "<!DOCTYPE html>\n"
         "<html lang=\"en\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, "
         "initial-scale=1\">\n"
         "<title>" +
         name +
         "</title>\n"
         "<link rel=\"stylesheet\" href=\"xterm.css\">\n"
         "<link rel=\"stylesheet\" href=\"terminal.css\">\n"
         "</head>\n"
         "<body>\n"
         "<header><h1>" +
         name +
         "</h1><p id=\"status\" role=\"status\"></p></header>\n"
         "<main id=\"terminal\"></main>\n"
         "<script src=\"xterm.js\"></script>\n"
         "<script src=\"addon-fit.js\"></script>\n"
         "<script src=\"terminal.js\"></script>\n"
         "</body>\n"
         "</html>\n";
}

std::map<std::string, PageFile> page_files() {
  const std::string script = "text/javascript; charset=utf-8";
  const std::string style = "text/css; charset=utf-8";
  // Each key is both the file's name in the page folder and its URL path after the slash, and the
  // server looks up nothing outside this table.
  return {{"xterm.js", {script, {}}},
          {"addon-fit.js", {script, {}}},
          {"terminal.js", {script, {}}},
          {"xterm.css", {style, {}}},
          {"terminal.css", {style, {}}}};
}

std::map<std::string, PageFile> load_page_files(
    const std::filesystem::path& folder, std::string& missing) {
  std::map<std::string, PageFile> files = page_files();
  missing.clear();
  for (auto& [name, file] : files) {
    std::ifstream in(folder / name, std::ios::binary);
    std::ostringstream body;
    if (in) body << in.rdbuf();
    // An empty file opens without error, so the body is tested too; it counts as missing.
    if (!in || body.str().empty()) {
      if (!missing.empty()) missing += ", ";
      // The map is sorted, so the names come out in order, as in "addon-fit.js, xterm.css".
      missing += name;
      continue;
    }
    file.body = body.str();
  }
  return files;
}

}  // namespace quillmere::web
