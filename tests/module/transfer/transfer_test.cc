// Copy, move and delete: the notes, the numbers and counts on both sides,
// the refusals for the description and for a message another user has
// open, and messages that have gone meanwhile.
#include "module/writing/transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "module/host/records.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "tests/module/writing/writing_fixture.h"
#include "tests/support/matchers.h"

namespace quimet::testing {
namespace {

using ::testing::HasSubstr;

// Deletes message `number` of sub-board `board` straight from the file, as
// a purge does behind every user's back.
void remove_behind_the_back(int board, int32_t number) {
  in_call(-1, [&] {
    std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
    auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
    m->board = static_cast<int16_t>(board);
    m->number = number;
    uint8_t key[kMessageKey0Size];
    copy_message_key(*m, key);
    host::select_record_file(messages_file);
    ASSERT_NE(host::get_record(nullptr, key, 0, host::kGetEqual), 0);
    ASSERT_NE(host::delete_record(), 0);
  });
}

// Stores message `number` of `board` with a reply link and a reply count.
void put_reply(int board, int32_t number, int32_t reply_to, int16_t reply_count,
               const char* from) {
  in_call(-1, [&] {
    std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
    auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
    m->created_date = 0x5a01;
    m->created_time = 0x0101;
    m->board = static_cast<int16_t>(board);
    m->number = number;
    m->reply_to = reply_to;
    m->date = 0x5a01;
    m->time = 0x0101;
    std::strcpy(m->to, "Carol");
    std::strcpy(m->from, from);
    std::strcpy(m->subject, "Moving on");
    m->reply_count = reply_count;
    std::strcpy(m->real_author, from);
    std::strcpy(m->text(), "The text\r");
    host::select_record_file(messages_file);
    ASSERT_NE(host::insert_record_sized(buffer.data(), 252 + 9), 0);
  });
}

// Sub-boards 2 "General" (messages 1 to 3, Bob's) and 3 "Archive"
// (numbers handed out up to 10, two messages counted); SYSOP and Alice
// are inside the module.
class TransferTest : public ::testing::Test {
 protected:
  TransferTest() : h_(writing_options()) {
    make_board(2, "General", 3);
    table().message_count[2] = 3;
    put_reply(2, 1, 0, 0, "Bob");
    put_reply(2, 2, 1, 2, "Bob");
    put_reply(2, 3, 0, 0, "Alice");
    make_board(3, "Archive", 10);
    table().message_count[3] = 2;
    sysop_ = enter_as(h_, "SYSOP", sysop());
    alice_ = enter_as(h_, "Alice");
  }

  // SYSOP at the Director options of sub-board f.
  void director_options(int f) {
    go_to_board(h_, sysop_, f);
    EXPECT_EQ(h_.type(sysop_, "o"), "M29|Director Options ");
  }

  // `channel` at the reading prompt on message n of sub-board f.
  void reading(int channel, int f, int32_t n) {
    go_to_board(h_, channel, f);
    (void)h_.type(channel, "r f " + std::to_string(n));
    ASSERT_EQ(h_.user(channel).sub_state, 70);
  }

  int16_t current_board(int channel) {
    int16_t board = 0;
    in_call(channel, [&] { board = area().current_board; });
    (void)h_.take_output(channel);
    return board;
  }

