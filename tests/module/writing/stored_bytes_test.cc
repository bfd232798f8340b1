// The records posting leaves in QUIMETMS.DAT and QUIMETMC.DAT, byte for
// byte: a description, a new message, an anonymous message and a reply
// (with the answered message's reply count), each stored at 252 bytes
// plus the length of its text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "module/store/board_table.h"
#include "tests/module/writing/writing_fixture.h"

namespace quimet::testing {
namespace {

// The record is zeroed first because the tests compare whole records, including the bytes behind
// each string's NUL. Creation stamp, reply fields and flags stay zero until a case sets them.
MessageRecord header(int16_t board, int32_t number, Stamp written,
                     const char* to, const char* from, const char* subject) {
  MessageRecord m{};
  m.board = board;
  m.number = number;
  m.date = written.date;
  m.time = written.time;
  std::strcpy(m.to, to);
  std::strcpy(m.from, from);
  std::strcpy(m.subject, subject);
  std::strcpy(m.real_author, from);
  return m;
}

void type_all(Harness& h, int channel, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) (void)h.type(channel, line);
}

TEST(StoredBytes, EveryKindOfPostingIsStoredExactly) {
  TempHome home;
  HarnessOptions options = writing_options();
  options.home = home.path();
  Stamp stamp{};
  Stamp edited{};
  {
    Harness h(options);
    // The harness clock moves only in advance(), so this one stamp fits every posting made before
    // the hour passes.
    stamp = now();
    const int sysop_channel = enter_as(h, "Sysop", sysop());
    // The keyword typed inside the description is checked twice below: it stays in the stored text
    // and also turns up as kAnonymousAllowed in the table.
    type_all(h, sysop_channel,
             {"o", "c", "2", "General", "1", "Everyone", "Welcome",
              "Be kind. /ANONYMOUS/", "/S"});
    const int alice = enter_as(h, "Alice");
    go_to_board(h, alice, 2);
    type_all(h, alice, {"w", "Bob", "Hi", "Hello", "/S", "n"});
    // The empty recipient is expected to be stored as "Everyone", and the closing "y", where the
    // message before had "n", as the anonymous flag.
    type_all(h, alice, {"w", "", "Secret", "psst", "/S", "y"});
    const int bob = enter_as(h, "Bob");
    go_to_board(h, bob, 2);
    // Bob types no recipient and leaves one prompt empty, yet the record must hold "Alice", "Hi"
    // and the answered text "Hello" ahead of his own line.
    type_all(h, bob, {"r f 1", "w", "r", "", "Answer", "/S", "n"});
    ASSERT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1, 2, 3}));
    // An hour later Alice rewrites her first message, shorter.
    h.advance(std::chrono::hours(1));
    edited = now();
    // "/D 1" drops the line "Hello" and "Bye" takes its place. Bob's reply was posted earlier, so
    // its copy of "Hello" must survive this edit.
    type_all(h, alice, {"m", "1", "", "/D 1", "Bye", "/S", "n"});
  }
  // Closing the scope above destroyed the harness and shut its host down, so the files are read at
  // rest. They still exist because the home folder was passed in and belongs to TempHome.
  MessageRecord description =
      header(2, 0, stamp, "Everyone", "Sysop", "Welcome");
  MessageRecord first = header(2, 1, stamp, "Bob", "Alice", "Hi");
  // The edit moves date and time on by an hour, while the creation stamp and the reply count must
  // come through the rewrite unchanged.
  first.created_date = stamp.date;
  first.created_time = stamp.time;
  first.reply_count = 1;
  first.date = edited.date;
  first.time = edited.time;
  MessageRecord anonymous =
      header(2, 2, stamp, "Everyone", "Anonymous", "Secret");
  anonymous.created_date = stamp.date;
  anonymous.created_time = stamp.time;
  // header() left "Anonymous" here. Copying "Alice" and its NUL covers six bytes, so "ous" would
  // remain behind it and spoil the byte comparison.
  std::memset(anonymous.real_author, 0, sizeof anonymous.real_author);
  std::strcpy(anonymous.real_author, "Alice");
  anonymous.message_flags = kAnonymous;
  MessageRecord reply = header(2, 3, stamp, "Alice", "Bob", "Hi");
  reply.created_date = stamp.date;
  reply.created_time = stamp.time;
  reply.reply_to = 1;

  const auto records = stored_records(home.path() / kMessagesFileName);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], record_bytes(description, "Be kind. /ANONYMOUS/\r"));
  EXPECT_EQ(records[1], record_bytes(first, "Bye\r"));
  EXPECT_EQ(records[2], record_bytes(anonymous, "psst\r"));
  EXPECT_EQ(records[3], record_bytes(reply, "Hello\rAnswer\r"));
  // The 252 bytes are the 251-byte header and the text's NUL. "Hello\r" took 258 bytes in all,
  // "Bye\r" takes 256.
  EXPECT_EQ(records[1].size(), 252u + 4u) << "rewritten at its new length";

  const auto tables = stored_records(home.path() / kTableFileName);
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_EQ(tables[0].size(), sizeof(BoardTable));
  BoardTable stored;
  std::memcpy(&stored, tables[0].data(), sizeof stored);
  EXPECT_STREQ(stored.topic[2], "General");
  EXPECT_STREQ(stored.director[2], "Sysop");
  EXPECT_EQ(stored.high_message[2], 3);
  // Four records are stored but three are counted: the description, number 0, is left out, and the
  // edit used no new number.
  EXPECT_EQ(stored.message_count[2], 3);
  EXPECT_EQ(stored.access_type[2], kAccessOpen);
  EXPECT_EQ(stored.flags[2], kAnonymousAllowed);
  EXPECT_EQ(stored.generation[2], 1);
}

}  // namespace
}  // namespace quimet::testing
