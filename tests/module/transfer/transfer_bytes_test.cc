// The records a copy and a move leave in QUIMETMS.DAT, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/store/board_table.h"
#include "tests/module/writing/writing_fixture.h"

namespace quimet::testing {
namespace {

// Builds two sub-boards and two anonymous replies, lets SYSOP copy message 6 and move message 7
// through the menus, then reads the data files back and compares whole records. The expected bytes
// start from the header of the last message inserted, with the changed fields set by hand. The
// copy must come before the move, because 21 and 22 are handed out in turn by one counter.
TEST(TransferBytes, CopyAndMoveAreStoredExactly) {
  TempHome home;
  HarnessOptions options = writing_options();
  options.home = home.path();
  Stamp stamp{};
  MessageRecord original{};
  {
    // The harness lives in this inner block, so it is destroyed before the files are read, while
    // home, declared outside, still exists.
    Harness h(options);
    make_board(2, "General", 7);
    make_board(3, "Archive", 20);
    table().message_count[2] = 2;
    in_call(-1, [&] {
      for (int32_t number : {6, 7}) {
        std::vector<char> buffer(
            static_cast<std::size_t>(message_record_length()));
        auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
        m->created_date = 0x5a01;
        m->created_time = 0x0101;
        m->board = 2;
        m->number = number;
        m->reply_to = number - 1;
        m->date = 0x5a02;
        m->time = 0x0202;
        std::strcpy(m->to, "Carol");
        std::strcpy(m->from, "Anonymous");
        std::strcpy(m->subject, "Hidden");
        m->reply_count = 4;
        std::strcpy(m->real_author, "Dave");
        m->message_flags = kAnonymous;
        std::strcpy(m->text(), "Quiet words\r");
        host::select_record_file(messages_file);
        // 12 is the length of "Quiet words\r"; the record is stored at that length, not at the
        // full length of the buffer.
        ASSERT_NE(host::insert_record_sized(buffer.data(), 252 + 12), 0);
        // The second pass overwrites the first, so the header of 7 is kept. It serves both
        // messages because number and reply_to, where they differ, are replaced below.
        original = *m;
      }
    });
    stamp = now();
    const int channel = enter_as(h, "SYSOP", sysop());
    go_to_board(h, channel, 3);
    for (const char* line :
         {"o", "c", "2", "6", "x", "x", "s 2", "o", "m", "7", "3"}) {
      (void)h.type(channel, line);
    }
    ASSERT_EQ(stored_numbers(3), (std::vector<int32_t>{0, 21, 22}));
    ASSERT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 6}));
  }
  // Both keep the addressee, the author fields, the subject, the text and
  // the anonymous bit; both get a fresh number and stamp and lose the
  // reply link and count.
  MessageRecord expected = original;
  expected.created_date = stamp.date;
  expected.created_time = stamp.time;
  expected.board = 3;
  expected.reply_to = 0;
  expected.reply_count = 0;
  expected.date = stamp.date;
  expected.time = stamp.time;
  MessageRecord copy = expected;
  copy.number = 21;
  std::strcpy(copy.note, "Copied by SYSOP from S2");
  MessageRecord moved = expected;
  moved.number = 22;
  std::strcpy(moved.note, "Moved by SYSOP from S2");
  const auto records = stored_records(home.path() / kMessagesFileName);
  ASSERT_EQ(records.size(), 5u);  // two descriptions, 6, the copy, the move
  EXPECT_EQ(records[3], record_bytes(copy, "Quiet words\r"));
  EXPECT_EQ(records[4], record_bytes(moved, "Quiet words\r"));

  const auto tables = stored_records(home.path() / kTableFileName);
  ASSERT_EQ(tables.size(), 1u);
  BoardTable stored;
  std::memcpy(&stored, tables[0].data(), sizeof stored);
  EXPECT_EQ(stored.message_count[2], 1);
  // The high number stays at 7 although 7 has left, so the move does not free its number.
  EXPECT_EQ(stored.high_message[2], 7);
  EXPECT_EQ(stored.message_count[3], 2);
  EXPECT_EQ(stored.high_message[3], 22);
}

}  // namespace
}  // namespace quimet::testing
