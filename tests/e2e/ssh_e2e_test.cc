// End to end over SSH: the real server and the real OpenSSH client driven
// by expect (scripts/ssh_*.exp): password and keyboard-interactive logons
// straight to the top menu, sign-up as NEW, wrong passwords and unknown
// users refused alike, a public-key logon, a message written over SSH and
// read over telnet, the pty's size and a window change in the terminal
// facts, the host key kept across a restart, and a host key file that
// cannot be read stopping the start with its name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/installation.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/reliability_support.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// argv[0] run with the rest as its arguments; its exit code, its output in
// `output`.
int run(const std::vector<std::string>& argv, const fs::path& output) {
  return wait_exit(spawn(argv, output), std::chrono::seconds(60));
}

// The shared server: sub-board 3 "Games", accounts Sysop, Ann, Hana and
// Kay (who holds an SSH key), logon delays off (every client comes from
// one address).
class SshEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(make_root());
    fs::path home = *root_ / "home";
    make_games_home(*root_, home);
    add_user(*root_, home, "Kay", "kay-pw-1234");
    identity_ = new fs::path(*root_ / "kay_ed25519");
    fs::path out = *root_ / "keygen.out";
    EXPECT_EQ(run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C",
                   "kay@test", "-f", identity_->string()},
                  out),
              0)
        << read_file(out);
    std::string public_key = read_file(identity_->string() + ".pub");
    while (!public_key.empty() && public_key.back() == '\n')
      public_key.pop_back();
    EXPECT_EQ(quillmere({"user", "set", "--home", home.string(), "Kay",
                         "--ssh-key", public_key},
                        out),
              0)
        << read_file(out);
    server_ = new ServerProcess(home);
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->stop(), 0) << server_->output();
    delete server_;
    fs::remove_all(*root_);
    delete root_;
    delete identity_;
  }

  void SetUp() override {
    ASSERT_GT(server_->port(), 0) << server_->output();
    ASSERT_GT(server_->ssh_port(), 0) << server_->output();
  }

  // Runs a script against the shared server's SSH port (and the shared
  // known_hosts file); its transcript, after failing with it.
  std::string Script(const std::string& script, std::vector<std::string> args) {
    args.insert(args.begin(), (*root_ / "known_hosts").string());
    args.insert(args.begin(), std::to_string(server_->ssh_port()));
    fs::path transcript = *root_ / (script + ".log");
    int code = run_expect(script, args, transcript);
    EXPECT_EQ(code, 0) << read_file(transcript) << "\nThe server's log:\n"
                       << server_->output();
    return read_file(transcript);
  }

  static fs::path* root_;
  static fs::path* identity_;
  static ServerProcess* server_;
};

fs::path* SshEndToEndTest::root_ = nullptr;
fs::path* SshEndToEndTest::identity_ = nullptr;
ServerProcess* SshEndToEndTest::server_ = nullptr;

