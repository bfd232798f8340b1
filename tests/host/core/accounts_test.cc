// Account lookups as a module makes them: find_account by full id or
// unambiguous prefix, with the user told what was missing or ambiguous,
// and the in-memory account store behind it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/core/account_store.h"
#include "host/core/host.h"
#include "module/host/host.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

using ::testing::HasSubstr;

// Gives the tests a harness without a module, seven accounts and an open channel. The ids are
// chosen to overlap: Bob is the start of Bobby, and Carol of Carolyn.
class FindAccountTest : public ::testing::Test {
 protected:
  FindAccountTest() : h_({.channels = 2, .load_module = false}) {
    for (const char* id :
         {"Sysop", "Bob", "Bobby", "Roberta", "Carol", "Carolyn", "Mary Ann"}) {
      core::Account account;
      account.user_id = id;
      account.flags = std::string(id) == "Sysop" ? core::kAccountSysop : 0;
      account.created_date = 0x5C6E;
      account.last_date = 0x5C70;
      // ASSERT_ macros can't be used in a constructor, so a failed add is reported here and the
      // loop goes on.
      EXPECT_TRUE(h_.accounts().add(account)) << id;
    }
    // find_account takes no channel, so one has to be current before a test calls it.
    host::current_channel() = static_cast<int16_t>(h_.open_channel());
  }

  // The output the lookup prepared for the user, taken.
  std::string Told() {
    // The text is copied out before the buffer is cleared. Clearing it keeps one lookup's message
    // from showing up in the next one's check.
    std::string text(host::output_buffer().data(),
                     host::output_buffer().size());
    host::clear_output();
    return text;
  }

  Harness h_;
};

TEST_F(FindAccountTest, FindsByFullIdOrUnambiguousPrefix) {
  struct Case {
    const char* text;
    const char* found;
  } cases[] = {
      {"Bob", "Bob"},             // exact wins over the longer Bobby
      {"bobby", "Bobby"},         // case does not matter
      {"ROB", "Roberta"},         // unique prefix
      {"  carolyn ", "Carolyn"},  // blanks around are not part of the id
      {"mary", "Mary Ann"},       // ids may hold blanks
      {"Mary Ann", "Mary Ann"},
      {"s", "Sysop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Zero means found. The text streamed here is evaluated only on failure, so the check for
    // silence below still sees the output untouched.
    ASSERT_EQ(host::find_account(c.text), 0) << Told();
    EXPECT_STREQ(host::found_account().user_id, c.found);
    EXPECT_EQ(Told(), "");
  }
  // The stored flags and packed dates must come through the lookup unchanged; only Sysop was given
  // the flag.
  ASSERT_EQ(host::find_account("sysop"), 0);
  EXPECT_EQ(host::found_account().flags, core::kAccountSysop);
  EXPECT_EQ(host::found_account().created_date, 0x5C6E);
  EXPECT_EQ(host::found_account().last_date, 0x5C70);
}

TEST_F(FindAccountTest, TellsTheUserWhatIsMissingOrAmbiguous) {
  // "bo" begins both Bob and Bobby and equals neither, so it is ambiguous, whereas "Bobbyx" fails
  // because an id must begin with the text and not the reverse. Blanks alone count as no id.
  struct Case {
    const char* text;
    std::vector<std::string> told;
  } cases[] = {
      {"Zed", {"no user id beginning with \"Zed\""}},
      {"Bobbyx", {"no user id beginning with \"Bobbyx\""}},
      {"bo", {"\"bo\" could be more than one user id", "Bob", "Bobby"}},
      {"Car", {"\"Car\" could be", "Carol, Carolyn"}},
      {"", {"No user id was given"}},
      {"   ", {"No user id was given"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NE(host::find_account(c.text), 0);
    // Taken once before the loop, because Told() empties the buffer and a second call would return
    // nothing.
    std::string told = Told();
    for (const std::string& part : c.told) EXPECT_THAT(told, HasSubstr(part));
  }
}

TEST_F(FindAccountTest, LongListsOfCandidatesAreCut) {
  // Starting at 10 gives twenty ids, Zeta10 to Zeta29, with two digits each, so their text order
  // is their number order and Zeta29 is the last candidate.
  for (int i = 0; i < 20; ++i) {
    core::Account account;
    account.user_id = "Zeta" + std::to_string(10 + i);
    ASSERT_TRUE(h_.accounts().add(account));
  }
  EXPECT_NE(host::find_account("zeta"), 0);
  std::string told = Told();
  EXPECT_THAT(told, HasSubstr("Zeta10, Zeta11"));
  EXPECT_THAT(told, HasSubstr("and more"));
  EXPECT_THAT(told, ::testing::Not(HasSubstr("Zeta29")));
}

TEST(AccountStoreTest, IdsAreUniqueIgnoringCaseAndMustBeValid) {
  core::MemoryAccountStore store;
  core::Account bob;
  bob.user_id = "Bob";
  EXPECT_TRUE(store.add(bob));
  bob.user_id = "BOB";
  EXPECT_FALSE(store.add(bob));
  // The last id here is 30 characters long, one more than the longest accepted below, and "ab" is
  // one shorter than the accepted "Bob". Blanks are refused at either end, and so is a tab inside.
  for (const char* bad : {"", "ab", " Bob2", "Bob2 ", "tab\tid",
                          "a-thirty-character-user-id-xyz"}) {
    SCOPED_TRACE(bad);
    core::Account account;
    account.user_id = bad;
    EXPECT_FALSE(store.add(account));
  }
  core::Account longest;
  longest.user_id = std::string(29, 'x');
  EXPECT_TRUE(store.add(longest));
  ASSERT_TRUE(store.find("bob").has_value());
  // The id keeps the spelling it was added with, not that of the search or of the refused "BOB".
  EXPECT_EQ(store.find("bob")->user_id, "Bob");
  EXPECT_TRUE(store.remove("BOB"));
  EXPECT_FALSE(store.find("Bob").has_value());
  EXPECT_FALSE(store.remove("Bob"));
}

}  // namespace
}  // namespace quillmere::testing
