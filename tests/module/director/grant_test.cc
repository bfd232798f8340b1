// Access grants by a Director: to a user who is offline (into his stored
// record), to a user online in the module (into his live record as well),
// refusals at prompts 31 and 33, and the Director's own record, which the
// grant borrows and must always give back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/module/director/director_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::HasSubstr;

TEST_F(DirectorTest, GrantToAnOfflineUserIsWrittenToHisStoredRecord) {
  make_offline_user("Tess");
  EXPECT_EQ(begin_grant(), "M31 ");
  EXPECT_EQ(sub_state(dora_), 31);
  // A full id in another case finds the account.
  EXPECT_EQ(answer(dora_, "tess", take_grant_user), "M33|Tess|default|Tess ");
  EXPECT_EQ(sub_state(dora_), 33);
  EXPECT_EQ(answer(dora_, "3", take_grant_value),
            "M35|Tess|read/write M30|Director Options ");
  EXPECT_EQ(sub_state(dora_), 30);
  EXPECT_STREQ(area_record(dora_).user_id, "Dora");

  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Tess", stored));
  EXPECT_EQ(stored.access_override[kGames], kGrantReadWrite);
  // At his next visit Tess may enter the private sub-board and write there.
  const int tess = log_on_with_record("Tess");
  in_call(tess, [] {
    area().current_board = kGames;
    EXPECT_EQ(can_enter(kGames), 1);
    EXPECT_EQ(can_write(), 1);
  });
}

TEST_F(DirectorTest,
       AStaleGrantShowsAsDefaultAndTheNewOneHoldsForThisGeneration) {
  make_offline_user("Tess");
  // The access type changed twice since Tess got "read-only".
  UserBoardRecord stale{};
  ASSERT_TRUE(stored_user_record("Tess", stale));
  stale.access_override[kGames] = kGrantReadOnly;
  stale.generation_seen[kGames] = 0;
  in_call(-1, [&] {
    host::select_record_file(users_file);
    char key[kUserIdSize] = "Tess";
    ASSERT_EQ(host::get_record_for_update(nullptr, key, 0, host::kGetEqual), 1);
    ASSERT_EQ(host::update_record(&stale), 1);
    host::select_record_file(messages_file);
  });
  table().generation[kGames] = 2;

  (void)begin_grant();
  EXPECT_EQ(answer(dora_, "Tess", take_grant_user), "M33|Tess|default|Tess ");
  (void)answer(dora_, "2", take_grant_value);
  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Tess", stored));
  EXPECT_EQ(stored.access_override[kGames], kGrantReadOnly);
  EXPECT_EQ(stored.generation_seen[kGames], 2);
}

TEST_F(DirectorTest, TheGrantKeepsWhatTheTargetSavedAfterHisRecordWasShown) {
  make_offline_user("Tess");
  (void)begin_grant();
  (void)answer(dora_, "Tess", take_grant_user);
  // While Dora thinks, Tess logs on, reads and leaves again.
  const int tess = log_on_with_record("Tess");
  in_call(tess, [] {
    area().user_record.last_read[5] = 17;
    std::strcpy(area().user_record.quickscan, "\x05");
    save_user_record();
  });
  h_.hang_up(tess);
  (void)answer(dora_, "1", take_grant_value);
  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Tess", stored));
  EXPECT_EQ(stored.access_override[kGames], kGrantNone);
  EXPECT_EQ(stored.last_read[5], 17);
  EXPECT_STREQ(stored.quickscan, "\x05");
}

