// The daily routine: the purge of retired sub-boards every day, and the
// recount of every sub-board's messages on the first day of a month.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "host/core/host.h"
#include "module/admin/upkeep.h"
#include "tests/module/upkeep/upkeep_fixture.h"

namespace quimet::testing {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

HarnessOptions options_on_day(int month, int day) {
  HarnessOptions options = fixture_options();
  options.month = month;
  options.day = day;
  return options;
}

// Sub-board 3 with a description and two messages, counted 10; sub-board 6
// with nothing at all, counted 4.
void store_miscounted_boards() {
  create_board(3, "Three");
  insert_message(3, 0);
  insert_message(3, 1, march_2026(1), dos_time(8, 0));
  insert_message(3, 2, march_2026(2), dos_time(8, 0));
  table().message_count[3] = 10;
  create_board(6, "Six");
  table().message_count[6] = 4;
}

TEST(Daily, PurgesARetiredSubBoardAndFreesItsNumber) {
  Harness h(options_on_day(3, 14));
  create_board(3, "Three");
  insert_message(3, 0);
  insert_message(3, 1, march_2026(1), dos_time(8, 0));
  table().message_count[3] = 5;  // not recounted on the 14th
  create_board(4, "Old");
  std::strcpy(table().director[4], "Dora");
  table().access_type[4] = kAccessPrivate;
  table().generation[4] = 3;
  table().high_message[4] = 9;
  table().message_count[4] = 7;
  table().flags[4] = kRetired | kLocked;
  insert_message(4, 0);
  insert_message(4, 3, march_2026(2), dos_time(8, 0));
  insert_message(4, 9, march_2026(4), dos_time(8, 0));
  insert_message(4, 5, march_2026(3), dos_time(8, 0));
  create_board(5, "Five");
  insert_message(5, 0);
  insert_message(5, 1, march_2026(5), dos_time(8, 0));
  table().message_count[5] = 1;
  // A retired sub-board without a single record is freed as well.
  create_board(9, "Empty");
  table().flags[9] = kRetired;
  table().message_count[9] = 2;

  h.host().run_daily_upkeep();

  EXPECT_THAT(stored_messages(),
              ElementsAre(MessageKey{3, 0}, MessageKey{3, 1}, MessageKey{5, 0},
                          MessageKey{5, 1}));
  for (int f : {4, 9}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(std::string(table().topic[f], kTopicSize),
              std::string(kTopicSize, '\0'));
    EXPECT_EQ(table().flags[f], 0);
    EXPECT_EQ(board_exists(f), 0);
  }
  EXPECT_EQ(table().message_count[4], 3) << "the numbered messages found";
  EXPECT_EQ(table().message_count[9], 0);
  // The rest of the entry waits for the number's next creation.
  EXPECT_STREQ(table().director[4], "Dora");
  EXPECT_EQ(table().high_message[4], 9);
  EXPECT_EQ(table().access_type[4], kAccessPrivate);
  EXPECT_EQ(table().generation[4], 3);
  EXPECT_EQ(table().message_count[3], 5);
  EXPECT_EQ(table().message_count[5], 1);

  // The table was saved: the stored one, read over the in-memory one,
  // says the same.
  table().flags[4] = kRetired;
  in_call(-1, [] {
    host::select_record_file(table_file);
    ASSERT_EQ(host::get_record(board_table, nullptr, 0, host::kGetFirst), 1);
    host::select_record_file(messages_file);
  });
  EXPECT_EQ(table().flags[4], 0);
  EXPECT_EQ(table().message_count[4], 3);
}

TEST(Daily, RecountsOnTheFirstDayOfAMonthOnly) {
  const struct {
    int day;
    int32_t count_3, count_6;
  } cases[] = {{1, 2, 0}, {2, 10, 4}, {31, 10, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    Harness h(options_on_day(3, c.day));
    store_miscounted_boards();
    h.host().run_daily_upkeep();
    EXPECT_EQ(table().message_count[3], c.count_3);
    EXPECT_EQ(table().message_count[6], c.count_6);
    EXPECT_EQ(stored_messages().size(), 3u) << "a recount deletes nothing";
  }
}

TEST(Daily, TheHostsUpkeepAtThreeOnTheFirstRecounts) {
  Harness h(options_on_day(3, 31));  // 10:00 on the last day of March
  store_miscounted_boards();
  h.advance(seconds(17 * 3600 - 1));
  EXPECT_EQ(table().message_count[3], 10);
  h.advance(seconds(1));  // 03:00 on the first of April
  EXPECT_EQ(table().message_count[3], 2);
  EXPECT_EQ(table().message_count[6], 0);
}

}  // namespace
}  // namespace quimet::testing
