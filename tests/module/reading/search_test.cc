// The search: the field and text prompts, one message examined per status
// event with its progress dot, matches in each field, going on after a
// match, stopping by input or hang-up, and other channels served between
// two steps.
#include "module/reading/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/server/serve_loop.h"
#include "module/dialogue/menus.h"
#include "module/host/frame.h"
#include "module/prompts/prompts.h"
#include "module/reading/navigation.h"
#include "tests/module/reading/reading_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kSearchingText[] = "M44 \rSearching...";
constexpr char kDot[] = ".\b";
constexpr char kReadOptions[] = "M38|Read Options ";

std::size_t count_dots(const std::string& out) {
  std::size_t n = 0;
  for (std::size_t at = out.find(kDot); at != std::string::npos;
       at = out.find(kDot, at + 2)) {
    ++n;
  }
  return n;
}

// Sub-board 3: the description, whose text would match "bread" but is
// never searched, and messages 1, 2, 3 and 5.
class SearchTest : public ReadingTest {
 protected:
  SearchTest() {
    store({{.number = 0, .text = "bread everywhere"},
           {.number = 1, .text = "Bake the bread", .subject = "Cooking tips"},
           {.number = 2,
            .text = "Nothing",
            .from = "Dora",
            .to = "Ursula",
            .subject = "Hello"},
           {.number = 3,
            .text = "whisper",
            .from = "Anonymous",
            .subject = "Secret",
            .real_author = "Simon",
            .message_flags = kAnonymous},
           {.number = 5, .text = "More baking", .subject = "Bread again"}});
  }

  // The field answer at prompt 42, then the text at prompt 40 as the
  // dispatcher takes it: read into scratch_text, searching set, started.
  std::string begin_search(int channel, const char* field, const char* text) {
    h_.user(channel).sub_state = 42;
    std::string out = run(channel, field, choose_search_field);
    out += run(channel, text, [] {
      read_line_input(area().scratch_text);
      area().area_flags |= kSearching;
      start_search();
    });
    return out;
  }

  // Runs the search's status events until none is pending.
  std::string steps(int channel) {
    (void)h_.run_status_events();
    return h_.take_output(channel);
  }
};

TEST_F(SearchTest, AMatchInEachField) {
  const struct {
    const char* name;
    const char* field;
    const char* text;
    int32_t match;
    std::size_t dots;
  } cases[] = {
      {"addressee", "1", "ursu", 2, 1},
      {"author as shown", "2", "anonymous", 3, 2},
      {"subject, inside the field", "3", "READ", 5, 3},
      {"text", "4", "the bread", 1, 0},
      {"text with blanks", "4", "More bak", 5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string started = begin_search(user_, c.field, c.text);
    EXPECT_EQ(started, std::string("M40|40 ") + kSearchingText);
    EXPECT_EQ(sub_state(user_), 150);
    const std::string out = steps(user_);
    EXPECT_EQ(count_dots(out), c.dots);
    EXPECT_THAT(shown_numbers(out), ElementsAreArray({c.match}));
    EXPECT_THAT(out, StartsWith(c.dots == 0 ? "\r\r\f" : kDot));
    EXPECT_THAT(out, EndsWith("M67|Reading ")) << "the search variant";
    EXPECT_EQ(sub_state(user_), 70);
    with_area(user_, [&](ChannelArea& a) {
      EXPECT_EQ(a.cursor, c.match);
      EXPECT_EQ(a.message.number, c.match);
      EXPECT_NE(a.area_flags & kSearching, 0);
      a.area_flags = 0;
    });
  }
}

TEST_F(SearchTest, NoMatchShowsOneDotPerMessageThenTheReadOptions) {
  std::string out = begin_search(user_, "2", "Simon");
  out += steps(user_);
  EXPECT_EQ(out, std::string("M40|40 ") + kSearchingText + ".\b.\b.\b.\bM45 " +
                     kReadOptions)
      << "the real author is never searched, the description never looked at";
  EXPECT_EQ(sub_state(user_), 38);
  with_area(user_,
            [](ChannelArea& a) { EXPECT_EQ(a.area_flags & kSearching, 0); });
}

TEST_F(SearchTest, NGoesOnAfterTheMatch) {
  std::string out = begin_search(user_, "4", "bak");
  out += steps(user_);
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({1}));
  in_call(-1, [] { remove_message(3, 2); });
  out = run(user_, "N", reading_command);
  EXPECT_EQ(out, kSearchingText);
  out = steps(user_);
  EXPECT_EQ(count_dots(out), 1u) << "message 3; 2 has gone";
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({5}));
  out = run(user_, "N", reading_command);
  out += steps(user_);
  EXPECT_EQ(out, std::string(kSearchingText) + "M45 " + kReadOptions);
}

TEST_F(SearchTest, AJumpDuringASearchGoesOnAfterTheMatch) {
  (void)begin_search(user_, "4", "bak");
  (void)steps(user_);
  std::string out = run(user_, "3", reading_command);
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({3}));
  out = run(user_, "N", reading_command);
  out += steps(user_);
  EXPECT_EQ(count_dots(out), 2u) << "2 and 3 again";
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({5}));
}