  Harness h_;
  int sysop_ = -1;
  int alice_ = -1;
};

TEST_F(TransferTest, CopyGoesToTheNextNumberWithItsNote) {
  director_options(3);
  EXPECT_EQ(h_.type(sysop_, "c"), "M96 ");
  EXPECT_EQ(h_.type(sysop_, "2"), "M97 ");
  EXPECT_EQ(h_.type(sysop_, "99"), "M129|99 M97 ");
  EXPECT_EQ(current_board(sysop_), 2) << "the source stays current";
  const Stamp stamp = now();
  EXPECT_EQ(h_.type(sysop_, "2"), "M110|11 \rM30|Director Options ");
  EXPECT_EQ(current_board(sysop_), 3);
  const auto copy = stored_message(3, 11);
  ASSERT_TRUE(copy.has_value());
  const MessageRecord& m = copy->header;
  EXPECT_STREQ(m.note, "Copied by SYSOP from S2");
  EXPECT_STREQ(m.from, "Bob");
  EXPECT_STREQ(m.real_author, "Bob");
  EXPECT_STREQ(m.to, "Carol");
  EXPECT_STREQ(m.subject, "Moving on");
  EXPECT_EQ(copy->text, "The text\r");
  EXPECT_EQ(m.reply_to, 0);
  EXPECT_EQ(m.reply_count, 0);
  EXPECT_EQ(m.created_date, stamp.date);
  EXPECT_EQ(m.created_time, stamp.time);
  EXPECT_EQ(m.date, stamp.date);
  EXPECT_TRUE(stored_message(2, 2).has_value()) << "the source stays";
  EXPECT_EQ(counters(2).message_count, 3);
  EXPECT_EQ(counters(3).high_message, 11);
  EXPECT_EQ(counters(3).message_count, 3);
}

TEST_F(TransferTest, ExitWhileCopyingGoesBackToTheOwnSubBoard) {
  director_options(3);
  (void)h_.type(sysop_, "c 2");
  EXPECT_EQ(h_.type(sysop_, "x"), "M30|Director Options ");
  EXPECT_EQ(current_board(sysop_), 3);
}

TEST_F(TransferTest, MoveLeavesAGapAndArrivesAsANewMessage) {
  director_options(2);
  EXPECT_EQ(h_.type(sysop_, "m"), "M98 ");
  EXPECT_EQ(h_.type(sysop_, "0"), "M120 M98 ");
  EXPECT_EQ(h_.type(sysop_, "2"), "M99 ");
  EXPECT_EQ(h_.type(sysop_, "3"), "M111|11 \rM30|Director Options ");
  EXPECT_EQ(current_board(sysop_), 2);
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1, 3}));
  const auto moved = stored_message(3, 11);
  ASSERT_TRUE(moved.has_value());
  EXPECT_STREQ(moved->header.note, "Moved by SYSOP from S2");
  EXPECT_EQ(moved->header.reply_to, 0);
  EXPECT_EQ(moved->header.reply_count, 0);
  EXPECT_STREQ(moved->header.from, "Bob");
  EXPECT_EQ(counters(2).message_count, 2);
  EXPECT_EQ(counters(2).high_message, 3);
  EXPECT_EQ(counters(3).message_count, 3);
  EXPECT_EQ(counters(3).high_message, 11);
}

TEST_F(TransferTest, MessageOnDisplayElsewhereIsNotMovedOrDeleted) {
  reading(alice_, 2, 1);
  director_options(2);
  (void)h_.type(sysop_, "m 1");
  EXPECT_EQ(h_.type(sysop_, "3"), "M125 M99 ");
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(counters(3).high_message, 10);
  EXPECT_EQ(h_.type(sysop_, "x"), "M30|Director Options ");
  EXPECT_EQ(h_.type(sysop_, "x"), "M24|S2/General ");
  (void)h_.type(sysop_, "d");
  EXPECT_EQ(h_.type(sysop_, "1"), "M124 M123 M24|S2/General ");
  // Once the reader steps on, the message may go.
  (void)h_.type(alice_, "n");
  (void)h_.type(sysop_, "d");
  EXPECT_EQ(h_.type(sysop_, "1"), "M127|1 M24|S2/General ");
  EXPECT_EQ(counters(2).message_count, 2);
}

TEST_F(TransferTest, MessageAtHandInTheEditorIsNotDeleted) {
  // Alice writes a reply to message 1: she is in the editor with it at hand.
  reading(alice_, 2, 1);
  (void)h_.type(alice_, "w");
  (void)h_.type(alice_, "r");
  ASSERT_EQ(h_.user(alice_).sub_state, kInEditor);
  go_to_board(h_, sysop_, 2);
  (void)h_.type(sysop_, "d");
  EXPECT_EQ(h_.type(sysop_, "1"), "M124 M123 M24|S2/General ");
}

TEST_F(TransferTest, InUseWithNoChannelCurrentLooksAtEveryChannel) {
  reading(alice_, 2, 1);
  int32_t position = 0;
  in_call(alice_, [&] { position = area().record_position; });
  (void)h_.take_output(alice_);
  in_call(-1, [&] { EXPECT_EQ(message_in_use(position), 1); });
  in_call(alice_, [&] { EXPECT_EQ(message_in_use(position), 0); });
  (void)h_.take_output(alice_);
  (void)h_.type(alice_, "x");  // back at the sub-board menu
  in_call(-1, [&] { EXPECT_EQ(message_in_use(position), 0); });
}

TEST_F(TransferTest, DeleteAtTheSubBoardMenu) {
  go_to_board(h_, alice_, 2);
  EXPECT_EQ(h_.type(alice_, "d"), "M123 ");
  EXPECT_EQ(h_.type(alice_, "1"), "M121|1 M123 ") << "Bob's message";
  EXPECT_EQ(h_.type(alice_, "3"), "M127|3 M27|S2/General ");
  EXPECT_EQ(counters(2).message_count, 2);
  EXPECT_EQ(counters(2).high_message, 3);
  // The next message does not reuse the number.
  (void)h_.type(alice_, "w");
  (void)h_.type(alice_, "");
  (void)h_.type(alice_, "New");
  (void)h_.type(alice_, "text");
  EXPECT_THAT(h_.type(alice_, "/S"), HasSubstr("M108|4 "));
  // The description is never deleted.
  go_to_board(h_, sysop_, 2);
  (void)h_.type(sysop_, "d");
  EXPECT_EQ(h_.type(sysop_, "0"), "M119 M123 M24|S2/General ");
  EXPECT_TRUE(stored_message(2, 0).has_value());
  EXPECT_EQ(counters(2).message_count, 3);
}

