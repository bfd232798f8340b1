// Prompts and menus: what show_prompt prints, the hidden default answer,
// the input limits, the menu variants and titles, the menu-return marker
// and read_line_input.
#include "module/prompts/prompts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/host.h"
#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/users.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/user_record.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {
namespace {

// Checks what show_prompt prints, the state it leaves behind and how read_line_input reads the
// answer. A fixture message prints as M, its number and its arguments after bars, so an output
// string tells which message was picked and with what. The code under test runs inside in_call on
// one channel, where the channel's area is checked; take_output then yields what was sent and
// clears it for the next case. Cases share the board table and the areas, so they first set the
// fields they depend on.
enum class Role { kUser, kDirector, kSysop };

// Prompt 123 ends in a visible "N", 46 in a carriage return, menu 38 in
// "N"; every other text in a blank.
FixtureMessages prompt_messages() {
  FixtureMessages messages;
  messages.endings = {{123, "N"}, {46, "\r"}, {38, "N"}};
  return messages;
}

// Logs three users on and puts them in sub-board 3, Games. Dora has an ordinary account; her name
// in the table's director field is what makes her Director there.
class PromptTest : public ::testing::Test {
 protected:
  PromptTest() : h_(fixture_options(prompt_messages())) {
    user_ = h_.log_on("Ursula");
    director_ = h_.log_on("Dora");
    AccountOptions sysop_account;
    sysop_account.sysop = true;
    sysop_ = h_.log_on("Simon", sysop_account);
    create_board(3, "Games");
    std::strcpy(table().director[3], "Dora");
    // The user record and current sub-board belong to a channel's area, so they are set in a call
    // for that channel. Taking the output drops anything log-on sent, which would otherwise
    // precede the first prompt compared.
    for (int channel : {user_, director_, sysop_}) {
      in_call(channel, [] {
        load_user_record();
        area().current_board = 3;
      });
      (void)h_.take_output(channel);
    }
  }

  int channel_of(Role role) const {
    return role == Role::kSysop      ? sysop_
           : role == Role::kDirector ? director_
                                     : user_;
  }

  quillmere::core::Channel& host_channel(int channel) {
    return *h_.host().channel(channel);
  }

