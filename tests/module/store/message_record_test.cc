// The message store: placeholder descriptions, lookups by number and the
// first new message, and the refusal of a neighbouring sub-board's record.
#include "module/store/message_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "module/frame/module_state.h"
#include "module/host/clock.h"
#include "module/host/records.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {
namespace {

// Stores a message as posting does: header and text, 252 + text length
// bytes. Call inside a host call. Returns the record's position.
int32_t insert_message(int16_t board, int32_t number, const std::string& text,
                       const char* from = "Writer") {
  std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
  auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
  m->board = board;
  m->number = number;
  std::strncpy(m->from, from, kNameSize);
  std::memcpy(m->text(), text.data(), text.size());
  host::select_record_file(messages_file);
  EXPECT_EQ(host::insert_record_sized(
                m, static_cast<int>(kMessageHeaderSize + 1 + text.size())),
            1);
  return host::current_position();
}

// The placeholder description of sub-board `board` as it must be stored.
std::string expected_placeholder(int16_t board, uint16_t date, uint16_t time,
                                 const std::string& text) {
  MessageRecord m{};
  m.board = board;
  m.date = date;
  m.time = time;
  std::strcpy(m.to, "All users");
  std::strcpy(m.from, "Sysop");
  std::strcpy(m.subject, "Missing Msg#0");
  std::string bytes(reinterpret_cast<const char*>(&m), sizeof m);
  return bytes + text + '\0';
}

TEST(EnsureDescriptions, EveryLiveSubBoardWithoutOneGetsAPlaceholder) {
  TempHome home;
  FixtureMessages messages;
  messages.texts[151] = "Nothing here yet";
  HarnessOptions options = fixture_options(messages);
  options.home = home.path();
  uint16_t date = 0, time = 0;
  {
    Harness h(options);
    create_board(2, "Two");
    create_board(5, "Five");
    create_board(7, "Retired");
    table().flags[7] = kRetired;
    create_board(9, "Described");
    in_call(-1, [] { (void)insert_message(9, 0, "Own words", "Dora"); });
    h.restart();  // start-up makes the placeholders
    h.restart();  // and makes none a second time
    in_call(-1, [&] {
      date = host::current_date();
      time = host::current_time();
    });
  }
  const auto records = stored_records(home.path() / kMessagesFileName);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].substr(kMessageHeaderSize),
            std::string("Own words\0", 10));
  EXPECT_EQ(records[0].substr(48, 5), std::string("Dora\0", 5))
      << "kept untouched";
  EXPECT_EQ(records[1],
            expected_placeholder(2, date, time, "Nothing here yet"));
  EXPECT_EQ(records[2],
            expected_placeholder(5, date, time, "Nothing here yet"));
  EXPECT_EQ(records[1].size(), 252u + 16u);
}

// Sub-boards 4 (numbers from 100), 5 and 6 (only its description).
class MessageLookupTest : public ::testing::Test {
 protected:
  MessageLookupTest() : h_(fixture_options()), channel_(h_.log_on("Alice")) {
    create_board(4, "Four");
    table().high_message[4] = 102;
    create_board(5, "Five");
    table().high_message[5] = 1;
    create_board(6, "Six");
    in_call(-1, [&] {
      for (int32_t n : {0, 100, 101, 102}) {
        position_[n] = insert_message(4, n, "four/" + std::to_string(n));
      }
      five_one_ = insert_message(5, 1, "five/1");
      (void)insert_message(6, 0, "six/0");
    });
  }

  // Marks the channel's message so that a change to it shows.
  static void mark_message_at_hand() {
    area().message.number = 999999;
    area().record_position = 77;
  }
  static void expect_message_at_hand_unchanged() {
    EXPECT_EQ(area().message.number, 999999);
    EXPECT_EQ(area().record_position, 77);
  }

  Harness h_;
  int channel_;
  std::map<int32_t, int32_t> position_;
  int32_t five_one_ = 0;
};