TEST_F(TransferTest, GoneMessagesAreReportedAndNothingElseChanges) {
  // A move whose message went after it was picked.
  director_options(2);
  (void)h_.type(sysop_, "m 2");
  remove_behind_the_back(2, 2);
  EXPECT_EQ(h_.type(sysop_, "3"), "M129|2 M99 ");
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(stored_numbers(3), std::vector<int32_t>{0});
  EXPECT_EQ(counters(2).message_count, 3) << "counts only what it deleted";
  EXPECT_EQ(counters(3).high_message, 10);
  // A delete from the reading prompt.
  reading(alice_, 2, 3);
  remove_behind_the_back(2, 3);
  EXPECT_THAT(h_.type(alice_, "d"), HasSubstr("M129|3 "));
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(counters(2).message_count, 3);
}

TEST_F(TransferTest, EditOfAGoneMessageRewritesNothing) {
  table().flags[2] = kAnonymousAllowed;
  reading(alice_, 2, 3);
  (void)h_.type(alice_, "m");
  (void)h_.type(alice_, "");
  (void)h_.type(alice_, "changed");
  EXPECT_EQ(h_.type(alice_, "/S"), "M117 ");
  // At the anonymity question nobody protects the message.
  go_to_board(h_, sysop_, 2);
  (void)h_.type(sysop_, "d");
  EXPECT_EQ(h_.type(sysop_, "3"), "M127|3 M24|S2/General ");
  EXPECT_THAT(h_.type(alice_, "n"), HasSubstr("M129|3 "));
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(stored_message(2, 2)->text, "The text\r")
      << "no other record is overwritten";
  EXPECT_EQ(counters(2).message_count, 2);
  EXPECT_EQ(counters(2).high_message, 3);
}

TEST_F(TransferTest, MoveIsRefusedWhenTheTargetCannotTakeIt) {
  // A record already holds the number the target would hand out next.
  (void)put_message(3, 11, "stray\r");
  director_options(2);
  (void)h_.type(sysop_, "m 1");
  EXPECT_EQ(h_.type(sysop_, "3"), "M153 M99 ");
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(stored_message(3, 11)->text, "stray\r");
  EXPECT_EQ(counters(2).message_count, 3);
  EXPECT_EQ(counters(3).message_count, 2);
  EXPECT_EQ(counters(3).high_message, 10);
}

// A target whose numbers are used up to the highest a message number can
// hold takes neither a copy nor a moved message; the source keeps it.
TEST_F(TransferTest, NoNumberLeftInTheTargetRefusesCopyAndMove) {
  constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
  table().high_message[3] = kHighest;
  director_options(2);
  (void)h_.type(sysop_, "m 1");
  EXPECT_EQ(h_.type(sysop_, "3"), "M153 M99 ");
  EXPECT_EQ(h_.type(sysop_, "x"), "M30|Director Options ");
  EXPECT_EQ(h_.type(sysop_, "x"), "M24|S2/General ");
  go_to_board(h_, sysop_, 3);
  EXPECT_EQ(h_.type(sysop_, "o"), "M29|Director Options ");
  const std::string copied = h_.type(sysop_, "c 2 1");
  EXPECT_THAT(copied, HasSubstr("M152 "));
  EXPECT_THAT(copied, ::testing::Not(HasSubstr("M110")));
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(stored_numbers(3), std::vector<int32_t>{0});
  EXPECT_EQ(counters(2).message_count, 3);
  EXPECT_EQ(counters(3).message_count, 2);
  EXPECT_EQ(counters(3).high_message, kHighest);
}

TEST(TransferNote, CutToTheFortyCharactersOfTheField) {
  Harness h(writing_options());
  const std::string long_id(29, 'U');
  const int channel = h.log_on(long_id);
  in_call(channel, [&] {
    ChannelArea& a = area();
    a.current_board = 20;
    a.message.reply_count = 0x1234;
    make_transfer_note("Copied");
    const std::string full = "Copied by " + long_id + " from S20";
    EXPECT_EQ(std::string(a.message.note), full.substr(0, 40));
    EXPECT_EQ(a.message.reply_count, 0x1234) << "nothing past the field";
    a.current_board = 3;
    make_transfer_note("Moved");
  });
  in_call(channel, [&] {
    EXPECT_EQ(std::string(area().message.note),
              ("Moved by " + long_id + " from S3").substr(0, 40));
  });
}

}  // namespace
}  // namespace quimet::testing
