// Two hosts in one process: each runs on a context of its own, so the
// module's host calls made inside one host's call reach that host's
// channels, record files and message files, and never the other's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/host.h"
#include "module/host/frame.h"
#include "module/host/records.h"
#include "module/host/users.h"
#include "tests/host/catalogue/catalogue_fixtures.h"
#include "tests/host/records/record_test_support.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

using catalogue::testing::Declaration;
using catalogue::testing::signature;
using records::testing::kTestFileName;
using records::testing::kTestRecordLength;
using records::testing::make_record;
using records::testing::test_layout;
using records::testing::TestRecord;

// Runs `body` as one call of the harness's host (no channel, no module).
template <typename Body>
void InCall(Harness& h, Body body) {
  h.host().call(-1, 0, body);
}

// The name of the first record of the test file, as the host of `h` sees
// it, and how many records the file holds.
std::pair<std::string, int> FirstNameAndCount(Harness& h) {
  std::string first;
  int count = 0;
  InCall(h, [&] {
    host::select_record_file(host::open_record_file(
        kTestFileName, kTestRecordLength, test_layout()));
    TestRecord record{};
    for (int found = host::get_record(&record, nullptr, 0, host::kGetFirst);
         found == 1; found = host::query_next(host::kQueryNext)) {
      if (count == 0) first.assign(record.name, strnlen(record.name, 12));
      ++count;
    }
  });
  return {first, count};
}

TEST(TwoHostsTest, EachHostsCallsReachItsOwnChannelsAndFiles) {
  Harness a({.channels = 3, .load_module = false});
  Harness b({.channels = 5, .load_module = false});
  ASSERT_NE(a.home(), b.home());

  // The host calls of a call answer for the host making it.
  int a_channels = 0, b_channels = 0;
  InCall(a, [&] { a_channels = host::channel_count(); });
  InCall(b, [&] { b_channels = host::channel_count(); });
  EXPECT_EQ(a_channels, 3);
  EXPECT_EQ(b_channels, 5);

  // Record files: each host writes into its own home, in turns.
  InCall(a, [] {
    host::open_record_file(kTestFileName, kTestRecordLength, test_layout());
    TestRecord ann = make_record(1, 1, 0, 0, "ANN");
    ASSERT_EQ(host::insert_record(&ann), 1);
  });
  InCall(b, [] {
    host::open_record_file(kTestFileName, kTestRecordLength, test_layout());
    TestRecord bob = make_record(1, 1, 0, 0, "BOB");
    TestRecord cy = make_record(1, 2, 0, 0, "CY");
    ASSERT_EQ(host::insert_record(&bob), 1);
    ASSERT_EQ(host::insert_record(&cy), 1);
  });
  EXPECT_EQ(FirstNameAndCount(a), std::make_pair(std::string("ANN"), 1));
  EXPECT_EQ(FirstNameAndCount(b), std::make_pair(std::string("BOB"), 2));

  // Message files: the same name, a different file in each home.
  std::ofstream(a.home() / "TWO.MCV") << "message 1 {from A}\n";
  std::ofstream(b.home() / "TWO.MCV") << "message 1 {from B}\n";
  const Declaration declared{{signature(1, {})}, {}};
  std::string a_text, b_text;
  InCall(a, [&] { host::open_message_file("TWO.MCV", declared.catalogue()); });
  InCall(b, [&] { host::open_message_file("TWO.MCV", declared.catalogue()); });
  InCall(a, [&] { a_text = host::message_text(1); });
  InCall(b, [&] { b_text = host::message_text(1); });
  EXPECT_EQ(a_text, "from A");
  EXPECT_EQ(b_text, "from B");

  // Users: each host knows only its own.
  int ann = a.log_on("Ann");
  int bob = b.log_on("Bob");
  EXPECT_EQ(a.host().channel_of("Bob"), -1);
  EXPECT_EQ(b.host().channel_of("Ann"), -1);
  std::string a_user, b_user;
  a.host().call(ann, 0, [&] { a_user = host::current_account().user_id; });
  b.host().call(bob, 0, [&] { b_user = host::current_account().user_id; });
  EXPECT_EQ(a_user, "Ann");
  EXPECT_EQ(b_user, "Bob");
}

TEST(TwoHostsTest, AHostMadeAndGoneLeavesTheOtherActive) {
  Harness a({.channels = 3, .load_module = false});
  {
    Harness b({.channels = 5, .load_module = false});
    EXPECT_EQ(&core::Host::active(), &b.host());  // the latest made
    int inside = 0;
    InCall(a, [&] { inside = host::channel_count(); });
    EXPECT_EQ(inside, 3);
    EXPECT_EQ(&core::Host::active(), &b.host());  // back after a's call
  }
  EXPECT_EQ(&core::Host::active(), &a.host());
  EXPECT_EQ(host::channel_count(), 3);
}

}  // namespace
}  // namespace quillmere::testing
