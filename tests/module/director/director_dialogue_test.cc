// The Director options as a user types them, through the input routine:
// a grant from start to end, leaving prompts 31 and 33 with 'x' (the
// Director's own record comes back) and the rename of the topic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/module/director/director_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

class DirectorDialogueTest : public DirectorTest {
 protected:
  // Dora enters the module, picks sub-board 3 and opens the options, her
  // record holding a quickscan list and read marks of her own.
  DirectorDialogueTest() {
    make_offline_user("Tess");
    h_.user(dora_).module_state = 0;
    (void)h_.enter(dora_, "1");
    in_call(dora_, [] {
      std::strcpy(area().user_record.quickscan, "\x03\x07");
      area().user_record.last_read[kGames] = 12;
      area().user_record.last_read[7] = 4;
    });
    own_ = area_record(dora_);
    (void)h_.type(dora_, "s 3");
    EXPECT_THAT(h_.type(dora_, "o"), EndsWith("M29|Director Options "));
  }

  UserBoardRecord own_{};
};

TEST_F(DirectorDialogueTest, AGrantTypedLineByLine) {
  EXPECT_EQ(h_.type(dora_, "a"), "M31 ");
  EXPECT_EQ(h_.type(dora_, "tess"), "M33|Tess|default|Tess ");
  EXPECT_EQ(h_.type(dora_, "3"), "M35|Tess|read/write M30|Director Options ");
  EXPECT_EQ(record_bytes(area_record(dora_)), record_bytes(own_));
  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Tess", stored));
  EXPECT_EQ(stored.access_override[kGames], kGrantReadWrite);
}

TEST_F(DirectorDialogueTest, LeavingPrompt31Or33RestoresTheOwnRecord) {
  UserBoardRecord tess_before{};
  ASSERT_TRUE(stored_user_record("Tess", tess_before));
  // The lines typed before 'x'; a refused value keeps the state at 33.
  const struct {
    const char* name;
    const char* lines[3];
  } cases[] = {
      {"at 31", {"a", nullptr, nullptr}},
      {"at 33", {"a", "tess", nullptr}},
      {"at 33 after a refused value", {"a", "tess", "7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* line : c.lines) {
      if (line != nullptr) (void)h_.type(dora_, line);
    }
    EXPECT_EQ(h_.type(dora_, "x"), "M30|Director Options ");
    EXPECT_EQ(sub_state(dora_), 30);
    EXPECT_EQ(record_bytes(area_record(dora_)), record_bytes(own_));
  }
  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Tess", stored));
  EXPECT_EQ(record_bytes(stored), record_bytes(tess_before))
      << "nothing of the target's record is saved";
}

// The table as QUIMETMC.DAT holds it, read in a call of its own.
BoardTable stored_table() {
  BoardTable stored{};
  in_call(-1, [&] {
    host::select_record_file(table_file);
    EXPECT_NE(host::get_record(&stored, nullptr, 0, host::kGetFirst), 0);
    host::select_record_file(messages_file);
  });
  return stored;
}

TEST_F(DirectorDialogueTest, ARenameIsCutTo20Characters) {
  const struct {
    const char* typed;
    const char* topic;
  } cases[] = {
      {"Board games and puzzles", "Board games and puzz"},
      {"Exactly twenty chars", "Exactly twenty chars"},
      {"Chess", "Chess"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(h_.type(dora_, "r"), "M93|20 ");
    EXPECT_EQ(h_.type(dora_, c.typed), "M30|Director Options ");
    EXPECT_STREQ(table().topic[kGames], c.topic);
    EXPECT_STREQ(stored_table().topic[kGames], c.topic)
        << "a new topic is written to the file with the line that names it";
  }
  // Every channel sees the new name at once.
  EXPECT_THAT(h_.type(dora_, "x"), HasSubstr("S3/Chess"));
}

}  // namespace
}  // namespace quimet::testing
