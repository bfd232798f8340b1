// Argon2id password hashes, the password rules and generated passwords.
#include "host/accounts/password.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace quillmere::accounts {
namespace {

using ::testing::StartsWith;

// Calls the password functions directly. A hash is one string that carries its own parameters and
// salt, so password_matches needs nothing but that string and a candidate, and text that is no
// proper hash is a mismatch rather than an error. The rules in valid_password also bind the
// generated passwords.
TEST(PasswordTest, HashMatchesOnlyItsPassword) {
  std::optional<std::string> hash = hash_password("correct horse");
  ASSERT_TRUE(hash.has_value());
  EXPECT_THAT(*hash, StartsWith("$argon2id$"));
  EXPECT_EQ(hash->find("correct horse"), std::string::npos);
  EXPECT_TRUE(password_matches(*hash, "correct horse"));
  EXPECT_FALSE(password_matches(*hash, "correct hors"));
  EXPECT_FALSE(password_matches(*hash, "Correct horse"));
  EXPECT_FALSE(password_matches(*hash, ""));
}

TEST(PasswordTest, SamePasswordHashesDifferentlyEachTime) {
  std::optional<std::string> first = hash_password("secret12");
  std::optional<std::string> second = hash_password("secret12");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);  // a fresh salt each time
  EXPECT_TRUE(password_matches(*second, "secret12"));
}

TEST(PasswordTest, MalformedHashesMatchNothing) {
  // The second entry is the very password tried below: plain text standing where a hash belongs
  // must not match itself.
  for (const char* hash : {"", "secret12", "$argon2id$v=19$broken",
                           "$argon2id$v=19$m=65536,t=2,p=1$"}) {
    SCOPED_TRACE(hash);
    EXPECT_FALSE(password_matches(hash, "secret12"));
  }
  EXPECT_FALSE(password_matches(std::string(300, 'x'), "secret12"));
}

// Both ends of the length range are tried from each side: 5 and 6, 100 and 101. Blanks are
// allowed; control characters, DEL and bytes outside ASCII are not.
TEST(PasswordTest, PasswordRules) {
  struct Case {
    std::string password;
    bool valid;
  } cases[] = {
      {"", false},
      {"12345", false},
      {"123456", true},
      {"with blanks in it", true},
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"tab\there", false},
      {"caf\xc3\xa9-au-lait", false},
      {"del\x7fhere", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(valid_password(c.password), c.valid);
  }
}

TEST(PasswordTest, GeneratedPasswordsAreValidDistinctAndUnambiguous) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string password = generate_password();
    EXPECT_EQ(password.size(), 16u);
    EXPECT_TRUE(valid_password(password));
    // These characters are easily taken for one another when a password is copied by hand.
    EXPECT_EQ(password.find_first_of("0O1lI"), std::string::npos) << password;
    seen.insert(password);
  }
  // The set drops repeats, so 50 entries mean no two were alike.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace quillmere::accounts
