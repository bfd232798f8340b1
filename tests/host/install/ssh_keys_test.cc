// The host key (made once, read back, refused when it is not one) and the
// public keys accounts hold, as the sysop types them.
#include "host/install/ssh_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace quillmere::install {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SshKeysTest : public ::testing::Test {
 protected:
  SshKeysTest() {
    std::string pattern = ::testing::TempDir() + "ssh-keys-XXXXXX";
    folder_ = fs::path(::mkdtemp(pattern.data()));
  }
  ~SshKeysTest() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(SshKeysTest, TheHostKeyIsMadeOnceForItsOwnerAndReadBack) {
  fs::path path = folder_ / kHostKeyFileName;
  HostKey made = load_or_make_host_key(path);
  ASSERT_TRUE(made.error.empty()) << made.error;
  EXPECT_TRUE(made.made);
  EXPECT_THAT(made.fingerprint, StartsWith("SHA256:"));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  HostKey again = load_or_make_host_key(path);
  ASSERT_TRUE(again.error.empty()) << again.error;
  EXPECT_FALSE(again.made);
  EXPECT_EQ(again.fingerprint, made.fingerprint);
}

TEST_F(SshKeysTest, AFileThatIsNotAnEd25519KeyIsAnErrorNamingIt) {
  fs::path path = folder_ / kHostKeyFileName;
  std::ofstream(path) << "-----BEGIN OPENSSH PRIVATE KEY-----\nrubbish\n";
  HostKey garbage = load_or_make_host_key(path);
  EXPECT_EQ(garbage.key, nullptr);
  EXPECT_THAT(garbage.error, HasSubstr(path.string()));
  EXPECT_THAT(garbage.error, HasSubstr("cannot be parsed"));
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_THAT(load_or_make_host_key(path).error, HasSubstr("not a plain file"));
}

TEST(PublicKeyTextTest, KeysAreReducedToTypeAndDataOrRefused) {
  ssh_key made = nullptr;
  ASSERT_EQ(ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made), SSH_OK);
  Key key(made);
  const std::string text = public_key_text(key.get());
  ASSERT_THAT(text, StartsWith("ssh-ed25519 AAAA"));
  const std::string data = text.substr(text.find(' ') + 1);
  struct Case {
    std::string line;
    bool ok;
  } cases[] = {
      {text, true},
      {text + " kay@example", true},
      {"  " + text + "\t comment with blanks ", true},
      {"ssh-rsa " + data, false},  // the data says ed25519
      {"ssh-ed25519 AAAAnot-base64!", false},
      {"ssh-foo " + data, false},
      {"ssh-ed25519", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    std::optional<std::string> normalized =
        normalized_public_key(c.line, error);
    EXPECT_EQ(normalized.has_value(), c.ok) << error;
    if (normalized) {
      EXPECT_EQ(*normalized, text);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace quillmere::install
