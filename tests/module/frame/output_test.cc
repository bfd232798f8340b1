// The output helpers: printing messages, rejecting a command, the fatal
// stop, and the rotating scratch buffer.
#include "module/frame/output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "module/entry/start_up.h"
#include "module/frame/module_state.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/users.h"
#include "module/prompts/prompts.h"
#include "module/store/channel_area.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {
namespace {

// The scratch buffer is module-wide; each test starts from a known point:
// right after a wrap, with one byte handed out from the block's start.
class ScratchBufferTest : public ::testing::Test {
 protected:
  ScratchBufferTest() : h_(fixture_options()) {}

  // Pushes the running total past the wrap mark, then hands out one byte
  // (an empty text) to learn where the block starts.
  const char* wrap() {
    const std::string big(2100, 'w');
    (void)format_temp("%s", big.c_str());
    used_ = 1;
    return format_temp("");
  }

  // Hands out texts of at most 100 bytes until `total` bytes have been
  // handed out since the block's start.
  void hand_out_until(std::size_t total) {
    while (used_ < total) {
      const std::size_t chunk = std::min<std::size_t>(total - used_, 100);
      (void)format_temp("%s", std::string(chunk - 1, 'f').c_str());
      used_ += chunk;
    }
  }

  Harness h_;
  std::size_t used_ = 0;
};

TEST_F(ScratchBufferTest, ResultsLieSideBySideUntilTheTotalPasses2048) {
  in_call(-1, [&] {
    const char* start = wrap();
    std::vector<const char*> results;
    std::vector<std::string> texts;
    // 1 + 20 * 100 + 47 = 2048: still no wrap.
    for (int i = 0; i < 20; ++i) texts.push_back(std::string(99, 'a' + i));
    texts.push_back(std::string(46, 'Z'));
    for (const std::string& text : texts) {
      results.push_back(format_temp("%s", text.c_str()));
    }
    const char* expected = start + 1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(results[i], expected);
      expected += texts[i].size() + 1;
    }
    // The total is exactly 2048: the next text still follows, and it
    // pushes the total past 2048 but comes back whole.
    const std::string tail(99, 't');
    const char* passing = format_temp("%s", tail.c_str());
    EXPECT_EQ(passing, start + 2048);
    EXPECT_EQ(std::string(passing), tail);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(std::string(results[i]), texts[i]) << i;
    }
    // The call after it starts again at the block's start.
    EXPECT_EQ(format_temp("S%d/%s", 3, "Games"), start);
    EXPECT_STREQ(start, "S3/Games");
  });
}

TEST_F(ScratchBufferTest, AHugeTextIsCutAtTheEndOfTheBlock) {
  const struct {
    const char* name;
    std::size_t offset;  // bytes handed out before the huge text
  } cases[] = {
      {"near the block start", 1},
      {"just below the wrap mark", 2000},
      {"at the wrap mark", 2048},
  };
  const std::string huge(10000, 'z');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    in_call(-1, [&] {
      const char* start = wrap();
      hand_out_until(c.offset);
      const char* result = format_temp("%s", huge.c_str());
      EXPECT_EQ(result, start + c.offset);
      // Cut to the room left in the block, NUL included.
      EXPECT_EQ(std::strlen(result), kScratchBlockSize - c.offset - 1);
      EXPECT_EQ(std::string(result), huge.substr(0, std::strlen(result)));
      // Past 2048 the buffer wraps: the next text is at the block's start.
      EXPECT_EQ(format_temp("x"), start);
    });
  }
}

TEST_F(ScratchBufferTest, TempBufferIsZeroWhateverWasThere) {
  in_call(-1, [&] {
    const char* start = wrap();
    // Text over the block's start, then a wrap onto it.
    const std::string text(2100, 'x');
    EXPECT_EQ(format_temp("%s", text.c_str()), start + 1);
    char* area = temp_buffer(80);
    EXPECT_EQ(area, start);
    EXPECT_EQ(std::string(area, 80), std::string(80, '\0'));
    // The area took 81 bytes.
    EXPECT_EQ(format_temp("next"), start + 81);
  });
}

TEST_F(ScratchBufferTest, AFullSizeTempBufferAtTheWrapMarkStartsOver) {
  in_call(-1, [&] {
    const char* start = wrap();
    hand_out_until(2048);
    // Limited to 2048 bytes, which do not fit between the mark and the
    // block's end: the area starts over at the block's start.
    char* area = temp_buffer(5000);
    EXPECT_EQ(area, start);
    EXPECT_EQ(std::string(area, 2048), std::string(2048, '\0'));
    EXPECT_EQ(format_temp("x"), start);
  });
}

TEST(UpperCase, ChangesLettersOnlyInPlace) {
  Harness h(fixture_options());
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"sysop", "SYSOP"},
      {"MiXeD 12!", "MIXED 12!"},
      {"\xe9t\xe9", "\xe9T\xe9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string text = c.input;
    upper_case(text.data());
    EXPECT_EQ(text, c.expected);
  }
}

// Output as a channel gets it, from a user logged on at the harness.
class PrintTest : public ::testing::Test {
 protected:
  PrintTest() : h_(fixture_options()), channel_(h_.log_on("Alice")) {
    (void)h_.take_output(channel_);
  }

  // Gives the channel a typed line without delivering it to anybody.
  void store_line(const std::string& line) {
    quillmere::core::Host::active().channel(channel_)->input.store(line);
  }

  Harness h_;
  int channel_;
};

TEST_F(PrintTest, PrintsMessagesAndTextsWithTheirArguments) {
  in_call(channel_, [] {
    print_message(kGrantValuePrompt, "alice", "read-only", "alice");
    // Fields of the packed records go in as they are.
    area().current_board = 5;
    std::strcpy(area().message.to, "Games");
    print_message(kConfirmRetirementPrompt, area().current_board,
                  area().message.to);
    print_text("[%s:%d]", "x", 7);
    print_message(kLeavingModule);
  });
  EXPECT_EQ(h_.take_output(channel_),
            "M33|alice|read-only|alice M87|5|Games [x:7]M19 ");
}

TEST_F(PrintTest, ErrorRepromptShowsTheMessageAndPromptAndDropsTheRest) {
  store_line("7 more words");
  in_call(channel_, [] {
    host::current_user().sub_state = 22;
    host::parse_input();
    EXPECT_EQ(host::next_command_char(), '7');
    error_reprompt(kNoSuchBoard);
    EXPECT_NE(host::end_of_commands(), 0);
    EXPECT_EQ(host::current_user().sub_state, 22);
  });
  EXPECT_EQ(h_.take_output(channel_), "M104 M22 ");
}

TEST_F(PrintTest, FatalModuleErrorStopsWithTheTitleAndDiscardsTheOutput) {
  const std::string title = registered_record().title;
  ASSERT_FALSE(title.empty());
  EXPECT_EXIT(in_call(channel_,
                      [] {
                        print_text("prepared before");
                        fatal_module_error("Sub-state %s", "Error");
                      }),
              ::testing::ExitedWithCode(1),
              "fatal: " + title + ": Sub-state Error");
}

}  // namespace
}  // namespace quimet::testing