  Harness h_;
  int user_ = -1, director_ = -1, sysop_ = -1;
};

TEST_F(PromptTest, PlainPromptsWithTheirArgumentsAndLimits) {
  // A limit of 0 means no text limit, a reply of 0 no hidden default. The text of 123 is M123N:
  // its last character is not white space, so N becomes the reply and M123 is sent. The carriage
  // return ending 46 is white space and stays.
  const struct {
    int prompt;
    const char* output;
    int limit;
    char reply;
  } cases[] = {
      {22, "M22 ", 0, 0},         {123, "M123", 0, 'N'},
      {46, "M46\r", 0, 0},        {40, "M40|40 ", 40, 0},
      {85, "M85|20 ", 0, 0},      {92, "M92|20 ", 20, 0},
      {93, "M93|20 ", 20, 0},     {103, "M103 ", 29, 0},
      {116, "M116|Bob ", 29, 0},  {75, "M75|Games ", 0, 0},
      {87, "M87|3|Games ", 0, 0}, {33, "M33|Zed|read-only|Zed ", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    in_call(user_, [&] {
      ChannelArea& a = area();
      std::strcpy(a.message.to, "Bob");
      std::strcpy(a.user_record.user_id, "Zed");
      a.user_record.access_override[3] = kGrantReadOnly;
      // No case expects 99 or q, so a field that show_prompt fails to set is noticed even where
      // the right value is 0.
      a.input_limit = 99;
      a.default_reply = 'q';
      show_prompt(prompt_of_state(c.prompt));
      EXPECT_EQ(host::current_user().sub_state, c.prompt);
      EXPECT_EQ(a.input_limit, c.limit);
      EXPECT_EQ(a.default_reply, c.reply);
    });
    EXPECT_EQ(h_.take_output(user_), c.output);
  }
}

// M123N takes five bytes. The N is overwritten with a NUL while the size stays 5, so later text
// lands behind the NUL, which is left out when the buffer is sent.
TEST_F(PromptTest, TheDefaultReplyIsBlottedOutInPlace) {
  in_call(user_, [] {
    show_prompt(kDeleteWhichPrompt);
    const host::PreparedOutput& out = host::output_buffer();
    ASSERT_EQ(out.size(), 5u) << "the write position does not move back";
    EXPECT_EQ(std::string(out.data(), 4), "M123");
    EXPECT_EQ(out.data()[4], '\0');
    EXPECT_EQ(area().default_reply, 'N');
    // Text prepared after the blotted character is still sent.
    print_text("after");
  });
  EXPECT_EQ(h_.take_output(user_), "M123after");
}

// An empty text has no last character to inspect, yet the old reply q must still be cleared. The
// test needs its own harness because the texts are given when it is built.
TEST(ShowPrompt, NothingPreparedMeansNoDefaultReply) {
  FixtureMessages messages = prompt_messages();
  messages.texts[22] = "";
  Harness h(fixture_options(messages));
  const int channel = h.log_on("Ursula");
  in_call(channel, [] {
    area().default_reply = 'q';
    show_prompt(kWhichBoardPrompt);
    EXPECT_EQ(area().default_reply, 0);
    EXPECT_TRUE(host::output_buffer().empty());
  });
}

// The host channel's input_limit is separate from the one in the area. Prompts 22 and 18 have a
// text limit of 0 and set the line limit to 127; 40 and 116, with text limits of 40 and 29, leave
// the 50 as it was.
TEST_F(PromptTest, OnlyPromptsWithoutATextLimitResetTheLineLimit) {
  const struct {
    int prompt;
    int expected_line_limit;
  } cases[] = {{22, 127}, {18, 127}, {40, 50}, {116, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    host_channel(user_).input_limit = 50;
    in_call(user_, [&] { show_prompt(prompt_of_state(c.prompt)); });
    EXPECT_EQ(host_channel(user_).input_limit, c.expected_line_limit);
  }
}

// One request and the state it must leave. The full form 17 and the short form 18 both end with
// menu 18, in sub_state and in the area, and differ in the full flag.
struct MenuCase {
  const char* name;
  int prompt;
  Role role;
  int16_t board_flags;
  const char* output;
  int menu;
  bool full;
  char reply;
};

// The number after M shows the variant: a sysop asking for 17 gets 14, a Director asking for 26
// gets 23. The marks appear with 23 alone, (read) for kPostingClosed and (locked) for kLocked; an
// ordinary user sees the bare title even with both flags set.
const MenuCase kMenuCases[] = {
    {"main, full", 17, Role::kUser, 0, "M17|4.10 ", 18, true, 0},
    {"main, full, sysop", 17, Role::kSysop, 0, "M14|4.10 ", 18, true, 0},
    {"main", 18, Role::kUser, 0, "M18|Quillmere ", 18, false, 0},
    {"main, sysop", 18, Role::kSysop, 0, "M15|Quillmere ", 18, false, 0},
    {"sub-board, full", 26, Role::kUser, kLocked | kPostingClosed,
     "M26|S3/Games ", 27, true, 0},
    {"sub-board, full, Director", 26, Role::kDirector, kLocked | kPostingClosed,
     "M23|S3/Games (read) (locked) ", 27, true, 0},
    {"sub-board, full, sysop, closed", 26, Role::kSysop, kPostingClosed,
     "M23|S3/Games (read) ", 27, true, 0},
    {"sub-board, full, sysop, locked", 26, Role::kSysop, kLocked,
     "M23|S3/Games (locked) ", 27, true, 0},
    {"sub-board, full, Director, plain", 26, Role::kDirector, 0,
     "M23|S3/Games ", 27, true, 0},
    {"sub-board", 27, Role::kUser, 0, "M27|S3/Games ", 27, false, 0},
    {"sub-board, Director: no marks", 27, Role::kDirector, kLocked,
     "M24|S3/Games ", 27, false, 0},
    {"Director options, full", 29, Role::kDirector, 0, "M29|Director Options ",
     30, true, 0},
    {"Director options", 30, Role::kDirector, 0, "M30|Director Options ", 30,
     false, 0},
    {"read options, full", 37, Role::kUser, 0, "M37|Read Options ", 38, true,
     0},
    {"read options, default N", 38, Role::kUser, 0, "M38|Read Options", 38,
     false, 'N'},
    {"quickscan, full", 72, Role::kUser, 0, "M72|Quickscan ", 73, true, 0},
    {"quickscan", 73, Role::kUser, 0, "M73|Quickscan ", 73, false, 0},
    {"sysop options, full", 83, Role::kSysop, 0, "M83|Sysop Options ", 84, true,
     0},
    {"sysop options", 84, Role::kSysop, 0, "M84|Sysop Options ", 84, false, 0},
};

TEST_F(PromptTest, MenusByVariantWithTheirTitles) {
  for (const MenuCase& c : kMenuCases) {
    SCOPED_TRACE(c.name);
    table().flags[3] = c.board_flags;
    const int channel = channel_of(c.role);
    in_call(channel, [&] {
      ChannelArea& a = area();
      // The opposite of what the menu must leave, so a missed change shows.
      a.area_flags = c.full ? 0 : kFullMenuShown;
      a.menu = 0;
      show_prompt(prompt_of_state(c.prompt));
      EXPECT_EQ(host::current_user().sub_state, c.menu);
      EXPECT_EQ(a.menu, c.menu);
      EXPECT_EQ((a.area_flags & kFullMenuShown) != 0, c.full);
      EXPECT_EQ(a.input_limit, 0);
      EXPECT_EQ(a.default_reply, c.reply);
    });
    EXPECT_EQ(h_.take_output(channel), c.output);
  }
}

// Searching outranks the mode: a search in mode 1 gives 66, not 57. Otherwise modes 1 and 2 select
// the quickscan menus and 3 the ordinary ones. Within each family a sysop, a Director or the
// message's author gets a different set, such as 60 instead of 69.
TEST_F(PromptTest, ReadingMenuVariants) {
  const struct {
    const char* name;
    bool searching;
    Role role;
    bool author;
    int16_t mode;
    int full, prompt, help;
  } cases[] = {
      {"ordinary", false, Role::kUser, false, 0, 69, 70, 68},
      {"sysop", false, Role::kSysop, false, 0, 60, 61, 59},
      {"Director", false, Role::kDirector, false, 0, 60, 61, 59},
      {"author of the message", false, Role::kUser, true, 0, 60, 61, 59},
      {"quickscan", false, Role::kUser, false, 1, 57, 58, 56},
      {"quickscan, sysop", false, Role::kSysop, false, 2, 54, 55, 53},
      {"quickscan, author", false, Role::kUser, true, 2, 54, 55, 53},
      {"other mode", false, Role::kUser, false, 3, 69, 70, 68},
      {"searching", true, Role::kUser, false, 1, 66, 67, 65},
      {"searching, author", true, Role::kUser, true, 0, 63, 64, 62},
      {"searching, Director", true, Role::kDirector, false, 2, 63, 64, 62},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int channel = channel_of(c.role);
    // Run before both calls so that they start alike. Assigning area_flags as a whole also clears
    // the kFullMenuShown that the first show_prompt set.
    auto prepare = [&] {
      ChannelArea& a = area();
      a.area_flags = c.searching ? kSearching : 0;
      a.mode = c.mode;
      // The author is the real one; the shown name may be Anonymous.
      std::strcpy(a.message.from, "Anonymous");
      // The user logged on as Ursula, so the author match has to ignore case.
      std::strcpy(a.message.real_author, c.author ? "URSULA" : "Someone");
    };
    in_call(channel, [&] {
      prepare();
      const ReadingMenuVariant variant = reading_menu_variant();
      EXPECT_EQ(variant.full_menu, c.full);
      EXPECT_EQ(variant.prompt, c.prompt);
      EXPECT_EQ(variant.help, c.help);
      show_prompt(kReadingMenu);
      EXPECT_EQ(host::current_user().sub_state, 70);
      EXPECT_NE(area().area_flags & kFullMenuShown, 0);
    });
    EXPECT_EQ(h_.take_output(channel),
              "M" + std::to_string(c.full) + "|Reading ");
    in_call(channel, [&] {
      prepare();
      show_prompt(kReadingPrompt);
      EXPECT_EQ(area().area_flags & kFullMenuShown, 0);
    });
    EXPECT_EQ(h_.take_output(channel),
              "M" + std::to_string(c.prompt) + "|Reading ");
  }
}

// Showing the main menu leaves menu 18, so the marker fires when 18 was noted. Firing sets
// kUserMenuReturn, saves the user record and adds one to menu_revisits.
TEST_F(PromptTest, TheMenuReturnMarkerFiresForTheNotedMenuOnly) {
  const struct {
    const char* name;
    int16_t noted;
    bool fires;
  } cases[] = {{"noted menu", 18, true},
               {"another menu", 27, false},
               {"nothing noted", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = host_channel(user_).menu_revisits;
    h_.user(user_).flags &= ~host::kUserMenuReturn;
    in_call(user_, [&] {
      area().noted_menu = c.noted;
      // The file gets 0, then the copy in memory becomes 9 without being saved. The reload below
      // therefore gives 9 if show_prompt saved the record and 0 if it did not.
      area().user_record.last_read[2] = 0;
      save_user_record();
      area().user_record.last_read[2] = 9;
      show_prompt(kMainMenu);
      EXPECT_EQ((host::current_user().flags & host::kUserMenuReturn) != 0,
                c.fires);
      load_user_record();  // what the file holds now
      EXPECT_EQ(area().user_record.last_read[2], c.fires ? 9 : 0);
    });
    EXPECT_EQ(host_channel(user_).menu_revisits, before + (c.fires ? 1 : 0));
  }
}

TEST_F(PromptTest, ReadLineInputCopiesWithinTheLimit) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  const struct {
    const char* name;
    int prompt;
    std::string line;
    std::string expected;
  } cases[] = {
      {"29 characters whole", 116, alphabet.substr(0, 29),
       alphabet.substr(0, 29)},
      {"longer cut at 29", 116, alphabet.substr(0, 35), alphabet.substr(0, 29)},
      {"blanks as typed", 116, "Bob  and   friends", "Bob  and   friends"},
      {"topic cut at 20", 93, alphabet, alphabet.substr(0, 20)},
      {"search text cut at 40", 40, alphabet + alphabet,
       (alphabet + alphabet).substr(0, 40)},
      {"no text prompt", 22, "anything", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_channel(user_).input.store(c.line);
    in_call(user_, [&] {
      // Has to come before the read, as it sets the limit read_line_input cuts at: 29 for prompt
      // 116. Prompt 22 sets 0, which gives an empty string whatever was typed.
      show_prompt(prompt_of_state(c.prompt));
      host::parse_input();
      char field[64];
      // Filled with x, the field shows a missing terminating NUL instead of hiding it behind a
      // stray zero byte.
      std::memset(field, 'x', sizeof field);
      read_line_input(field);
      EXPECT_EQ(std::string(field), c.expected);
      EXPECT_NE(host::end_of_commands(), 0) << "the rest is consumed";
    });
  }
}

// The smaller bound wins: the prompt allows 40 characters, but the topic has room for 20 and a
// NUL, so 20 of the 60 typed are stored.
TEST_F(PromptTest, ReadLineInputNeverOverfillsTheField) {
  host_channel(user_).input.store(std::string(60, 's'));
  in_call(user_, [] {
    show_prompt(kSearchTextPrompt);  // a limit of 40, into a 21-byte topic
    host::parse_input();
    read_line_input(table().topic[3]);
    EXPECT_EQ(std::string(table().topic[3]), std::string(20, 's'));
    EXPECT_STREQ(table().director[3], "Dora") << "the next field is untouched";
  });
}

}  // namespace
}  // namespace quimet::testing
