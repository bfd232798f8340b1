// Matchers and helpers that make harness tests read like scripts.
//
//   EXPECT_THAT(h.type(ch, "r"), ContainsInOrder({"Msg #1", "Msg #2"}));
//   EXPECT_THAT(OutputLines(out), Contains("Select: "));
#ifndef QUILLMERE_TESTS_SUPPORT_MATCHERS_H_
#define QUILLMERE_TESTS_SUPPORT_MATCHERS_H_

#include <gmock/gmock.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillmere::testing {

// The output split into lines at carriage returns (and line feeds), with
// the line ends removed; a last line without an end is kept.
std::vector<std::string> OutputLines(std::string_view output);

// Where `parts` appear in `text` one after the other; the index of the
// first part not found after its predecessor, or parts.size() when all
// were found.
std::size_t FindInOrder(std::string_view text,
                        const std::vector<std::string>& parts);

// The matcher behind ContainsInOrder.
MATCHER_P(ContainsInOrderMatcher, parts,
          "contains in order: " + ::testing::PrintToString(parts)) {
  std::vector<std::string> wanted(parts.begin(), parts.end());
  std::size_t found = FindInOrder(arg, wanted);
  if (found == wanted.size()) return true;
  *result_listener << "\"" << wanted[found] << "\" is missing"
                   << (found > 0 ? " after \"" + wanted[found - 1] + "\"" : "");
  return false;
}

// The text holds each of `parts`, in this order, none overlapping the one
// before.
inline auto ContainsInOrder(std::vector<std::string> parts) {
  return ContainsInOrderMatcher(std::move(parts));
}

// The text has a line equal to `line` (line ends removed).
MATCHER_P(HasLine, line, "has the line \"" + std::string(line) + "\"") {
  for (const std::string& each : OutputLines(arg)) {
    if (each == line) return true;
  }
  return false;
}

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_SUPPORT_MATCHERS_H_
