// The reserved user ids: the board's own names in any letter case and
// spacing, and nothing that merely contains one of them.
#include "host/accounts/reserved_ids.h"

#include <gtest/gtest.h>

namespace quillmere::accounts {
namespace {

TEST(ReservedIds, TheBoardsOwnNamesInAnyCaseAndSpacing) {
  const struct {
    const char* id;
    bool reserved;
  } cases[] = {
      {"Sysop", true},
      {"SYSOP", true},
      {"  sysop  ", true},
      {"Sys op", true},
      {"Anonymous", true},
      {"  ANONYMOUS ", true},
      {"All users", true},
      {"all  users", true},
      {"ALLUSERS", true},
      {"AllUsers", true},
      {"Sysop2", false},
      {"Sysop Fan", false},
      {"Anonymous Coward", false},
      {"All", false},
      {"Users", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_reserved_user_id(c.id), c.reserved);
  }
}

}  // namespace
}  // namespace quillmere::accounts
