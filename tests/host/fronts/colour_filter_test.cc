// The escape-sequence filter of a session with colour off: what it takes
// out, what it keeps, and sequences split between two sends.
#include "host/fronts/colour_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::fronts {
namespace {

using namespace std::string_literals;

std::string filtered(std::string_view text) {
  ColourFilter filter;
  std::string out;
  filter.filter(text, out);
  return out;
}

TEST(ColourFilterTest, TakesOutSequencesAndKeepsTheText) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"colours", "\x1b[1;33mYellow\x1b[0m text", "Yellow text"},
      {"cursor moves and erases", "\x1b[2J\x1b[H\x1b[10;5HHere\x1b[K", "Here"},
      {"private modes", "\x1b[?25lhidden\x1b[?25h", "hidden"},
      {"lone escape sequences",
       "\x1b"
       "7saved\x1b"
       "8\x1b"
       "c",
       "saved"},
      {"character set designation", "\x1b(Bplain\x1b)0", "plain"},
      {"window title",
       "\x1b]0;Title\x07"
       "after \x1b]2;x\x1b\\end",
       "after end"},
      {"CP437 art and line ends", "\xc9\xcd\xbb\r\xba \xba\r\f\x07",
       "\xc9\xcd\xbb\r\xba \xba\r\f\x07"},
      // A broken sequence never swallows the line end after it.
      {"broken sequence", "\x1b[12\rnext\x1b\rline", "\rnext\rline"},
      {"broken title", "\x1b]0;never ended\rnext", "\rnext"},
      {"escape twice", "\x1b\x1b[31mred", "red"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filtered(c.text), c.expected);
  }
}

// A sequence cut anywhere between two sends is taken out whole, and the
// text on either side stays.
TEST(ColourFilterTest, ASequenceSplitBetweenSendsIsTakenOutWhole) {
  const std::string text =
      "one \x1b[1;31mtwo\x1b]0;t\x1b\\ three\x1b"
      "8.";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    ColourFilter filter;
    std::string out;
    filter.filter(std::string_view(text).substr(0, cut), out);
    filter.filter(std::string_view(text).substr(cut), out);
    EXPECT_EQ(out, "one two three.");
  }
}

TEST(ColourFilterTest, ResetForgetsASequenceHalfSeen) {
  ColourFilter filter;
  std::string out;
  filter.filter("a\x1b[1", out);
  filter.reset();
  filter.filter("2b", out);
  EXPECT_EQ(out, "a2b");
}

}  // namespace
}  // namespace quillmere::fronts
