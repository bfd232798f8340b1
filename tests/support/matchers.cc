// Helpers of the script-like test matchers.
#include "tests/support/matchers.h"

namespace quillmere::testing {

// Splits output at line ends in one pass and searches text for parts one behind the other, which
// is the work the header's matchers rest on.
std::vector<std::string> OutputLines(std::string_view output) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < output.size(); ++i) {
    char c = output[i];
    if (c != '\r' && c != '\n') {
      line.push_back(c);
      continue;
    }
    // "\r\n" ends one line, not two.
    if (c == '\r' && i + 1 < output.size() && output[i + 1] == '\n') ++i;
    lines.push_back(std::move(line));
    line.clear();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::size_t FindInOrder(std::string_view text,
                        const std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::size_t at = text.find(parts[i], from);
    if (at == std::string_view::npos) return i;
    // Searching resumes behind the whole match: in "abab", "ab" moves from to 2, so "ba" at 1 is
    // not found and 1 is returned.
    from = at + parts[i].size();
  }
  return parts.size();
}

}  // namespace quillmere::testing