TEST_F(DirectorTest, GrantToAnOnlineUserChangesHisLiveRecordAtOnce) {
  table().access_type[kGames] = kAccessOpen;
  const int tess = make_online_user("Tess");
  // Tess has read on since her record was last saved, and her record has
  // not seen the sub-board's present generation yet.
  in_call(tess, [] {
    area().user_record.last_read[kGames] = 9;
    area().current_board = kGames;
  });
  table().generation[kGames] = 4;

  grant("Tess", "1");
  const UserBoardRecord live = area_record(tess);
  EXPECT_EQ(live.access_override[kGames], kGrantNone);
  EXPECT_EQ(live.last_read[kGames], 9) << "the rest of her live record stays";
  // Her next attempt to enter the sub-board is refused: the grant is not
  // thrown away as one of an older generation.
  in_call(tess, [] { EXPECT_EQ(can_enter(kGames), 0); });

  // Her own later save keeps it, and so does a reload from the file.
  in_call(tess, [] { save_user_record(); });
  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Tess", stored));
  EXPECT_EQ(stored.access_override[kGames], kGrantNone);
  EXPECT_EQ(stored.last_read[kGames], 9);
  in_call(tess, [] {
    area().user_record.access_override[kGames] = kGrantDefault;
    load_user_record();
    EXPECT_EQ(area().user_record.access_override[kGames], kGrantNone);
  });
}

TEST_F(DirectorTest, GrantSurvivesWhenTheOnlineTargetDropsHisLiveCopy) {
  // Tess is at prompt 31 of a grant of her own (her record saved, about to
  // be replaced); leaving it loads her record from the file again.
  const int tess = make_online_user("Tess");
  h_.user(tess).sub_state = 31;
  grant("Tess", "3");
  in_call(tess, [] {
    load_user_record();
    EXPECT_EQ(area().user_record.access_override[kGames], kGrantReadWrite);
  });
}

TEST_F(DirectorTest, GrantToAUserBusyWithAGrantOfHisOwnGoesToTheFile) {
  make_offline_user("Uma");
  const int tess = make_online_user("Tess");
  UserBoardRecord uma{};
  ASSERT_TRUE(stored_user_record("Uma", uma));
  in_call(tess, [&] { area().user_record = uma; });  // Tess borrowed Uma's

  grant("Tess", "2");
  EXPECT_EQ(record_bytes(area_record(tess)), record_bytes(uma))
      << "the record Tess borrowed is not touched";
  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Tess", stored));
  EXPECT_EQ(stored.access_override[kGames], kGrantReadOnly);
  ASSERT_TRUE(stored_user_record("Uma", stored));
  EXPECT_EQ(record_bytes(stored), record_bytes(uma));
}

TEST_F(DirectorTest, ADirectorMayGrantHimselfAndKeepsTheGrant) {
  grant("Dora", "2");
  EXPECT_EQ(area_record(dora_).access_override[kGames], kGrantReadOnly);
  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Dora", stored));
  EXPECT_EQ(stored.access_override[kGames], kGrantReadOnly);
}

TEST_F(DirectorTest, TheDirectorsOwnListAndReadMarksAreTheSameAfterAGrant) {
  make_offline_user("Tess");
  in_call(dora_, [] {
    std::strcpy(area().user_record.quickscan, "\x03\x07");
    area().user_record.last_read[kGames] = 12;
    area().user_record.last_read[7] = 4;
  });
  const UserBoardRecord before = area_record(dora_);
  grant("Tess", "3");
  EXPECT_EQ(record_bytes(area_record(dora_)), record_bytes(before));
  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Dora", stored));
  EXPECT_EQ(record_bytes(stored), record_bytes(before))
      << "'A' saved the Director's own record";
}

TEST_F(DirectorTest, AUserWhoNeverLoggedOnGets32AndNoRecord) {
  quillmere::core::Account nell;
  nell.user_id = "Nell";
  ASSERT_TRUE(h_.accounts().add(nell));
  (void)begin_grant();
  EXPECT_EQ(answer(dora_, "Nell", take_grant_user), "M32|Nell M31 ");
  EXPECT_EQ(sub_state(dora_), 31);
  EXPECT_STREQ(area_record(dora_).user_id, "Dora");
  UserBoardRecord none{};
  EXPECT_FALSE(stored_user_record("Nell", none)) << "no record is created";
}

