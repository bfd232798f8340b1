#include "host/net/prepared_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::net {
namespace {

using namespace std::string_literals;

struct OutputCase {
  const char* name;
  std::string prepared;
  std::string wire;
};

// A text of 40 ordinary bytes: the translation looks at 16 bytes at a time,
// so changes are placed on both sides of those blocks' bounds.
const std::string kForty(40, 'a');

const OutputCase kOutputCases[] = {
    {"carriage return is a line end", "one\rtwo\r", "one\r\ntwo\r\n"},
    {"form feed clears the screen", "\fTop", "\x1b[2J\x1b[HTop"},
    {"NUL bytes are skipped", "a\0\0b\0"s, "ab"},
    {"IAC is escaped", "x\xffy", "x\xff\xffy"},
    {"line feed is left alone", "a\nb", "a\nb"},
    {"other bytes pass", "\x1b[1m\t\xe9\xfe\x80", "\x1b[1m\t\xe9\xfe\x80"},
    {"all together", "\f\0\r\xff\r"s, "\x1b[2J\x1b[H\r\n\xff\xff\r\n"},
    {"runs of text between them", "first line\rsecond\fthird\0end"s,
     "first line\r\nsecond\x1b[2J\x1b[Hthirdend"},
    {"a long run without changes", kForty, kForty},
    {"changes at the ends of 16-byte blocks",
     kForty.substr(0, 15) + "\r" + kForty.substr(0, 15) + "\xff" + "\0"s +
         kForty,
     kForty.substr(0, 15) + "\r\n" + kForty.substr(0, 15) + "\xff\xff" +
         kForty},
    {"a change after a long run", kForty + "\f" + kForty.substr(0, 3),
     kForty + "\x1b[2J\x1b[H" + kForty.substr(0, 3)},
    {"nothing", "", ""},
};

TEST(PreparedTextTest, IsTranslatedByteExactAfterWhatIsQueued) {
  for (const OutputCase& c : kOutputCases) {
    SCOPED_TRACE(c.name);
    std::string out = "queued";
    append_prepared_text(c.prepared, out);
    EXPECT_EQ(out, "queued" + c.wire);
  }
}

}  // namespace
}  // namespace quillmere::net
