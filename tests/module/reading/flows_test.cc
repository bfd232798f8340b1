// Reading as users type it: lines through the module's input routine from
// the main menu to the messages, every way of reading, the quickscan with
// its list edit, the search, and the logon notice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/module/reading/reading_fixture.h"
#include "tests/support/matchers.h"

namespace quimet::testing {
namespace {

using ::quillmere::testing::ContainsInOrder;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The reading prompts end in a visible N, their hidden default answer.
FixtureMessages reading_messages() {
  FixtureMessages messages;
  for (int prompt : {55, 58, 61, 64, 67, 70}) messages.endings[prompt] = "N";
  return messages;
}

// Sub-board 3 holds its description and 1, 2, 3, 5 and 8; sub-board 5
// holds 4 and 6. Ursula starts at the main menu.
class FlowTest : public ReadingTest {
 protected:
  FlowTest() : ReadingTest(reading_messages()) {
    store({{.number = 0, .text = "About games"},
           {.number = 1, .text = "one"},
           {.number = 2, .text = "two", .subject = "Bread"},
           {.number = 3, .text = "three"},
           {.number = 5, .text = "five"},
           {.number = 8, .text = "eight"},
           {.board = 5, .number = 0},
           {.board = 5, .number = 4},
           {.board = 5, .number = 6}});
    h_.user(user_).sub_state = 18;
  }

  std::string type(const char* line) { return h_.type(user_, line); }
};

TEST_F(FlowTest, ReadingEveryWay) {
  // Into sub-board 3 and its read options, then forward from 2.
  EXPECT_THAT(type("s 3 r"), EndsWith("M37|Read Options "));
  EXPECT_EQ(sub_state(user_), 38);
  std::string out = type("f 2");
  out += type("");  // the hidden default: N
  out += type("n");
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({2, 3, 5}));
  // A number at the reading prompt, then on from before the jump.
  out = type("1");
  out += type("n");
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({1, 8}));
  out = type("n");
  EXPECT_THAT(out, ContainsInOrder({"M49 ", "M27|S3/Games "}));
  EXPECT_EQ(sub_state(user_), 27);

  // In reverse from the newest number, with one P on the way.
  out = type("r r");
  out += type("");
  out += type("n p n n");
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({8, 5, 8, 5, 3}));

  // "x" back to the read options, a look at one message, new ones only.
  // "x" drops the rest of its line.
  EXPECT_THAT(type("x r"), EndsWith("M27|S3/Games "));
  EXPECT_THAT(type("r"), EndsWith("M37|Read Options "));
  out = type("2");
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({2}));
  EXPECT_THAT(out, EndsWith("M38|Read Options "));
  with_area(user_, [](ChannelArea& a) { a.user_record.last_read[3] = 3; });
  out = type("n");
  out += type("");
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({5, 8}));
  (void)type("x");
  EXPECT_THAT(type("r n"), EndsWith("M50 M38|Read Options "));
}

TEST_F(FlowTest, QuickscanByTyping) {
  with_area(user_, [](ChannelArea& a) { a.user_record.last_read[3] = 5; });
  EXPECT_THAT(type("q"), EndsWith("M72|Quickscan "));
  std::string out = type("a");
  out += type("");
  out += type("");
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({8, 4, 6}));
  EXPECT_THAT(type(""), EndsWith("M51 M73|Quickscan "));
  EXPECT_THAT(type("a"), EndsWith("M50 M73|Quickscan ")) << "all seen";
  // "x" at the reading prompt of a sweep returns to the quickscan menu.
  with_area(user_, [](ChannelArea& a) { a.user_record.last_read[5] = 0; });
  EXPECT_THAT(shown_numbers(type("a")), ElementsAreArray({4}));
  EXPECT_THAT(type("x"), EndsWith("M73|Quickscan "));
}

TEST_F(FlowTest, LeavingTheListEditKeepsTheOldList) {
  with_area(user_, [](ChannelArea& a) {
    a.user_record.quickscan[0] = 5;
    save_user_record();
  });
  (void)type("q");
  EXPECT_THAT(type("m"), EndsWith("M75|Games "));
  EXPECT_THAT(type("y"), EndsWith("M75|Music "));
  EXPECT_THAT(type("x"), EndsWith("M73|Quickscan "));
  with_area(user_, [](ChannelArea& a) {
    EXPECT_EQ(std::string(a.user_record.quickscan), std::string({5}));
  });
  // The same with Y answered for every offer, then N at the save prompt.
  (void)type("m");
  (void)type("y");
  EXPECT_THAT(type("y"), EndsWith("M79 "));
  EXPECT_THAT(type("n"), EndsWith("M73|Quickscan "));
  with_area(user_, [](ChannelArea& a) {
    EXPECT_EQ(std::string(a.user_record.quickscan), std::string({5}));
  });
}

TEST_F(FlowTest, SearchByTyping) {
  (void)type("s 3 r");
  EXPECT_EQ(type("s 3 bread"), "M42 M40|40 M44 \rSearching...");
  EXPECT_EQ(sub_state(user_), 150);
  (void)h_.run_status_events();
  std::string out = h_.take_output(user_);
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({2}));
  EXPECT_THAT(out, EndsWith("M67|Reading"));
  // The empty line goes on searching; nothing further matches.
  EXPECT_EQ(type(""), "M44 \rSearching...");
  (void)h_.run_status_events();
  EXPECT_EQ(h_.take_output(user_), ".\b.\b.\bM45 M38|Read Options ");

  // Any line while the dots run stops the search.
  (void)type("s 4 nothing-like-it");
  (void)h_.run_status_events(1);
  EXPECT_EQ(h_.take_output(user_), ".\b");
  EXPECT_EQ(type("stop"), "M38|Read Options ");
  EXPECT_EQ(h_.run_status_events(), 1);
  EXPECT_THAT(h_.take_output(user_), IsEmpty());

  // "x" at the reading prompt of a search: the sub-board menu.
  (void)type("s 3 bread");
  (void)h_.run_status_events();
  (void)h_.take_output(user_);
  EXPECT_THAT(type("x"), EndsWith("M27|S3/Games "));
  with_area(user_,
            [](ChannelArea& a) { EXPECT_EQ(a.area_flags & kSearching, 0); });
}

TEST_F(FlowTest, TheLogonNoticeThenReadingTheNews) {
  with_area(user_, [](ChannelArea& a) {
    a.user_record.last_read[3] = 8;
    a.user_record.last_read[5] = 4;
  });
  EXPECT_THAT(type("x"), HasSubstr("M19 "));
  h_.hang_up(user_);
  user_ = h_.log_on("Ursula");
  EXPECT_EQ(h_.take_output(user_), "M13 ");
  (void)h_.enter(user_);
  std::string out = type("q a");
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({6}));
}

}  // namespace
}  // namespace quimet::testing
