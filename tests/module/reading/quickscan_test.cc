// The quickscan: sweeps over every sub-board and over the user's list, the
// list and its editing, and the new-message notice at logon.
#include "module/reading/quickscan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/dialogue/menus.h"
#include "module/reading/navigation.h"
#include "tests/module/reading/reading_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kQuickscanPrompt[] = "M73|Quickscan ";

// Sub-boards 3 (messages 1 to 3), 5 (4 and 6), 7 (locked, 8) and 20 (10),
// each with its description.
class QuickscanTest : public ReadingTest {
 protected:
  // Sub-boards 3 and 5 come from the base fixture. Sub-board 7 has an unread message 8 behind its
  // lock, so a sweep that ignored the lock would show an 8, and 20 makes the scan cross a long run
  // of unused numbers.
  QuickscanTest() {
    create_board(7, "Locked");
    table().flags[7] = kLocked;
    create_board(20, "Last");
    store({{.number = 0},
           {.number = 1},
           {.number = 2},
           {.number = 3},
           {.board = 5, .number = 0},
           {.board = 5, .number = 4},
           {.board = 5, .number = 6},
           {.board = 7, .number = 0},
           {.board = 7, .number = 8},
           {.board = 20, .number = 0},
           {.board = 20, .number = 10}});
  }

  // The user's marks for sub-boards 3, 5 and 20 and the user's list.
  void prepare(int32_t read3, int32_t read5, int32_t read20,
               const std::vector<char>& list = {}) {
    with_area(user_, [&](ChannelArea& a) {
      a.user_record.last_read[3] = read3;
      a.user_record.last_read[5] = read5;
      a.user_record.last_read[20] = read20;
      // The list is read as a zero-terminated string, so it is cleared whole before the new
      // entries go in; otherwise the tail of a longer earlier list would remain. The list passed
      // in must be shorter than kQuickscanSize to keep the closing zero. Only the area's copy
      // changes here, not the file.
      std::memset(a.user_record.quickscan, 0, kQuickscanSize);
      for (std::size_t i = 0; i < list.size(); ++i) {
        a.user_record.quickscan[i] = list[i];
      }
      a.area_flags = 0;
      a.mode = 0;
    });
    h_.user(user_).sub_state = 73;
  }

  std::string quickscan(const char* line) {
    return run(user_, line, quickscan_command);
  }
  std::string read(const char* line) {
    return run(user_, line, reading_command);
  }
  std::string offer(const char* line) {
    return run(user_, line, quickscan_offer_answer);
  }
  std::string save(const char* line) {
    return run(user_, line, quickscan_save_answer);
  }

  // The list as stored in QUIMETUS.DAT.
  std::string stored_list() {
    std::string list;
    in_call(user_, [&] {
      // Loading overwrites the record in the area, so the current one is kept and put back
      // afterwards. A test can then compare file and memory without the comparison changing what
      // it measures.
      const UserBoardRecord kept = area().user_record;
      load_user_record();
      list = area().user_record.quickscan;
      area().user_record = kept;
    });
    return list;
  }
};

