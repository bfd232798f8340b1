// User board records (load, save, hang-up, account deletion, the stored
// layout) and the access rules can_enter and can_write.
#include "module/store/user_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/core/host.h"
#include "module/frame/module_state.h"
#include "module/host/records.h"
#include "module/host/users.h"
#include "module/prompts/choices.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::IsEmpty;

// Drives user records and the access rules through a harness, checking both the copy in memory and
// the bytes in the users file. The record tests log a user on, load the record inside in_call,
// change area().user_record directly and look at the result after another load or in the file. The
// access tests share three logged-on users and sub-board 7; they set the board table and the
// user's grant by hand, then ask can_enter and can_write. A channel's record has to be loaded
// before a test writes to it, and changes stay in memory until a save or a hang-up from inside the
// module.
template <typename T>
T stored_value(const std::string& record, std::size_t offset) {
  T value{};
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

// The string starts as zero bytes filling the id field and the id overwrites its beginning, so the
// length stays fixed: "Alice" gives 5 letters and 25 zeros. An id longer than the field would
// lengthen the string and break the comparisons.
std::string padded_id(const char* user_id) {
  std::string id(kUserIdSize, '\0');
  id.replace(0, std::strlen(user_id), user_id);
  return id;
}

TEST(UserRecord, FirstLoadCreatesAnEmptyRecordThatSavesAtItsOffsets) {
  TempHome home;
  HarnessOptions options = fixture_options();
  // The directory outlives both harnesses below, so the second one opens the users file that the
  // first one left.
  options.home = home.path();
  {
    Harness h(options);
    const int channel = h.log_on("Alice");
    in_call(channel, [] {
      load_user_record();
      const UserBoardRecord& record = area().user_record;
      EXPECT_STREQ(record.user_id, "Alice");
      // Every byte of the expected record starts at zero and memcmp looks at all of them, so
      // leftovers behind the id's terminator or in an unused entry would fail the test.
      UserBoardRecord expected{};
      std::strcpy(expected.user_id, "Alice");
      EXPECT_EQ(std::memcmp(&record, &expected, sizeof expected), 0);
    });
  }
  auto users = stored_records(home.path() / kUsersFileName);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0],
            padded_id("Alice") + std::string(kUserRecordSize - 30, '\0'));
  {
    Harness h(options);
    const int channel = h.log_on("Alice");
    in_call(channel, [] {
      load_user_record();
      UserBoardRecord& record = area().user_record;
      std::strcpy(record.quickscan, "\x03\x14");
      record.last_read[3] = 0x01020304;
      record.access_override[4] = kGrantReadOnly;
      record.generation_seen[4] = 6;
      record.last_read[20] = -1;
      save_user_record();
      // Reloading gives back what was saved.
      std::memset(&record, 0, sizeof record);
      // The memset wiped the id in the record as well, so this load has to take its key from
      // somewhere other than the record.
      load_user_record();
      EXPECT_EQ(area().user_record.last_read[3], 0x01020304);
    });
  }
  users = stored_records(home.path() / kUsersFileName);
  ASSERT_EQ(users.size(), 1u) << "saving rewrote the record, added none";
  const std::string& r = users[0];
  ASSERT_EQ(r.size(), static_cast<std::size_t>(kUserRecordSize));
  EXPECT_EQ(r.substr(0, 30), padded_id("Alice"));
  EXPECT_EQ(r.substr(30, 3), std::string("\x03\x14\0", 3));
  // The offsets follow from the field sizes: the id fills bytes 0 to 29, the quickscan list 30 to
  // 50, then 21 four-byte entries from 51, 21 two-byte entries from 135 and 21 more from 177, up
  // to 218. Entry 3 of last_read is therefore at 51 + 12 = 63, an unaligned address, which is why
  // stored_value copies the bytes instead of casting a pointer.
  EXPECT_EQ(stored_value<int32_t>(r, 51 + 4 * 3), 0x01020304);
  EXPECT_EQ(static_cast<uint8_t>(r[51 + 4 * 3]), 0x04) << "little-endian";
  EXPECT_EQ(stored_value<int32_t>(r, 51 + 4 * 20), -1);
  EXPECT_EQ(stored_value<int16_t>(r, 135 + 2 * 4), kGrantReadOnly);
  EXPECT_EQ(stored_value<int16_t>(r, 177 + 2 * 4), 6);
  EXPECT_EQ(r.substr(219), std::string(33, '\0'));
}

