// Creating a sub-board from its description, and the setting keywords of
// a description: the access type (the highest keyword wins), the flags,
// the four numbers, the generation, and two sysops creating one number.
#include "module/writing/create_board.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/prompts/prompts.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "tests/module/writing/writing_fixture.h"
#include "tests/support/matchers.h"

namespace quimet::testing {
namespace {

using quillmere::testing::ContainsInOrder;
using ::testing::HasSubstr;
using ::testing::Not;

// Message 101 as the fixture file prints it: the thirteen keywords.
std::string keyword_list_message() {
  std::string text = "M101";
  // Each parameter follows a bar and one blank closes the message, the same shape as the "M85|20 "
  // literal below, so the result can be compared with channel output as it stands.
  for (const char* keyword : kTestKeywords) text += std::string("|") + keyword;
  return text + " ";
}

// A sysop at the sysop options, creating sub-board `f`: through the number
// (85), the topic (92) and the starting number (94) to the addressee (116).
void begin_creation(Harness& h, int channel, int f, const std::string& topic,
                    const std::string& first) {
  (void)h.type(channel, "o");
  // These checks don't stop the test, and the helper returns nothing: after a wrong prompt the
  // remaining lines are still typed, so the first failure reported is the one to read.
  EXPECT_EQ(h.type(channel, "c"), "M85|20 ");
  EXPECT_EQ(h.type(channel, std::to_string(f)), "M92|20 ");
  EXPECT_EQ(h.type(channel, topic), "M94 ");
  EXPECT_EQ(h.type(channel, first), "M100 M116|All users ");
}

// The rest: addressee, subject, the description's lines and /S.
std::string finish_creation(Harness& h, int channel, const std::string& to,
                            const std::vector<std::string>& lines) {
  EXPECT_THAT(h.type(channel, to),
              ContainsInOrder({keyword_list_message(), "Subject: "}));
  (void)h.type(channel, "About");
  for (const std::string& line : lines) (void)h.type(channel, line);
  // The reply to /S is handed back unchecked because it differs by caller: M108 when stored, M107
  // for a blank description, M90 or M91 when the number can't be taken any more.
  return h.type(channel, "/S");
}

TEST(CreateSubBoard, FromItsDescriptionWithKeywords) {
  Harness h(writing_options());
  const int sysop_channel = enter_as(h, "Sysop", sysop());
  // The topic is 26 characters long and the table keeps the first 20, so the stored copy ends in
  // the blank after "than".
  begin_creation(h, sysop_channel, 4, "A topic longer than twenty", "1000");
  EXPECT_FALSE(board_exists(4)) << "nothing exists before the posting";
  const std::string posted =
      finish_creation(h, sysop_channel, "Everyone",
                      {"Welcome. /readonly/ then /PRIVATE/ and /OPEN/",
                       "/ANONYMOUS/ /ANYTO/", "/SET-B/ x7y12"});
  EXPECT_EQ(posted, "M108|0 \rM84|Sysop Options ");
  const BoardTable& t = table();
  EXPECT_STREQ(t.topic[4], "A topic longer than ");
  EXPECT_STREQ(t.director[4], "Sysop");
  EXPECT_EQ(t.message_count[4], 0);
  // The table holds the last number used, not the next one: a start of 1000 is kept as 999, and
  // the first ordinary message then becomes 1000.
  EXPECT_EQ(t.high_message[4], 999);
  // The description names read-only, private and open in that order. Private still wins although
  // /OPEN/ comes last, so position in the text has no say.
  EXPECT_EQ(t.access_type[4], kAccessPrivate);
  EXPECT_EQ(t.flags[4], kAnonymousAllowed | kPostingUnchecked);
  EXPECT_EQ(t.settings[4][0], 0);
  // /SET-B/ fills slot 1 from "x7y12": the letter before the digits is skipped and the number ends
  // at the y, giving 7 and not 712 or 12.
  EXPECT_EQ(t.settings[4][1], 7);
  EXPECT_EQ(t.settings[4][2], 0);
  EXPECT_EQ(t.settings[4][3], 0);
  // A fresh number had no access type: the parse changes it, once.
  EXPECT_EQ(t.generation[4], 1);
  // The description is stored as message 0 of its own sub-board, which is why the posting was
  // reported as M108|0 while the message count stayed 0.
  const auto description = stored_message(4, 0);
  ASSERT_TRUE(description.has_value());
  EXPECT_STREQ(description->header.to, "Everyone");
  EXPECT_STREQ(description->header.from, "Sysop");
  EXPECT_STREQ(description->header.subject, "About");
  EXPECT_EQ(description->header.created_date, 0);
  EXPECT_EQ(description->header.created_time, 0);
  // The first message gets the starting number and the description's
  // addressee.
  EXPECT_THAT(h.type(sysop_channel, "x"), HasSubstr("M15|"));
  go_to_board(h, sysop_channel, 4);
  EXPECT_EQ(h.type(sysop_channel, "w"), "M116|Everyone ");
  (void)h.type(sysop_channel, "");
  (void)h.type(sysop_channel, "First");
  (void)h.type(sysop_channel, "text");
  // An ordinary posting is asked one more question after /S, and only the answer "n" brings the
  // M108. The creation above got its M108 straight from /S.
  EXPECT_EQ(h.type(sysop_channel, "/S"), "M117 ");
  EXPECT_THAT(h.type(sysop_channel, "n"), HasSubstr("M108|1000 "));
  EXPECT_EQ(stored_numbers(4), (std::vector<int32_t>{0, 1000}));
  EXPECT_EQ(t.high_message[4], 1000);
  // Two records are stored but one is counted, since message 0 is left out of the count.
  EXPECT_EQ(t.message_count[4], 1);
}

TEST(CreateSubBoard, StartingNumberMustBeOneOrMore) {
  Harness h(writing_options());
  const int channel = enter_as(h, "Sysop", sysop());
  (void)h.type(channel, "o c 3 Games");
  // The line before answered four prompts at once. Stopping here if the starting number isn't
  // being asked for keeps the loop from typing its values into some other prompt.
  ASSERT_EQ(h.user(channel).sub_state, 94);
  for (const char* typed : {"0", "-5", "abc"}) {
    SCOPED_TRACE(typed);
    // A refusal repeats prompt 94, so each pass of the loop begins in the same state and the valid
    // "1" afterwards needs no new creation.
    EXPECT_EQ(h.type(channel, typed), "M95 M94 ");
  }
  EXPECT_EQ(h.type(channel, "1"), "M100 M116|All users ");
}

TEST(CreateSubBoard, NothingExistsUntilTheDescriptionIsPosted) {
  Harness h(writing_options());
  const int channel = enter_as(h, "Sysop", sysop());
  begin_creation(h, channel, 6, "Blank", "1");
  // A line of blanks counts as no text: the creation is dropped with M107 and the sysop lands back
  // at the sysop options.
  EXPECT_THAT(finish_creation(h, channel, "", {"   "}),
              HasSubstr("M107 M84|Sysop Options "));
  EXPECT_FALSE(board_exists(6));
  // The topic was typed and accepted earlier, yet the table has no trace of it; it is written only
  // when the description is posted.
  EXPECT_STREQ(table().topic[6], "");
  EXPECT_TRUE(stored_numbers(6).empty());
  // Abandoned: the same.
  (void)h.type(channel, "c 6");
  (void)h.type(channel, "Abandoned");
  (void)h.type(channel, "1");
  (void)h.type(channel, "");
  (void)h.type(channel, "About");
  (void)h.type(channel, "text");
  EXPECT_EQ(h.type(channel, "/A"), "M106 ");
  EXPECT_EQ(h.type(channel, "y"), "M84|Sysop Options ");
  EXPECT_FALSE(board_exists(6));
  EXPECT_TRUE(stored_numbers(6).empty());
}

// Two sysops chose the same free number; the one who posts second is
// refused and the sub-board the first one made stays as it is.
TEST(CreateSubBoard, SecondCreationOfOneNumberIsRefused) {
  Harness h(writing_options());
  const int first = enter_as(h, "Sysop", sysop());
  const int second = enter_as(h, "Root", sysop());
  begin_creation(h, first, 5, "First topic", "1");
  // Both sysops get past the number prompt because the first creation reserves nothing. The clash
  // can only be noticed when the second description is posted.
  begin_creation(h, second, 5, "Second topic", "500");
  EXPECT_THAT(finish_creation(h, first, "", {"/PRIVATE/ mine"}),
              HasSubstr("M108|0 "));
  // This must be a copy, not a reference: the comparison below needs the table as it was before
  // the second posting.
  const BoardTable made = table();
  // The refused text carries /LOCKED/ and /SET-A/ 9, so a keyword pass run before the refusal
  // would show up as a difference in the table.
  const std::string refused =
      finish_creation(h, second, "", {"/LOCKED/ /SET-A/ 9"});
  EXPECT_EQ(refused, "M90 M84|Sysop Options ");
  EXPECT_EQ(std::memcmp(&made, &table(), sizeof made), 0)
      << "nothing of the existing sub-board changes";
  const auto description = stored_message(5, 0);
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->text, "/PRIVATE/ mine\r");
  // A number retired meanwhile is refused with 91.
  begin_creation(h, second, 7, "Late", "1");
  // The number is taken and retired only after the sysop has passed the number prompt, so the
  // refusal has to come from the check made at posting.
  create_board(7, "Retired one");
  table().flags[7] = kRetired;
  const BoardTable retired = table();
  EXPECT_EQ(finish_creation(h, second, "", {"text"}), "M91 M84|Sysop Options ");
  EXPECT_EQ(std::memcmp(&retired, &table(), sizeof retired), 0);
  EXPECT_TRUE(stored_numbers(7).empty());
}

// The keyword pass on its own, run on sub-board 5 with a description text.
class KeywordTest : public ::testing::Test {
 protected:
  KeywordTest() : h_(writing_options()), channel_(h_.log_on("Sysop", sysop())) {
    create_board(5, "Keywords");
  }