// A sweep shows the first new message at once and each N goes on, across sub-boards where needed.
// With marks 2, 0 and 10, A shows 3, two N show 4 and 6, and the third ends with M51. M50 comes
// instead when the sweep found nothing to show.
TEST_F(QuickscanTest, SweepsOverEverySubBoard) {
  const struct {
    const char* name;
    int32_t read3, read5, read20;
    std::vector<const char*> commands;  // at the reading prompt
    std::vector<int32_t> shown;
    const char* end;  // message 50 or 51
  } cases[] = {
      {"nothing new anywhere", 3, 6, 10, {}, {}, "M50 "},
      {"new in several sub-boards",
       2,
       0,
       10,
       {"N", "N", "N"},
       {3, 4, 6},
       "M51 "},
      {"only sub-board 20 has news", 3, 6, 0, {"N"}, {10}, "M51 "},
      {"S skips the rest of a sub-board",
       0,
       0,
       0,
       {"S", "N", "N", "N"},
       {1, 4, 6, 10},
       "M51 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.read3, c.read5, c.read20);
    std::string out = quickscan("A");
    for (const char* command : c.commands) out += read(command);
    EXPECT_THAT(shown_numbers(out), ElementsAreArray(c.shown));
    EXPECT_THAT(out, EndsWith(std::string(c.end) + kQuickscanPrompt));
    EXPECT_EQ(sub_state(user_), 73);
    with_area(user_, [](ChannelArea& a) {
      EXPECT_EQ(a.mode, 1);
      EXPECT_EQ(a.user_record.last_read[7], 0) << "locked: never swept";
      // One past sub-board 20: the scan has run through the last sub-board before it gives up.
      EXPECT_EQ(a.current_board, 21);
    });
  }
}

TEST_F(QuickscanTest, SkippingMarksTheWholeSubBoardRead) {
  prepare(0, 6, 10);
  // S raises the mark to the highest number handed out, 12, and not to the highest stored message,
  // 3.
  table().high_message[3] = 12;  // numbers above 3 were handed out
  EXPECT_THAT(shown_numbers(quickscan("A")), ElementsAreArray({1}));
  EXPECT_EQ(read("S"), "M51 " + std::string(kQuickscanPrompt));
  with_area(user_,
            [](ChannelArea& a) { EXPECT_EQ(a.user_record.last_read[3], 12); });
}

// In a sweep the cursor is 0, as it is when reading new messages from the read options, and
// kScanFoundNone is clear because the scan found message 1.
TEST_F(QuickscanTest, TheReadingPromptInASweep) {
  prepare(0, 6, 10);
  const std::string out = quickscan("A");
  EXPECT_THAT(out, EndsWith("M58|Reading ")) << "the quickscan variant";
  with_area(user_, [](ChannelArea& a) {
    EXPECT_EQ(a.cursor, 0);
    EXPECT_EQ(a.area_flags & kScanFoundNone, 0);
  });
}

// The list {20, 5} only selects sub-boards; the sweep still visits them in ascending order, so 4
// and 6 come before 10. Sub-board 3 has unread messages but is not on the list, and its mark stays
// at 0.
TEST_F(QuickscanTest, SweepsOverTheListOnly) {
  prepare(0, 0, 0, {20, 5});
  std::string out = quickscan("C");
  EXPECT_THAT(out, Not(HasSubstr("M81"))) << "the listing is not shown";
  out += read("N");
  out += read("N");
  out += read("N");
  EXPECT_THAT(shown_numbers(out), ElementsAreArray({4, 6, 10}));
  EXPECT_THAT(out, EndsWith(std::string("M51 ") + kQuickscanPrompt));
  with_area(user_, [](ChannelArea& a) {
    EXPECT_EQ(a.mode, 2);
    EXPECT_EQ(a.user_record.last_read[3], 0);
  });
}

// Unlike a sweep, L keeps the order of the list, so 20 comes before 5. Entries the user may not
// enter are left out, and a list with nothing else in it is treated like an empty one. Sub-board
// numbers are set right-aligned in three columns.
TEST_F(QuickscanTest, ListsAndRefusals) {
  const struct {
    const char* name;
    std::vector<char> list;
    const char* command;
    std::string expected;
  } cases[] = {
      {"L lists the enterable entries in their order",
       {20, 7, 5},
       "L",
       "M81  20 Last\r  5 Music\r" + std::string(kQuickscanPrompt)},
      {"L with an empty list", {}, "L", "M78 " + std::string(kQuickscanPrompt)},
      {"L with only a locked entry",
       {7},
       "L",
       "M78 " + std::string(kQuickscanPrompt)},
      {"C with an empty list", {}, "C", "M78 " + std::string(kQuickscanPrompt)},
      {"C with only a locked entry",
       {7},
       "C",
       "M78 " + std::string(kQuickscanPrompt)},
      {"an unknown letter",
       {},
       "Q",
       "M132|81 " + std::string(kQuickscanPrompt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(0, 0, 0, c.list);
    EXPECT_EQ(quickscan(c.command), c.expected);
    EXPECT_EQ(sub_state(user_), 73);
  }
}

TEST_F(QuickscanTest, NoSubBoardAtAll) {
  // An empty topic is what makes a sub-board count as absent. Messages and the user's list stay in
  // place, so the entry 3 now points at nothing, and both commands must refuse before they touch
  // it.
  for (int f = 1; f <= kBoardCount; ++f) table().topic[f][0] = '\0';
  for (const char* command : {"A", "M"}) {
    SCOPED_TRACE(command);
    prepare(0, 0, 0, {3});
    EXPECT_EQ(quickscan(command), "M21 " + std::string(kQuickscanPrompt));
    with_area(user_, [](ChannelArea& a) {
      EXPECT_EQ(std::string(a.user_record.quickscan), std::string({3}))
          << "the list is untouched";
    });
  }
}

// The list is built anew from the answers rather than changed: the old entry 5 is gone because
// Music was answered with no, and 3 and 20 go in as they were offered. An answer that is neither
// yes nor no repeats the question without moving on.
TEST_F(QuickscanTest, EditingTheListAndSavingIt) {
  prepare(2, 0, 0, {5});
  EXPECT_EQ(quickscan("M"), "M74 M75|Games ");
  EXPECT_EQ(offer("Y"), "M75|Music ");
  EXPECT_EQ(offer("no"), "M75|Last ");
  EXPECT_EQ(offer("maybe"), "M76 M75|Last ") << "the same offer again";
  EXPECT_EQ(offer("yes"), "M81   3 Games\r 20 Last\rM79 ");
  EXPECT_EQ(sub_state(user_), 79);
  EXPECT_EQ(save("what"), "M76 M79 ");
  EXPECT_EQ(save("Y"), "M80 " + std::string(kQuickscanPrompt));
  // Y has to reach both copies: the file, so that the list outlasts the session, and the area,
  // which the next C or L reads.
  EXPECT_EQ(stored_list(), std::string({3, 20}));
  with_area(user_, [](ChannelArea& a) {
    EXPECT_EQ(std::string(a.user_record.quickscan), std::string({3, 20}));
  });
}

TEST_F(QuickscanTest, AnEmptyNewListThenScanningIt) {
  prepare(0, 0, 0, {5});
  (void)quickscan("M");
  (void)offer("N");
  (void)offer("N");
  // With no sub-board chosen, M77 takes the place of the M81 listing, but the save prompt still
  // follows, so an empty list can be saved on purpose.
  EXPECT_EQ(offer("N"), "M77 M79 ");
  EXPECT_EQ(save("Y"), "M80 " + std::string(kQuickscanPrompt));
  EXPECT_EQ(stored_list(), "");
  EXPECT_EQ(quickscan("C"), "M78 " + std::string(kQuickscanPrompt));
}

// N at the save prompt reloads the record: the old list comes back, and
// marks raised before M survive because M saved the record first.
TEST_F(QuickscanTest, NotSavingKeepsTheOldList) {
  prepare(2, 0, 0, {5, 20});
  (void)quickscan("M");
  (void)offer("Y");
  (void)offer("N");
  (void)offer("N");
  // This mark is raised after M has saved the record, so the reload on N takes it back to 0, while
  // the 2 for sub-board 3 was in the record when M saved it.
  with_area(user_, [](ChannelArea& a) { a.user_record.last_read[5] = 4; });
  EXPECT_EQ(save("N"), kQuickscanPrompt);
  with_area(user_, [](ChannelArea& a) {
    EXPECT_EQ(std::string(a.user_record.quickscan), std::string({5, 20}));
    EXPECT_EQ(a.user_record.last_read[3], 2);
    EXPECT_EQ(a.user_record.last_read[5], 0) << "changed after the save";
  });
}

TEST_F(QuickscanTest, TheOfferSkipsSubBoardsTheUserMayNotEnter) {
  prepare(0, 0, 0);
  (void)quickscan("M");
  (void)offer("N");
  EXPECT_EQ(offer("N"), "M75|Last ") << "7 is locked";
  // While the list is edited, current_board holds the sub-board on offer, which is how the next
  // answer knows what it applies to.
  with_area(user_, [](ChannelArea& a) { EXPECT_EQ(a.current_board, 20); });
}

class LogonNoticeTest : public QuickscanTest {
 protected:
  // Saves the user's marks and list to the file, hangs up and logs the
  // user on again; returns what the logon sent.
  std::string log_on_again(int32_t read3, int32_t read5, int32_t read20,
                           const std::vector<char>& list) {
    prepare(read3, read5, read20, list);
    // The logon loads the record from the file, so the marks set in the area must be written
    // before the user hangs up; otherwise the notice would be judged by older ones.
    in_call(user_, [] { save_user_record(); });
    h_.hang_up(user_);
    // The new session's channel replaces the old one in user_, so later calls in the test reach
    // the user who has just logged on.
    user_ = h_.log_on("Ursula");
    return h_.take_output(user_);
  }
};

// An empty list widens the notice to every enterable sub-board, while a list with entries narrows
// it to those. With marks 0, 6 and 10, sub-board 3 has news, yet {5} stays silent and {5, 3}
// announces it. {7} stays silent although message 8 is there, because the lock rules it out.
TEST_F(LogonNoticeTest, NewsAnnouncedByScope) {
  const struct {
    const char* name;
    int32_t read3, read5, read20;
    std::vector<char> list;
    const char* expected;
  } cases[] = {
      {"empty list: every enterable sub-board", 3, 6, 0, {}, "M13 "},
      {"nothing new", 3, 6, 10, {}, ""},
      {"the list holds only sub-boards without news", 0, 6, 10, {5}, ""},
      {"the list holds one with news", 0, 6, 10, {5, 3}, "M13 "},
      {"a locked sub-board never counts", 3, 6, 10, {7}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(log_on_again(c.read3, c.read5, c.read20, c.list), c.expected);
  }
}

// The logon test walks through the sub-boards using the area, and this checks what it leaves
// there: the user's own record with its marks, and a current_board one past 20.
TEST_F(LogonNoticeTest, TheRecordLoadedAtLogonStaysInTheArea) {
  (void)log_on_again(3, 6, 10, {5});
  with_area(user_, [](ChannelArea& a) {
    EXPECT_STREQ(a.user_record.user_id, "Ursula");
    EXPECT_EQ(a.user_record.last_read[5], 6);
    EXPECT_EQ(a.current_board, 21) << "no news: every sub-board was tested";
  });
}

}  // namespace
}  // namespace quimet::testing