TEST(UserRecord, ADamagedQuickscanListEndsInsideItsField) {
  Harness h(fixture_options());
  in_call(-1, [] {
    UserBoardRecord damaged{};
    std::strcpy(damaged.user_id, "Alice");
    // This leaves the list without a terminator, and the non-zero last_read[0] behind it would let
    // a string scan run on into the next field. The load must therefore put a zero in the list's
    // last byte, which gives the expected length of one less than the field.
    std::memset(damaged.quickscan, 1, sizeof damaged.quickscan);
    damaged.last_read[0] = 0x01010101;  // right after the list
    // insert_record works on whichever file is selected, so the users file is selected first and
    // the messages file afterwards. The record must be in place before the log-on below, or the
    // load would create an empty one instead.
    host::select_record_file(users_file);
    EXPECT_EQ(host::insert_record(&damaged), 1);
    host::select_record_file(messages_file);
  });
  const int channel = h.log_on("Alice");
  in_call(channel, [] {
    load_user_record();
    EXPECT_EQ(std::strlen(area().user_record.quickscan), kQuickscanSize - 1u);
  });
}

TEST(UserRecord, HangUpSavesOnlyAUserInsideTheModule) {
  Harness h(fixture_options());
  const struct {
    const char* user;
    bool inside;
    int32_t expected_after_hang_up;
  } cases[] = {{"Inside", true, 42}, {"Outside", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    int channel = h.log_on(c.user);
    in_call(channel, [] {
      load_user_record();
      area().user_record.last_read[2] = 42;
    });
    // A module_state equal to the module's number marks the user as inside, and 0 as outside. The
    // 42 exists only in memory at this point: inside, the hang-up saves it; outside, it is lost
    // and the next load finds the 0 from the record's creation.
    h.user(channel).module_state = c.inside ? module_number : 0;
    h.hang_up(channel);
    channel = h.log_on(c.user);
    in_call(channel, [&] {
      load_user_record();
      EXPECT_EQ(area().user_record.last_read[2], c.expected_after_hang_up);
    });
    h.hang_up(channel);
  }
}

TEST(UserRecord, AccountDeletionRemovesOnlyThatRecord) {
  TempHome home;
  HarnessOptions options = fixture_options();
  options.home = home.path();
  {
    Harness h(options);
    for (const char* user : {"Alice", "Bob"}) {
      const int channel = h.log_on(user);
      in_call(channel, [] { load_user_record(); });
    }
    // The key ignores case; an unknown id deletes nothing.
    h.host().delete_account("ALICE");
    h.host().delete_account("Nobody");
  }
  const auto users = stored_records(home.path() / kUsersFileName);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].substr(0, 30), padded_id("Bob"));
}

