// End to end: the real server on an ephemeral port of 127.0.0.1 and the
// real telnet client driven by expect (scripts/): signing up and logging on
// in character and line mode, a sub-board made by the sysop and used by a
// new user, a refused second logon, wrong passwords, an idle time-out, a
// hang-up inside the editor, a text wrapped as it is typed, the first
// start's sysop password and the stop on SIGTERM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/installation.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/reliability_support.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The shared server of most tests: sub-board 3 "Games" made through the
// harness, accounts Sysop, Ann and Hana, logon delays off (all clients
// come from one address).
class TelnetEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(make_root());
    fs::path home = *root_ / "home";
    make_games_home(*root_, home);
    server_ = new ServerProcess(home);
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->stop(), 0) << server_->output();
    delete server_;
    fs::remove_all(*root_);
    delete root_;
  }

  void SetUp() override { ASSERT_GT(server_->port(), 0) << server_->output(); }

  // Runs a script against the shared server; fails with its transcript.
  void Script(const std::string& script, std::vector<std::string> args) {
    args.insert(args.begin(), std::to_string(server_->port()));
    fs::path transcript = *root_ / (script + ".log");
    int code = run_expect(script, args, transcript);
    EXPECT_EQ(code, 0) << read_file(transcript);
  }

  static fs::path home() { return *root_ / "home"; }

  static fs::path* root_;
  static ServerProcess* server_;
};

fs::path* TelnetEndToEndTest::root_ = nullptr;
ServerProcess* TelnetEndToEndTest::server_ = nullptr;

TEST_F(TelnetEndToEndTest, SignUpEnterTheBoardAndLogOffInCharacterMode) {
  Script("signup_session.exp", {"char", "Carla", "carla-pw-1"});
  EXPECT_TRUE(server_->wait_for_output("logoff: Carla"));
  EXPECT_THAT(server_->output(), HasSubstr("sign-up: new account Carla"));
}

TEST_F(TelnetEndToEndTest, SignUpEnterTheBoardAndLogOffInLineMode) {
  Script("signup_session.exp", {"line", "Linus", "linus-pw-1"});
  EXPECT_TRUE(server_->wait_for_output("logoff: Linus"));
}

TEST_F(TelnetEndToEndTest, SysopCreatesASubBoardAndANewUserWritesThere) {
  Script("board_session.exp", {"sysop-pw-1", "Nora", "nora-pw-12"});
  EXPECT_TRUE(server_->wait_for_output("sub-board 5 created: Poems by Sysop"));
  fs::path dump = *root_ / "dump.out";
  ASSERT_EQ(
      quillmere({"dump", "--home", home().string(), "QUIMETMS.DAT"}, dump), 0);
  EXPECT_THAT(read_file(dump),
              HasSubstr("\"board\":5,\"number\":1,\"description\":false"));
  EXPECT_THAT(server_->output(), Not(HasSubstr("Roses are red")));
}

// Typed in a UTF-8 terminal, stored in CP437, read back in both: the
// character set each reader gets is the probe's finding, or without an
// answer the terminal type's default.
TEST_F(TelnetEndToEndTest, AccentedTextRoundTripsInUtf8AndCp437) {
  Script("accented_text.exp", {"Ann", "ann-pw-123", "Hana", "hana-pw-123"});
  const StoredState stored = read_stored_state(home());
  EXPECT_EQ(stored.by_subject.count("Caf\x82 na\x8bve"), 1u);
}

TEST_F(TelnetEndToEndTest, ASecondLogonOfTheSameAccountIsRefused) {
  Script("second_logon.exp", {"Ann", "ann-pw-123"});
  EXPECT_THAT(
      server_->output(),
      HasSubstr("logon of Ann from 127.0.0.1 refused: already logged on"));
}

TEST_F(TelnetEndToEndTest, WrongPasswordsAreRefusedAndLoggedWithoutThem) {
  Script("wrong_password.exp", {"Ann"});
  EXPECT_THAT(server_->output(),
              HasSubstr("security: refused logon from 127.0.0.1 for Ann: "
                        "wrong password"));
  EXPECT_THAT(server_->output(), Not(HasSubstr("wrong-")));
  EXPECT_THAT(server_->output(), Not(HasSubstr("ann-pw-123")));
}