TEST_F(SshEndToEndTest, APasswordLogsOnStraightToTheTopMenu) {
  struct Case {
    const char* method;
    const char* id;
    const char* password;
  } cases[] = {{"keyboard-interactive", "Ann", "ann-pw-123"},
               {"password", "hana", "hana-pw-123"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::string transcript =
        Script("ssh_logon.exp", {"accept-new", c.method, c.id, c.password});
    EXPECT_THAT(transcript, Not(HasSubstr("User-ID (or NEW)")));
  }
  EXPECT_TRUE(server_->wait_for_output("logoff: Hana"));
  EXPECT_THAT(server_->output(), HasSubstr("logon: Ann on channel"));
  EXPECT_THAT(server_->output(), Not(HasSubstr("ann-pw-123")));
}

TEST_F(SshEndToEndTest, TheUserNameNewSignsUpWithoutAPassword) {
  Script("ssh_signup.exp", {"new", "Sonja", "sonja-pw-1"});
  Script("ssh_signup.exp", {"NeW", "Sven Ek", "sven-pw-12"});
  EXPECT_TRUE(server_->wait_for_output("logoff: Sven Ek"));
  EXPECT_THAT(server_->output(), HasSubstr("sign-up: new account Sonja"));
  // The new account logs on with the password it chose.
  Script("ssh_logon.exp", {"accept-new", "password", "Sonja", "sonja-pw-1"});
}

TEST_F(SshEndToEndTest, WrongPasswordsAndUnknownUsersAreRefusedAlike) {
  struct Case {
    const char* id;
    const char* logged;
  } cases[] = {
      {"Ann", "security: refused logon from 127.0.0.1 for Ann: wrong password"},
      {"Nobody",
       "security: refused logon from 127.0.0.1 for an unknown User-ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The client sees the same refusals, and the same close, either way.
    Script("ssh_wrong_password.exp", {c.id});
    EXPECT_THAT(server_->output(), HasSubstr(c.logged));
  }
  EXPECT_THAT(server_->output(),
              HasSubstr("ssh: 127.0.0.1 closed after too many failed logons"));
  EXPECT_THAT(server_->output(), Not(HasSubstr("wrong-")));
}

TEST_F(SshEndToEndTest, APublicKeyTheAccountHoldsLogsOnWithoutAPassword) {
  std::vector<std::string> args = {"Kay", identity_->string()};
  Script("ssh_public_key.exp", args);
  EXPECT_THAT(server_->output(),
              HasSubstr("ssh: Kay from 127.0.0.1 logged on with a public key"));
  // Ann does not hold that key: she is asked for a password (refused here).
  fs::path transcript = *root_ / "ann_key.log";
  EXPECT_NE(run_expect(
                "ssh_public_key.exp",
                {std::to_string(server_->ssh_port()),
                 (*root_ / "known_hosts").string(), "Ann", identity_->string()},
                transcript),
            0);
  EXPECT_THAT(read_file(transcript), Not(HasSubstr("Select: ")));
}

TEST_F(SshEndToEndTest, AMessageWrittenOverSshIsReadOverTelnet) {
  fs::path transcript = *root_ / "ssh_posting.log";
  EXPECT_EQ(run_expect("ssh_posting.exp",
                       {std::to_string(server_->ssh_port()),
                        std::to_string(server_->port()),
                        (*root_ / "known_hosts").string(), "Hana",
                        "hana-pw-123", "sysop-pw-1"},
                       transcript),
            0)
      << read_file(transcript);
}

// Typed in a UTF-8 terminal over SSH, stored in CP437, read back by an
// ANSI-BBS terminal in CP437 and by an xterm in UTF-8.
TEST_F(SshEndToEndTest, AccentedTextRoundTripsInUtf8AndCp437) {
  Script("ssh_accented_text.exp", {"Ann", "ann-pw-123", "Hana", "hana-pw-123"});
  const StoredState stored = read_stored_state(*root_ / "home");
  EXPECT_EQ(stored.by_subject.count("Caf\x82 na\x8bve over SSH"), 1u);
}

TEST_F(SshEndToEndTest, ThePtySizeAndAWindowChangeReachTheTerminalFacts) {
  Script("ssh_window.exp", {"Ann", "ann-pw-123"});
  EXPECT_TRUE(server_->wait_for_output("terminal xterm 132x40"))
      << server_->output();
  EXPECT_THAT(server_->output(), HasSubstr("terminal xterm 80x24"));
}

TEST(SshHostKeyTest, TheHostKeyIsKeptAcrossARestart) {
  fs::path root = make_root();
  fs::path home = root / "home";
  fs::path out = root / "init.out";
  ASSERT_EQ(quillmere({"init", "--home", home.string()}, out), 0);
  std::string init = read_file(out);
  ASSERT_THAT(init, HasSubstr("fingerprint SHA256:"));
  std::string fingerprint = init.substr(init.find("SHA256:"), 50);
  struct stat key_status {};
  ASSERT_EQ(::stat((home / "ssh_host_ed25519_key").c_str(), &key_status), 0);
  EXPECT_EQ(key_status.st_mode & 0777, 0600u);
  add_user(root, home, "Ann", "ann-pw-123");
  fs::path known_hosts = root / "known_hosts";
  for (const char* strict : {"accept-new", "yes"}) {
    SCOPED_TRACE(strict);
    ServerProcess server(home);
    ASSERT_GT(server.ssh_port(), 0) << server.output();
    EXPECT_THAT(server.output(),
                HasSubstr("SSH host key fingerprint " +
                          fingerprint.substr(0, fingerprint.find('\n'))));
    fs::path transcript = root / (std::string(strict) + ".log");
    EXPECT_EQ(
        run_expect("ssh_logon.exp",
                   {std::to_string(server.ssh_port()), known_hosts.string(),
                    strict, "password", "Ann", "ann-pw-123"},
                   transcript),
        0)
        << read_file(transcript);
    EXPECT_THAT(read_file(transcript), Not(HasSubstr("WARNING")));
    EXPECT_EQ(server.stop(), 0);
    fs::remove(root / "home.server.log");  // the next start's log is new
  }
  // A backup holds the same key, still for its owner only.
  ASSERT_EQ(
      quillmere({"backup", "--home", home.string(), (root / "copy").string()},
                out),
      0)
      << read_file(out);
  EXPECT_EQ(read_file(root / "copy" / "ssh_host_ed25519_key"),
            read_file(home / "ssh_host_ed25519_key"));
  ASSERT_EQ(
      ::stat((root / "copy" / "ssh_host_ed25519_key").c_str(), &key_status), 0);
  EXPECT_EQ(key_status.st_mode & 0077, 0u);
  fs::remove_all(root);
}

TEST(SshHostKeyTest, AHostKeyThatCannotBeParsedStopsTheStartNamingIt) {
  fs::path root = make_root();
  fs::path home = root / "home";
  fs::path out = root / "out";
  ASSERT_EQ(quillmere({"init", "--home", home.string()}, out), 0);
  std::ofstream(home / "ssh_host_ed25519_key", std::ios::trunc)
      << "not a key\n";
  EXPECT_EQ(
      quillmere({"serve", "--home", home.string(), "--listen", "127.0.0.1:0",
                 "--ssh-listen", "127.0.0.1:0", "--web-listen", "127.0.0.1:0"},
                out),
      2);
  EXPECT_THAT(read_file(out), HasSubstr("ssh_host_ed25519_key"));
  EXPECT_THAT(read_file(out), HasSubstr("cannot be parsed"));
  // The file is left as it was: replacing it would change the host's key.
  EXPECT_EQ(read_file(home / "ssh_host_ed25519_key"), "not a key\n");
  fs::remove_all(root);
}

}  // namespace
}  // namespace quillmere::testing