TEST(UserRecord, AccessNames) {
  const struct {
    int grant;
    const char* name;
  } cases[] = {{0, "default"},    {1, "none"},    {2, "read-only"},
               {3, "read/write"}, {4, "unknown"}, {-1, "unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(access_name(c.grant), c.name);
}

// ---- Access rules ----------------------------------------------------------

enum class Role { kUser, kDirector, kSysop };

// One row of the rights table; the grants 0 to 3 are the values that access_name calls default,
// none, read-only and read/write. Rows that refuse entry expect an empty refusal, so can_enter
// must print nothing. A closed sub-board answers M112 even to a read-only grant, which gets M113
// when posting is open.
struct AccessCase {
  const char* name;
  int16_t access_type;
  int16_t grant;
  int16_t flags;
  Role role;
  int enter;
  int write;            // only asked when enter is 1
  const char* refusal;  // what can_write printed
};

constexpr int16_t kNoFlags = 0;

// Every cell of the effective-rights table for an ordinary user, then the
// locked and closed sub-boards, then the Director and the sysop.
const AccessCase kAccessCases[] = {
    {"open, default", kAccessOpen, 0, kNoFlags, Role::kUser, 1, 1, ""},
    {"open, none", kAccessOpen, 1, kNoFlags, Role::kUser, 0, 0, ""},
    {"open, read-only", kAccessOpen, 2, kNoFlags, Role::kUser, 1, 0,
     "M113 M22 "},
    {"open, read/write", kAccessOpen, 3, kNoFlags, Role::kUser, 1, 1, ""},
    {"read_only, default", kAccessReadOnly, 0, kNoFlags, Role::kUser, 1, 0,
     "M112 M22 "},
    {"read_only, none", kAccessReadOnly, 1, kNoFlags, Role::kUser, 0, 0, ""},
    {"read_only, read-only", kAccessReadOnly, 2, kNoFlags, Role::kUser, 1, 0,
     "M113 M22 "},
    {"read_only, read/write", kAccessReadOnly, 3, kNoFlags, Role::kUser, 1, 1,
     ""},
    {"private, default", kAccessPrivate, 0, kNoFlags, Role::kUser, 0, 0, ""},
    {"private, none", kAccessPrivate, 1, kNoFlags, Role::kUser, 0, 0, ""},
    {"private, read-only", kAccessPrivate, 2, kNoFlags, Role::kUser, 1, 0,
     "M113 M22 "},
    {"private, read/write", kAccessPrivate, 3, kNoFlags, Role::kUser, 1, 1, ""},
    {"locked, open, default", kAccessOpen, 0, kLocked, Role::kUser, 0, 0, ""},
    {"locked, read/write", kAccessOpen, 3, kLocked, Role::kUser, 0, 0, ""},
    {"closed, open, default", kAccessOpen, 0, kPostingClosed, Role::kUser, 1, 0,
     "M112 M22 "},
    {"closed, read/write", kAccessPrivate, 3, kPostingClosed, Role::kUser, 1, 0,
     "M112 M22 "},
    {"closed, read-only", kAccessOpen, 2, kPostingClosed, Role::kUser, 1, 0,
     "M112 M22 "},
    {"Director, locked and closed", kAccessPrivate, 1, kLocked | kPostingClosed,
     Role::kDirector, 1, 1, ""},
    {"Director, read_only", kAccessReadOnly, 2, kNoFlags, Role::kDirector, 1, 1,
     ""},
    {"sysop, locked and closed", kAccessPrivate, 1, kLocked | kPostingClosed,
     Role::kSysop, 1, 1, ""},
    {"sysop, private, default", kAccessPrivate, 0, kNoFlags, Role::kSysop, 1, 1,
     ""},
};

class AccessTest : public ::testing::Test {
 protected:
  AccessTest() : h_(fixture_options()) {
    user_ = h_.log_on("Ursula");
    director_ = h_.log_on("Dora");
    AccountOptions sysop_account;
    sysop_account.sysop = true;
    sysop_ = h_.log_on("Simon", sysop_account);
    // The records are loaded once here because the tests write grants straight into
    // area().user_record, which belongs to the channel in_call runs for.
    for (int channel : {user_, director_, sysop_}) {
      in_call(channel, [] { load_user_record(); });
    }
    create_board(7, "Seven");
    std::strcpy(table().director[7], "dora");  // ids compare ignoring case
  }

  int channel_of(Role role) const {
    switch (role) {
      case Role::kUser:
        return user_;
      case Role::kDirector:
        return director_;
      case Role::kSysop:
        return sysop_;
    }
    return user_;
  }

  Harness h_;
  int user_ = -1, director_ = -1, sysop_ = -1;
};

TEST_F(AccessTest, EveryCellOfTheRightsTable) {
  for (const AccessCase& c : kAccessCases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so each pass overwrites the access type, the flags and the
    // grant, and take_output below empties the channel before the next row.
    table().access_type[7] = c.access_type;
    table().flags[7] = c.flags;
    const int channel = channel_of(c.role);
    int entered = -1, wrote = -1;
    in_call(channel, [&] {
      host::current_user().sub_state = 22;
      // can_write takes no number; it judges the current sub-board, so this has to be set before
      // the call.
      area().current_board = 7;
      area().user_record.access_override[7] = c.grant;
      entered = can_enter(7);
      if (entered != 0) wrote = can_write();
      EXPECT_EQ(area().user_record.access_override[7], c.grant)
          << "no generation change: the grant stays";
    });
    EXPECT_EQ(entered, c.enter);
    if (c.enter != 0) {
      EXPECT_EQ(wrote, c.write);
    }
    EXPECT_EQ(h_.take_output(channel), c.refusal);
  }
}

TEST_F(AccessTest, NoSubBoardThereMeansNoEntryEvenForTheSysop) {
  create_board(8, "Retired");
  table().flags[8] = kRetired;
  std::strcpy(table().director[9], "Dora");  // no topic: no sub-board
  // -3, 0, 21 and 32767 lie outside 1 to 20, 8 is retired, and 9 has a Director but no topic.
  // Existence has to be decided before any role is looked at, since the sysop and Dora would
  // otherwise get in.
  for (int f : {-3, 0, 8, 9, 21, 32767}) {
    SCOPED_TRACE(f);
    for (Role role : {Role::kSysop, Role::kDirector, Role::kUser}) {
      in_call(channel_of(role), [&] { EXPECT_EQ(can_enter(f), 0); });
    }
  }
}

TEST_F(AccessTest, AnEmptyDirectorIsNobody) {
  table().director[7][0] = '\0';
  // The lock makes the result telling: Dora can pass it only as Director, so a 0 shows that the
  // empty field no longer matches anyone.
  table().flags[7] = kLocked;
  in_call(director_, [] {
    EXPECT_FALSE(is_director(7));
    EXPECT_EQ(can_enter(7), 0);
  });
}

TEST_F(AccessTest, AGrantOfAnEarlierGenerationFallsBackToDefault) {
  table().access_type[7] = kAccessPrivate;
  table().generation[7] = 3;
  in_call(user_, [] {
    UserBoardRecord& record = area().user_record;
    record.access_override[7] = kGrantReadWrite;
    record.generation_seen[7] = 3;
    EXPECT_EQ(can_enter(7), 1) << "the grant of this generation holds";
  });
  table().generation[7] = 4;  // the access type changed again
  in_call(user_, [] {
    UserBoardRecord& record = area().user_record;
    // can_enter updates the record while judging it: generation 3 in the record differs from 4 in
    // the table, so the grant goes back to default and 4 is noted. The private access type then
    // refuses the user.
    EXPECT_EQ(can_enter(7), 0) << "private again, and the grant is gone";
    EXPECT_EQ(record.access_override[7], kGrantDefault);
    EXPECT_EQ(record.generation_seen[7], 4);
    // Numbers outside 1..20 touch nothing, entry 0 included.
    record.generation_seen[0] = 11;
    record.access_override[0] = kGrantNone;
    sync_generation(0);
    sync_generation(21);
    sync_generation(-1);
    EXPECT_EQ(record.generation_seen[0], 11);
    EXPECT_EQ(record.access_override[0], kGrantNone);
  });
}

TEST_F(AccessTest, TheResetReachesTheFileWithTheNextSave) {
  table().generation[7] = 2;
  in_call(user_, [] {
    area().user_record.access_override[7] = kGrantNone;
    save_user_record();
    // The first save put the old grant into the file. This call resets it in memory only, because
    // the record's generation is still 0 against the table's 2, and the second save carries the
    // reset to the file.
    EXPECT_EQ(can_enter(7), 1);
    save_user_record();
    // Spoiling the copy in memory makes sure that the values checked below come from the file.
    area().user_record.access_override[7] = kGrantNone;
    load_user_record();
    EXPECT_EQ(area().user_record.access_override[7], kGrantDefault);
    EXPECT_EQ(area().user_record.generation_seen[7], 2);
  });
}

}  // namespace
}  // namespace quimet::testing