TEST_F(TelnetEndToEndTest, AHangUpInsideTheEditorStoresNothingHalfWritten) {
  Script("editor_hangup.exp", {"Hana", "hana-pw-123"});
  fs::path dump = *root_ / "dump.out";
  ASSERT_EQ(
      quillmere({"dump", "--home", home().string(), "QUIMETMS.DAT"}, dump), 0);
  EXPECT_THAT(read_file(dump), Not(HasSubstr("Unsent draft")));
  ASSERT_EQ(quillmere({"check", "--home", home().string()}, dump), 0)
      << read_file(dump);
}

TEST_F(TelnetEndToEndTest, ATextTypedInCharacterModeWrapsAtTheWindowsMargin) {
  Script("typed_wrap.exp", {"Ann", "ann-pw-123"});
  fs::path dump = *root_ / "dump.out";
  ASSERT_EQ(
      quillmere({"dump", "--home", home().string(), "QUIMETMS.DAT"}, dump), 0);
  // 40 columns: lines of 36 after the prompt "1: ".
  EXPECT_THAT(read_file(dump),
              HasSubstr("one two three four five six seven\\reight nine ten "
                        "eleven twelve\\rthirteen fourteen fifteen "
                        "sixteen\\r"));
}

TEST(TelnetIdleTest, AnIdleConnectionIsToldAndClosed) {
  fs::path root = make_root();
  fs::path home = new_home(root, "home", "idle_timeout_seconds = 2\n");
  {
    ServerProcess server(home);
    ASSERT_GT(server.port(), 0) << server.output();
    fs::path transcript = root / "idle.log";
    EXPECT_EQ(run_expect("idle_timeout.exp", {std::to_string(server.port())},
                         transcript),
              0)
        << read_file(transcript);
    EXPECT_EQ(server.stop(), 0);
  }
  fs::remove_all(root);
}

TEST(TelnetFirstStartTest, ShowsTheSysopPasswordOnceAndStopsCleanly) {
  fs::path root = make_root();
  fs::path home = new_home(root, "home", "");
  ServerProcess server(home);
  ASSERT_GT(server.port(), 0) << server.output();
  std::string output = server.output();
  const std::string marker = "User-ID Sysop, password ";
  std::size_t at = output.find(marker);
  ASSERT_NE(at, std::string::npos) << output;
  std::string password = output.substr(at + marker.size(), 16);
  // Shown once, on that line only: nowhere in the log.
  EXPECT_EQ(output.find(password, at + marker.size() + 1), std::string::npos);

  fs::path transcript = root / "shutdown.log";
  pid_t client = spawn(
      {"/usr/bin/expect", "-f",
       std::string(QUILLMERE_SOURCE_DIR) + "/tests/e2e/scripts/shutdown.exp",
       std::to_string(server.port()), "Sysop", password},
      transcript);
  ASSERT_TRUE(server.wait_for_output("logon: Sysop")) << read_file(transcript);
  EXPECT_EQ(server.stop(), 0) << server.output();
  EXPECT_EQ(wait_exit(client, std::chrono::seconds(60)), 0)
      << read_file(transcript);
  EXPECT_THAT(server.output(), HasSubstr("logoff: Sysop"));
  EXPECT_THAT(server.output(), HasSubstr("Quillmere stopped"));
  fs::path check = root / "check.out";
  EXPECT_EQ(quillmere({"check", "--home", home.string()}, check), 0)
      << read_file(check);
  fs::remove_all(root);
}