  void apply(const std::string& text) {
    in_call(channel_, [&] {
      area().current_board = 5;
      // Clearing one byte more than the text's length leaves a terminating zero after the copy, so
      // the tail of a longer text from an earlier case can't be read.
      std::memset(area().message.text(), 0, text.size() + 1);
      std::memcpy(area().message.text(), text.data(), text.size());
      apply_setting_keywords();
    });
  }

  // The harness has to be declared before the channel: members are initialised in declaration
  // order, and the channel number comes from a call on the harness.
  Harness h_;
  int channel_;
};

TEST_F(KeywordTest, AccessFlagsAndNumbers) {
  // Settings are 16 bits wide, so 40000 becomes 40000 - 65536 = -25536 and 65541 becomes 5. The
  // search for a number runs on past line ends and other keywords: /SET-A/ with no number of its
  // own takes the 42 behind /SET-B/, and both slots hold 42.
  const struct {
    const char* name;
    std::string text;
    int16_t access;
    int16_t flags;
    int32_t settings[4];
  } cases[] = {
      {"no keyword", "Just words.", kAccessOpen, 0, {0, 0, 0, 0}},
      {"3 and 1 give 3", "/PRIVATE/ and /OPEN/", kAccessPrivate, 0, {}},
      {"1 and 2 give 2", "/OPEN/ /READONLY/", kAccessReadOnly, 0, {}},
      {"2 twice gives 2", "/READONLY/ /READONLY/", kAccessReadOnly, 0, {}},
      {"inside longer words", "ab/LOCKED/cd", kAccessOpen, kLocked, {}},
      {"letter case ignored",
       "/anonymous/",
       kAccessOpen,
       kAnonymousAllowed,
       {}},
      {"every flag",
       "/CLOSED//LOCKED//ANONYMOUS//COLOUR//SCREEN//ANYTO/",
       kAccessOpen,
       0x7e,
       {}},
      {"blanks and equals", "/SET-A/  =25", kAccessOpen, 0, {25, 0, 0, 0}},
      {"first digits only", "/SET-A/x7y12", kAccessOpen, 0, {7, 0, 0, 0}},
      {"no digit at all", "/SET-A/ none", kAccessOpen, 0, {0, 0, 0, 0}},
      {"the next number anywhere",
       "/SET-A/ see below\r/SET-B/ 42",
       kAccessOpen,
       0,
       {42, 42, 0, 0}},
      {"above 32767 wraps", "/SET-C/ 40000", kAccessOpen, 0, {0, 0, -25536, 0}},
      {"65541 wraps to 5", "/SET-D/65541", kAccessOpen, 0, {0, 0, 0, 5}},
      {"each its own slot",
       "/SET-A/1 /SET-B/2 /SET-C/3 /SET-D/4",
       kAccessOpen,
       0,
       {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Flags and slots start out filled, so a case passes only if the pass also clears what the
    // text doesn't name. The lowest bit is among those cleared: even the case with every flag
    // expects 0x7e.
    table().flags[5] = 0x7f;
    for (int slot = 0; slot < 4; ++slot) table().settings[5][slot] = 99;
    apply(c.text);
    // The access type isn't reset between cases, so the /LOCKED/ case also shows that the
    // read-only left by the case before it falls back to open.
    EXPECT_EQ(table().access_type[5], c.access);
    EXPECT_EQ(table().flags[5], c.flags);
    for (int slot = 0; slot < 4; ++slot) {
      EXPECT_EQ(table().settings[5][slot], c.settings[slot]) << slot;
    }
  }
}

TEST_F(KeywordTest, GenerationRisesOnlyWhenTheAccessTypeChanges) {
  const struct {
    const char* name;
    int16_t before;
    std::string text;
    int16_t generation_rise;
  } cases[] = {
      {"read-only stays read-only", kAccessReadOnly, "/READONLY/", 0},
      {"read-only to private", kAccessReadOnly, "/PRIVATE/", 1},
      {"open stays open without keywords", kAccessOpen, "text", 0},
      {"private back to open without keywords", kAccessPrivate, "text", 1},
      {"flags alone change nothing", kAccessOpen, "/LOCKED/ /SET-A/ 3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table().access_type[5] = c.before;
    // A start other than zero tells a rise from a reset: an unchanged type must leave 41, a
    // changed one must give 42.
    table().generation[5] = 41;
    apply(c.text);
    EXPECT_EQ(table().generation[5], 41 + c.generation_rise);
  }
}

TEST_F(KeywordTest, FindKeywordGivesTheFirstOccurrence) {
  in_call(channel_, [] {
    // The keyword isn't an argument: find_keyword takes it from the channel's scratch text, so
    // that has to be filled before each search for a new keyword.
    std::strcpy(area().scratch_text, "/Set-A/");
    const char text[] = "one /SET-A/ two /set-a/";
    EXPECT_EQ(find_keyword(text), text + 4);
    EXPECT_EQ(find_keyword("/SET-A"), nullptr) << "cut short";
    EXPECT_EQ(find_keyword(""), nullptr);
    EXPECT_EQ(keyword_number(text), 0) << "no digit in the text";
    EXPECT_EQ(keyword_number("a 12 b 34"), 12);
  });
}

TEST_F(KeywordTest, FindKeywordIgnoresCaseAtEveryPosition) {
  struct Case {
    const char* name;
    const char* keyword;
    const char* text;
    int at;  // -1: not found
  };
  // In "abcABD" the search for "abd" matches two letters at offset 0, fails on the c and must
  // start afresh to find offset 3.
  const Case cases[] = {
      {"lower keyword, upper text", "abc", "xxABCyy", 2},
      {"upper keyword, lower text", "ABC", "xxabcyy", 2},
      {"first letter matches early, the rest later", "abd", "abcABD", 3},
      {"match at the very end", "yz", "wxyz", 2},
      {"no match", "abc", "ababab", -1},
      {"empty keyword matches the start", "", "text", 0},
      {"digits and marks compare exactly", "#1", "a#2 #1", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_call(channel_, [&c] {
      std::strcpy(area().scratch_text, c.keyword);
      const char* found = find_keyword(c.text);
      EXPECT_EQ(found == nullptr ? -1 : int(found - c.text), c.at);
    });
  }
}

// Editing the description applies its keywords again.
TEST(CreateSubBoard, EditingTheDescriptionAppliesItsKeywords) {
  Harness h(writing_options());
  make_board(3, "Club");
  table().access_type[3] = kAccessReadOnly;
  table().generation[3] = 2;
  table().flags[3] = kLocked;
  const int channel = enter_as(h, "Sysop", sysop());
  go_to_board(h, channel, 3);
  (void)h.type(channel, "m");
  EXPECT_EQ(h.type(channel, "0"), "M122 M116|All users ");
  EXPECT_THAT(h.type(channel, "Members"),
              ContainsInOrder({keyword_list_message(), "Subject: "}));
  (void)h.type(channel, "");
  (void)h.type(channel, "/D 1");
  (void)h.type(channel, "Members only: /PRIVATE/ /COLOUR/ /SET-D/ -3");
  EXPECT_EQ(h.type(channel, "/S"), "M109|0 \rM24|S3/Club ");
  EXPECT_EQ(table().access_type[3], kAccessPrivate);
  // The lock set before the edit is gone because the new text doesn't name it: an edit replaces
  // the flags, it doesn't add to them.
  EXPECT_EQ(table().flags[3], kColourCodes);
  EXPECT_EQ(table().settings[3][3], 3) << "a minus sign is no digit";
  EXPECT_EQ(table().generation[3], 3);
  const auto description = stored_message(3, 0);
  ASSERT_TRUE(description.has_value());
  EXPECT_STREQ(description->header.to, "Members");
  // Only the new line is stored, as /D 1 had removed the old one from the editor first.
  EXPECT_EQ(description->text, "Members only: /PRIVATE/ /COLOUR/ /SET-D/ -3\r");
  EXPECT_EQ(counters(3).message_count, 0) << "a description is not counted";
}

// A sysop may retire the sub-board while its description is in the editor;
// the edit is then refused (the purge would take it), and the retirement
// and the stored description stay as they were.
TEST(CreateSubBoard, AnEditedDescriptionKeepsARetirementMadeMeanwhile) {
  Harness h(writing_options());
  make_board(3, "Club");
  const int channel = enter_as(h, "Sysop", sysop());
  go_to_board(h, channel, 3);
  (void)h.type(channel, "m");
  (void)h.type(channel, "0");
  (void)h.type(channel, "");
  (void)h.type(channel, "");
  // The retirement has to fall between opening the editor and /S; if the editor weren't open yet,
  // the test would be exercising a different refusal.
  ASSERT_EQ(h.user(channel).sub_state, kInEditor);
  table().flags[3] = static_cast<int16_t>(table().flags[3] | kRetired);
  (void)h.type(channel, "Now /COLOUR/ only");
  const std::string out = h.type(channel, "/S");
  EXPECT_THAT(out, HasSubstr("M156 "));
  EXPECT_THAT(out, Not(HasSubstr("M109")));
  // The flag word equals the retired bit alone, so /COLOUR/ from the refused text was never
  // applied.
  EXPECT_EQ(table().flags[3], kRetired);
  EXPECT_FALSE(board_exists(3));
  const auto description = stored_message(3, 0);
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->text, "About this sub-board.\r");
}

}  // namespace
}  // namespace quimet::testing