// A search that examined the highest number a message can carry is over;
// it does not start again from the bottom of the sub-board.
TEST_F(SearchTest, TheHighestNumberIsTheLastOneExamined) {
  store({{.number = std::numeric_limits<int32_t>::max()}});
  std::string out = begin_search(user_, "2", "nobody");
  out += steps(user_);
  EXPECT_EQ(count_dots(out), 5u) << "1, 2, 3, 5 and the highest";
  EXPECT_THAT(out, EndsWith(std::string("M45 ") + kReadOptions));
}

TEST_F(SearchTest, FieldNumbersOutsideOneToFour) {
  for (const char* field : {"0", "5", "x"}) {
    SCOPED_TRACE(field);
    h_.user(user_).sub_state = 42;
    EXPECT_EQ(run(user_, field, choose_search_field), "M43 M42 ");
    EXPECT_EQ(sub_state(user_), 42);
  }
}

TEST_F(SearchTest, TheTextIsCutAtFortyCharacters) {
  const std::string forty(40, 'q');
  store({{.number = 9, .text = "xx" + forty + "!"}});
  const std::string typed = forty + "Z";
  std::string out = begin_search(user_, "4", typed.c_str());
  out += steps(user_);
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({9}));
  with_area(user_, [&](ChannelArea& a) {
    EXPECT_EQ(std::string(a.scratch_text), forty);
  });
}

TEST_F(SearchTest, InputWhileSteppingStopsTheSearch) {
  (void)begin_search(user_, "2", "nobody");
  (void)h_.run_status_events(1);
  EXPECT_EQ(h_.take_output(user_), kDot);
  EXPECT_EQ(run(user_, "stop", end_search), kReadOptions);
  EXPECT_EQ(sub_state(user_), 38);
  EXPECT_EQ(h_.run_status_events(), 1) << "the step already posted";
  EXPECT_EQ(h_.take_output(user_), "") << "it finds the search stopped";
  EXPECT_EQ(h_.run_status_events(), 0);
  with_area(user_,
            [](ChannelArea& a) { EXPECT_EQ(a.area_flags & kSearching, 0); });
}

TEST_F(SearchTest, OtherStatusEventsGoToTheHost) {
  h_.user(user_).sub_state = 150;
  in_call(user_, [] { host::post_status(host::current_channel(), 1); });
  (void)h_.run_status_events();
  EXPECT_EQ(h_.take_output(user_),
            "\rThis account may not name an addressee; press Enter to keep the "
            "one shown.\r");
  EXPECT_EQ(sub_state(user_), 150);
}

TEST_F(SearchTest, AHangUpLeavesNoStepForTheChannelsNextUser) {
  (void)begin_search(user_, "2", "nobody");
  const int channel = user_;
  h_.hang_up(channel);
  const int next = h_.log_on("Nina");
  ASSERT_EQ(next, channel) << "the freed slot is taken again";
  (void)h_.enter(next);
  h_.user(next).sub_state = 150;  // even a user that looks mid-search
  (void)h_.take_output(next);
  EXPECT_EQ(h_.run_status_events(), 0);
  EXPECT_EQ(h_.take_output(next), "");
}

// One channel searches a large sub-board while another types lines under
// the server's own loop: between two of the typist's lines the searcher
// gets at most one step, and it does get its steps.
TEST_F(SearchTest, AnotherChannelIsServedBetweenAnyTwoSteps) {
  constexpr int kMessages = 3000;
  constexpr int kLines = 200;
  create_board(9, "Big");
  in_call(-1, [] {
    for (int32_t n = 1; n <= kMessages; ++n) {
      (void)store_message({.board = 9, .number = n, .text = "plain words"});
    }
  });
  table().high_message[9] = kMessages;
  with_area(user_, [](ChannelArea& a) { a.current_board = 9; });

  quillmere::server::ServeLoop loop(h_.host());
  (void)begin_search(user_, "4", "needle");
  std::vector<std::size_t> steps_between_lines;
  std::function<void(int)> type_line = [&](int left) {
    steps_between_lines.push_back(count_dots(h_.take_output(user_)));
    (void)h_.type(director_, "?");
    if (left > 1) {
      boost::asio::post(loop.context(), [&, left] { type_line(left - 1); });
    }
  };
  boost::asio::post(loop.context(), [&] { type_line(kLines); });
  (void)loop.poll();

  ASSERT_EQ(steps_between_lines.size(), static_cast<std::size_t>(kLines));
  std::size_t total = 0;
  for (std::size_t i = 0; i < steps_between_lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(steps_between_lines[i], 1u);
    total += steps_between_lines[i];
  }
  EXPECT_GE(total, static_cast<std::size_t>(kLines - 1))
      << "the search advanced while the lines were served";
  EXPECT_EQ(sub_state(user_), 38) << "the loop ran the search to its end";
  const std::string rest = h_.take_output(user_);
  EXPECT_THAT(rest, EndsWith(std::string("M45 ") + kReadOptions));
  EXPECT_EQ(total + count_dots(rest), static_cast<std::size_t>(kMessages));
}

}  // namespace
}  // namespace quimet::testing