TEST_F(MessageLookupTest, FindFirstNew) {
  const struct {
    const char* name;
    int16_t board;
    int32_t last_read;
    int found;
    int32_t number;           // when found
    int32_t last_read_after;  // the user's mark afterwards
  } cases[] = {
      {"first of a sub-board starting at 100", 4, 0, 1, 100, 0},
      {"the one above last_read", 4, 100, 1, 101, 100},
      {"nothing new: next is the neighbour's", 4, 102, 0, 0, 102},
      {"last_read above high_message starts over", 4, 250, 1, 100, 0},
      {"only a description", 6, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    in_call(channel_, [&] {
      area().current_board = c.board;
      area().user_record.last_read[c.board] = c.last_read;
      mark_message_at_hand();
      EXPECT_EQ(find_first_new(), c.found);
      EXPECT_EQ(area().user_record.last_read[c.board], c.last_read_after);
      if (c.found == 0) {
        expect_message_at_hand_unchanged();
        return;
      }
      EXPECT_EQ(area().message.number, c.number);
      EXPECT_EQ(area().message.board, c.board);
      EXPECT_EQ(area().record_position, position_[c.number]);
      EXPECT_EQ(std::string(area().message.text()),
                "four/" + std::to_string(c.number));
    });
  }
}

TEST_F(MessageLookupTest, TakeMessageRefusesANeighbouringSubBoard) {
  in_call(channel_, [&] {
    mark_message_at_hand();
    uint8_t key[kMessageKey0Size];
    // Past the last message of 4, greater-or-equal reaches 5's first.
    area().current_board = 4;
    set_message_key(103);
    copy_message_key(*message_buffer, key);
    const int forward =
        host::get_record(message_buffer, key, 0, host::kGetGreaterOrEqual);
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(message_buffer->board, 5);
    EXPECT_EQ(take_message(forward), 0);
    expect_message_at_hand_unchanged();
    // Below the first of 5, less-or-equal reaches 4's last.
    area().current_board = 5;
    set_message_key(0);
    copy_message_key(*message_buffer, key);
    const int backward =
        host::get_record(message_buffer, key, 0, host::kGetLessOrEqual);
    EXPECT_EQ(backward, 1);
    EXPECT_EQ(message_buffer->number, 102);
    EXPECT_EQ(take_message(backward), 0);
    EXPECT_EQ(take_message(0), 0);
    expect_message_at_hand_unchanged();
    // A record of the current sub-board is taken with its position.
    set_message_key(1);
    copy_message_key(*message_buffer, key);
    EXPECT_EQ(take_message(host::get_record(message_buffer, key, 0,
                                            host::kGetGreaterOrEqual)),
              1);
    EXPECT_EQ(area().message.number, 1);
    EXPECT_EQ(area().record_position, five_one_);
  });
}

TEST_F(MessageLookupTest, AShorterMessageTakenAfterALongerOneIsWhole) {
  in_call(channel_, [&] {
    const int32_t long_one = insert_message(
        4, 103, std::string(300, 'L') + " a long text", "Longwinded");
    area().current_board = 4;
    ASSERT_EQ(take_message(find_message(103)), 1);
    ASSERT_EQ(area().record_position, long_one);
    ASSERT_EQ(take_message(find_message(100)), 1);
    // Nothing of the longer text or its author shows through.
    EXPECT_STREQ(area().message.text(), "four/100");
    EXPECT_STREQ(area().message.from, "Writer");
    EXPECT_EQ(area().message.number, 100);
    EXPECT_EQ(area().record_position, position_[100]);
  });
}

TEST_F(MessageLookupTest, FindMessageByNumberInTheCurrentSubBoard) {
  in_call(channel_, [] {
    area().current_board = 4;
    EXPECT_EQ(find_message(101), 1);
    EXPECT_EQ(message_buffer->board, 4);
    EXPECT_EQ(message_buffer->number, 101);
    EXPECT_STREQ(message_buffer->text(), "four/101");
    EXPECT_EQ(find_message(50), 0);
    EXPECT_EQ(message_buffer->board, 4) << "the key stays";
    EXPECT_EQ(message_buffer->number, 50);
    area().current_board = 5;
    EXPECT_EQ(find_message(101), 0);
    EXPECT_EQ(find_message(1), 1);
  });
}

TEST_F(MessageLookupTest, ADamagedRecordCannotMakeItsTextsRunOn) {
  in_call(channel_, [] {
    // A record that fills every byte, no NUL anywhere.
    std::vector<char> full(static_cast<std::size_t>(message_record_length()),
                           'x');
    auto* m = reinterpret_cast<MessageRecord*>(full.data());
    m->board = 4;
    m->number = 500;
    EXPECT_EQ(host::insert_record(m), 1);
    area().current_board = 4;
    ASSERT_EQ(find_message(500), 1);
    EXPECT_EQ(std::strlen(message_buffer->text()),
              static_cast<std::size_t>(max_text));
    EXPECT_EQ(std::strlen(message_buffer->to), kNameSize - 1u);
    EXPECT_EQ(std::strlen(message_buffer->subject), kSubjectSize - 1u);
    EXPECT_EQ(take_message(1), 1);
    EXPECT_EQ(std::strlen(area().message.text()),
              static_cast<std::size_t>(max_text));
    EXPECT_EQ(std::strlen(area().message.real_author), kNameSize - 1u);
  });
}

TEST(ChannelArea, IsTheHostsModuleAreaOfTheDeclaredSize) {
  Harness h(fixture_options());
  const int channel = h.log_on("Alice");
  EXPECT_EQ(channel_area_size(), max_text + 566);
  EXPECT_EQ(static_cast<int>(sizeof(ChannelArea)) + max_text + 1,
            channel_area_size());
  in_call(channel, [&] {
    EXPECT_EQ(static_cast<void*>(&area()), host::module_area());
    EXPECT_EQ(static_cast<void*>(area_of(channel)), host::module_area());
    EXPECT_EQ(area_of(-1), nullptr);
    // The whole text part belongs to the area: its last byte is usable.
    area().message.text()[max_text] = '\0';
  });
}

}  // namespace
}  // namespace quimet::testing
