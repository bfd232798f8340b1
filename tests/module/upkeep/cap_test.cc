// The message cap: every 60 seconds, while the existing sub-boards hold
// more messages than option 9 allows, the one oldest numbered message of
// the store goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "module/admin/upkeep.h"
#include "module/store/channel_area.h"
#include "tests/module/upkeep/upkeep_fixture.h"

namespace quimet::testing {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

constexpr seconds kCapRun{kCapIntervalSeconds};

// Sub-boards 2 and 5 with their descriptions and four messages. The oldest
// by creation stamp (5#1) is stored last, so that file order does not
// find it.
void store_four_messages() {
  create_board(2, "Two");
  create_board(5, "Five");
  insert_message(2, 0);
  insert_message(5, 0);
  insert_message(2, 1, march_2026(11), dos_time(9, 0));
  insert_message(2, 2, march_2026(12), dos_time(9, 0));
  insert_message(5, 2, march_2026(12), dos_time(9, 30));
  insert_message(5, 1, march_2026(10), dos_time(23, 59));
  table().message_count[2] = 2;
  table().message_count[5] = 2;
}

TEST(Cap, DeletesOnlyAboveTheCapAndOneOldestMessagePerRun) {
  const struct {
    const char* name;
    int cap;
    std::vector<MessageKey> left;
    int count_2, count_5;
  } cases[] = {
      {"under the cap",
       5,
       {{2, 0}, {2, 1}, {2, 2}, {5, 0}, {5, 1}, {5, 2}},
       2,
       2},
      {"at the cap", 4, {{2, 0}, {2, 1}, {2, 2}, {5, 0}, {5, 1}, {5, 2}}, 2, 2},
      {"one over", 3, {{2, 0}, {2, 1}, {2, 2}, {5, 0}, {5, 2}}, 2, 1},
      {"two over: still one per run",
       2,
       {{2, 0}, {2, 1}, {2, 2}, {5, 0}, {5, 2}},
       2,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(options_with_cap(c.cap));
    store_four_messages();
    h.advance(kCapRun - seconds(1));
    EXPECT_EQ(stored_messages().size(), 6u) << "no run before 60 seconds";
    h.advance(seconds(1));
    EXPECT_EQ(stored_messages(), c.left);
    EXPECT_EQ(table().message_count[2], c.count_2);
    EXPECT_EQ(table().message_count[5], c.count_5);
  }
}

TEST(Cap, ArmsItselfAgainUntilTheStoreIsBackAtTheCap) {
  Harness h(options_with_cap(1));
  store_four_messages();
  h.advance(kCapRun);
  EXPECT_EQ(stored_messages().size(), 5u);
  h.advance(kCapRun);
  EXPECT_THAT(stored_messages(),
              ElementsAre(MessageKey{2, 0}, MessageKey{2, 2}, MessageKey{5, 0},
                          MessageKey{5, 2}))
      << "2#1 was the oldest left";
  h.advance(kCapRun);
  EXPECT_THAT(stored_messages(),
              ElementsAre(MessageKey{2, 0}, MessageKey{5, 0}, MessageKey{5, 2}))
      << "of two messages stamped on the same day the earlier time goes";
  h.advance(10 * kCapRun);
  EXPECT_THAT(stored_messages(), ElementsAre(MessageKey{2, 0}, MessageKey{5, 0},
                                             MessageKey{5, 2}));
  EXPECT_EQ(table().message_count[2], 0);
  EXPECT_EQ(table().message_count[5], 1);
}

TEST(Cap, TheDeletionReachesTheStoredTable) {
  Harness h(options_with_cap(3));
  store_four_messages();
  h.advance(kCapRun);
  EXPECT_EQ(table().message_count[5], 1);
  // The stored table, read back over the in-memory one, holds the new
  // count: the run saved it.
  table().message_count[5] = 99;
  in_call(-1, [] {
    host::select_record_file(table_file);
    ASSERT_EQ(host::get_record(board_table, nullptr, 0, host::kGetFirst), 1);
    host::select_record_file(messages_file);
  });
  EXPECT_EQ(table().message_count[2], 2);
  EXPECT_EQ(table().message_count[5], 1);
}

TEST(Cap, RetiredSubBoardsAreLeftOutOfTheSumButTheirOldMessagesGo) {
  Harness h(options_with_cap(4));
  store_four_messages();
  // Sub-board 7 was retired and waits for the daily purge; it holds the
  // oldest message of all.
  create_board(7, "Old");
  table().flags[7] = kRetired;
  insert_message(7, 0);
  insert_message(7, 4, march_2026(1), dos_time(8, 0));
  table().message_count[7] = 1;

  h.advance(kCapRun);
  EXPECT_EQ(stored_messages().size(), 8u) << "2 + 2 is not over 4";

  table().message_count[2] = 3;  // counts run ahead until the recount
  h.advance(kCapRun);
  EXPECT_THAT(stored_messages(),
              ElementsAre(MessageKey{2, 0}, MessageKey{2, 1}, MessageKey{2, 2},
                          MessageKey{5, 0}, MessageKey{5, 1}, MessageKey{5, 2},
                          MessageKey{7, 0}));
  EXPECT_EQ(table().message_count[7], 0);
  EXPECT_EQ(table().message_count[2], 3) << "the sum did not go down";
}

TEST(Cap, WaitsWhileTheOldestMessageIsOnDisplayOrInTheEditor) {
  const struct {
    const char* name;
    int16_t sub_state;
    bool inside_module;
    bool waits;
  } cases[] = {
      {"at the reading prompt", 70, true, true},
      {"at the full reading menu", 69, true, true},
      {"in the editor", 149, true, true},
      {"at another prompt", 27, true, false},
      {"reading prompt of another module", 70, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(options_with_cap(3));
    create_board(2, "Two");
    insert_message(2, 0);
    const int32_t oldest = insert_message(2, 1, march_2026(1), dos_time(8, 0));
    insert_message(2, 2, march_2026(2), dos_time(8, 0));
    insert_message(2, 3, march_2026(3), dos_time(8, 0));
    insert_message(2, 4, march_2026(4), dos_time(8, 0));
    table().message_count[2] = 4;
    const int reader = h.log_on("Rhea");
    h.user(reader).module_state =
        c.inside_module ? module_number : static_cast<int16_t>(0);
    h.user(reader).sub_state = c.sub_state;
    in_call(reader, [&] { area().record_position = oldest; });

    h.advance(kCapRun);
    EXPECT_EQ(stored_messages().size(), c.waits ? 5u : 4u);
    if (c.waits) {
      // No younger message goes in its place, run after run...
      h.advance(2 * kCapRun);
      EXPECT_EQ(stored_messages().size(), 5u);
      // ...until the reader steps on.
      in_call(reader, [&] { area().record_position = oldest + 1; });
      h.advance(kCapRun);
    }
    EXPECT_THAT(stored_messages(),
                ElementsAre(MessageKey{2, 0}, MessageKey{2, 2},
                            MessageKey{2, 3}, MessageKey{2, 4}));
    EXPECT_EQ(table().message_count[2], 3);
  }
}

TEST(Cap, NeverDeletesADescription) {
  Harness h(options_with_cap(1));
  create_board(2, "Two");
  create_board(5, "Five");
  insert_message(2, 0);
  // A description that carries a creation stamp is still a description.
  insert_message(5, 0, march_2026(2), dos_time(1, 0));
  table().message_count[2] = 3;  // the counts say there is more
  table().message_count[5] = 3;
  h.advance(3 * kCapRun);
  EXPECT_THAT(stored_messages(),
              ElementsAre(MessageKey{2, 0}, MessageKey{5, 0}));
  EXPECT_EQ(table().message_count[2], 3);
  EXPECT_EQ(table().message_count[5], 3);
}

}  // namespace
}  // namespace quimet::testing