TEST_F(DirectorTest, TheAccountLookupTakesAPrefixAndSaysWhatItCannotSettle) {
  make_offline_user("Tess");
  make_offline_user("Tessa");
  make_offline_user("Uma");
  const struct {
    const char* name;
    const char* typed;
    const char* expected_start;  // what the host or the module said
    int16_t expected_state;
  } cases[] = {
      {"unambiguous prefix, any case", "uM", "M33|Uma|", 33},
      {"exact id that prefixes another", "TESS", "M33|Tess|", 33},
      {"ambiguous prefix", "tes", "\r\"tes\" could be more than one user id",
       31},
      {"missing", "Zed", "\rThere is no user id beginning with \"Zed\"", 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)begin_grant();
    const std::string out = answer(dora_, c.typed, take_grant_user);
    EXPECT_TRUE(out.starts_with(c.expected_start)) << out;
    EXPECT_EQ(sub_state(dora_), c.expected_state);
    if (c.expected_state == 31) {
      EXPECT_TRUE(out.ends_with("M31 ")) << out;
      EXPECT_STREQ(area_record(dora_).user_id, "Dora");
    }
    in_call(dora_, [] { load_user_record(); });  // as 'x' does
  }
}

TEST_F(DirectorTest, AValueOutside0To3Gets34AndTheStateStays) {
  make_offline_user("Tess");
  (void)begin_grant();
  (void)answer(dora_, "Tess", take_grant_user);
  for (const char* typed : {"4", "-1", "12", "two", "+2"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(answer(dora_, typed, take_grant_value),
              "M34 M33|Tess|default|Tess ");
    EXPECT_EQ(sub_state(dora_), 33);
    EXPECT_STREQ(area_record(dora_).user_id, "Tess");
  }
  // A refusal drops the rest of the line; the next line is taken.
  EXPECT_EQ(answer(dora_, "9 2", take_grant_value),
            "M34 M33|Tess|default|Tess ");
  EXPECT_THAT(answer(dora_, "0", take_grant_value),
              HasSubstr("M35|Tess|default "));
  EXPECT_STREQ(area_record(dora_).user_id, "Dora");
}

TEST_F(DirectorTest, HangingUpDuringAGrantNeverSavesTheTargetAsTheDirector) {
  make_offline_user("Tess");
  in_call(dora_, [] { area().user_record.last_read[kGames] = 21; });
  const UserBoardRecord own = area_record(dora_);
  UserBoardRecord tess_before{};
  ASSERT_TRUE(stored_user_record("Tess", tess_before));

  (void)begin_grant();
  (void)answer(dora_, "Tess", take_grant_user);
  ASSERT_STREQ(area_record(dora_).user_id, "Tess");
  h_.hang_up(dora_);  // inside the module, Tess's record borrowed

  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Dora", stored));
  EXPECT_EQ(record_bytes(stored), record_bytes(own));
  ASSERT_TRUE(stored_user_record("Tess", stored));
  EXPECT_EQ(record_bytes(stored), record_bytes(tess_before));
}

// The target saves newer read marks while the Director sits at the grant
// prompt; the Director's hang-up then must not write the stale copy back.
TEST_F(DirectorTest, HangingUpDuringAGrantKeepsWhatTheTargetSavedSince) {
  make_offline_user("Tess");
  (void)begin_grant();
  (void)answer(dora_, "Tess", take_grant_user);
  ASSERT_STREQ(area_record(dora_).user_id, "Tess");

  const int tess = make_online_user("Tess");
  in_call(tess, [] {
    area().user_record.last_read[kGames] = 77;
    save_user_record();
  });
  h_.hang_up(dora_);

  UserBoardRecord stored{};
  ASSERT_TRUE(stored_user_record("Tess", stored));
  EXPECT_EQ(stored.last_read[kGames], 77);
}

}  // namespace
}  // namespace quimet::testing