// The server with its standard error on a pipe whose reader quits once it
// has read the "Listening on" line: every later log line meets a closed
// pipe, and the board must go on serving and stop cleanly.
TEST(TelnetClosedLogTest, AClosedStandardErrorNeitherStopsNorSilencesTheBoard) {
  fs::path root = make_root();
  fs::path home = new_home(root, "home", "");
  add_user(root, home, "Ann", "ann-pw-123");
  fs::path listening = root / "listening.txt";
  std::string command = "exec '" + quillmere_path() + "' serve --home '" +
                        home.string() +
                        "' --listen 127.0.0.1:0 --ssh-listen 127.0.0.1:0"
                        " --web-listen 127.0.0.1:0 >/dev/null 2> >(sed -n "
                        "'/Listening on/{p;q}' > '" +
                        listening.string() + "')";
  pid_t server = spawn({"/bin/bash", "-c", command}, root / "server.out");
  int port = 0;
  for (int i = 0; i < 1000 && port == 0; ++i) {
    std::string line = read_file(listening);
    std::size_t colon = line.find("127.0.0.1:");
    if (colon != std::string::npos && line.find('\n') != std::string::npos) {
      port = std::stoi(line.substr(colon + 10));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_GT(port, 0) << read_file(root / "server.out");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // sed quits
  // Each of these logs lines (refused logons, a sign-up, a logon, a logoff)
  // into the closed pipe.
  fs::path transcript = root / "after_close.log";
  EXPECT_EQ(run_expect("wrong_password.exp", {std::to_string(port), "Ann"},
                       transcript),
            0)
      << read_file(transcript);
  EXPECT_EQ(run_expect("signup_session.exp",
                       {std::to_string(port), "char", "Carla", "carla-pw-1"},
                       transcript),
            0)
      << read_file(transcript);
  ::kill(server, SIGTERM);
  EXPECT_EQ(wait_exit(server, std::chrono::seconds(30)), 0);
  fs::path check = root / "check.out";
  EXPECT_EQ(quillmere({"check", "--home", home.string()}, check), 0)
      << read_file(check);
  fs::remove_all(root);
}

// The security log file of a real server, after wrong passwords and the
// kick they end in, read by fail2ban's own fail2ban-regex with the shipped
// filter: every refusal and the kick match, with the caller's address, and
// nothing else does.
TEST(TelnetSecurityLogTest, TheShippedFail2banFilterFindsEveryRefusalAndKick) {
  if (::access("/usr/bin/fail2ban-regex", X_OK) != 0) {
    GTEST_SKIP() << "fail2ban-regex is not installed (Debian package fail2ban)";
  }
  fs::path root = make_root();
  fs::path home = new_home(root, "home", "security_log = \"security.log\"\n");
  add_user(root, home, "Ann", "ann-pw-123");
  {
    ServerProcess server(home);
    ASSERT_GT(server.port(), 0) << server.output();
    fs::path transcript = root / "wrong.log";
    EXPECT_EQ(run_expect("wrong_password.exp",
                         {std::to_string(server.port()), "Ann"}, transcript),
              0)
        << read_file(transcript);
    EXPECT_TRUE(server.wait_for_output("security: kicked 127.0.0.1"));
    EXPECT_EQ(server.stop(), 0);
  }
  std::string log = read_file(home / "security.log");
  EXPECT_THAT(log, HasSubstr("security: refused logon from 127.0.0.1 for Ann: "
                             "wrong password"));
  EXPECT_THAT(log, Not(HasSubstr("wrong-")));
  fs::path found = root / "fail2ban.out";
  ASSERT_EQ(wait_exit(spawn({"/usr/bin/fail2ban-regex", "-o", "ip",
                             (home / "security.log").string(),
                             std::string(QUILLMERE_SOURCE_DIR) +
                                 "/contrib/fail2ban/quillmere.conf"},
                            found),
                      std::chrono::seconds(60)),
            0)
      << read_file(found);
  // Three refused logons and the kick, each naming the address.
  std::istringstream matched(read_file(found));
  std::vector<std::string> addresses;
  for (std::string line; std::getline(matched, line);) {
    if (!line.empty()) addresses.push_back(line);
  }
  EXPECT_EQ(addresses, std::vector<std::string>(4, "127.0.0.1")) << log;
  fs::remove_all(root);
}

}  // namespace
}  // namespace quillmere::testing
