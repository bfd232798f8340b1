// The sysop account of a new installation and where its password comes
// from.
#include "host/accounts/sysop_account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/accounts/password.h"

namespace quillmere::accounts {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Calls ensure_sysop_account on a store in memory with sources filled in by hand, so the real
// environment plays no part. A password is taken from the environment, else from the setting, else
// generated and handed back in the result. A store that already holds an account is left as it is,
// and a given password that breaks the rules yields an error and no account.
TEST(SysopAccountTest, PasswordComesFromTheEnvironmentThenTheSetting) {
  struct Case {
    const char* name;
    const char* environment;
    const char* setting;
    const char* password;  // null: generated
  } cases[] = {
      {"environment wins", "from-env-1", "from-setting", "from-env-1"},
      {"setting", nullptr, "from-setting", "from-setting"},
      {"empty environment is unset", "", "from-setting", "from-setting"},
      {"generated", nullptr, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::MemoryAccountStore store;
    SysopAccountSource source;
    source.environment_password = c.environment;
    source.configured_password = c.setting;
    source.today = 0x5C6E;
    source.keys = {"GOLD"};
    SysopAccountResult made = ensure_sysop_account(store, source);
    ASSERT_EQ(made.error, "");
    ASSERT_TRUE(made.created);
    // Asked for in small letters although the id is stored as Sysop: the lookup ignores letter
    // case.
    std::optional<core::Account> sysop = store.find("sysop");
    ASSERT_TRUE(sysop.has_value());
    EXPECT_EQ(sysop->user_id, "Sysop");
    EXPECT_EQ(sysop->flags, core::kAccountSysop);
    EXPECT_EQ(sysop->keys, std::vector<std::string>{"GOLD"});
    EXPECT_EQ(sysop->created_date, 0x5C6E);
    std::string expected =
        c.password != nullptr ? c.password : made.generated_password;
    // The result carries a password only when one was generated; one that was given is not
    // repeated there.
    EXPECT_EQ(made.generated_password.empty(), c.password != nullptr);
    EXPECT_TRUE(password_matches(sysop->password_hash, expected));
  }
}

TEST(SysopAccountTest, MadeOnlyWhenThereIsNoAccountYet) {
  core::MemoryAccountStore store;
  // An ordinary account without the sysop flag is enough to keep the sysop account from being
  // made.
  core::Account someone;
  someone.user_id = "Alice";
  ASSERT_TRUE(store.add(someone));
  SysopAccountSource source;
  source.configured_password = "from-setting";
  SysopAccountResult made = ensure_sysop_account(store, source);
  EXPECT_EQ(made.error, "");
  EXPECT_FALSE(made.created);
  EXPECT_FALSE(store.find("Sysop"));
}

TEST(SysopAccountTest, AGivenPasswordBreakingTheRulesIsRefusedUnshown) {
  // The cast gives both list entries the type const char*. The null pass leaves the environment
  // unset, so the setting is the one tested.
  for (const char* environment : {"short", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(environment ? "environment" : "setting");
    core::MemoryAccountStore store;
    SysopAccountSource source;
    source.environment_password = environment;
    source.configured_password = environment ? "" : "tiny";
    SysopAccountResult made = ensure_sysop_account(store, source);
    EXPECT_FALSE(made.created);
    EXPECT_THAT(made.error, HasSubstr(environment ? kSysopPasswordVariable
                                                  : "sysop_password"));
    // The error names where the password came from but must not repeat it, as an error may end up
    // on a screen or in a log.
    EXPECT_THAT(made.error, Not(HasSubstr(environment ? "short" : "tiny")));
    EXPECT_FALSE(store.find("Sysop"));
  }
}

}  // namespace
}  // namespace quillmere::accounts
