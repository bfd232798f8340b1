// The dump tool's JSON strings: stored CP437 text as UTF-8.
#include "tools/json_text.h"

#include <gtest/gtest.h>

namespace quillmere::tools {
namespace {

TEST(JsonTextTest, StoredTextIsWrittenAsUtf8) {
  struct Case {
    std::string stored, json;
  };
  const Case cases[] = {
      {"Caf\x82 na\x8b"
       "ve",
       "\"Café naïve\""},
      {"\xc9\xcd\xbb \xe1\x7f\xff", "\"╔═╗ ß⌂\u00a0\""},
      {"q\"\\\r\n\t\x01\x1b", "\"q\\\"\\\\\\r\\n\\t\\u0001\\u001b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.stored), c.json);
}

}  // namespace
}  // namespace quillmere::tools
