// End to end: the sysop's tool against a running server through its control
// socket. Accounts are added, changed and deleted while callers are on;
// users are listed, logged off and sent a line; the upkeep runs; and the
// socket stands up to malformed, oversized and silent clients and to other
// users.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "host/control/control_client.h"
#include "tests/e2e/installation.h"
#include "tests/e2e/line_session.h"
#include "tests/e2e/processes.h"

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the sysop's commands as separate processes against a live server and checks both ends: what
// the tool prints and returns, and what callers already logged on see. The fixture gives each test
// its own root folder, home and server; Tool runs one command and returns its exit code and output
// as a ToolRun, while Caller opens a logged-on session. The tests of the socket itself send their
// requests straight to quillmere.sock, once as another user from a forked child. The last test
// does without the fixture, because it has to begin with no server running.
struct ToolRun {
  int exit_code;
  std::string output;
};

class LiveToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_root();
    home_ = root_ / "home";
    make_games_home(root_, home_);
    server_ = std::make_unique<ServerProcess>(home_);
    ASSERT_GT(server_->port(), 0) << server_->output();
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, so server_ may still be null. The server is stopped
    // before its home is removed.
    if (server_ != nullptr) {
      EXPECT_EQ(server_->stop(), 0) << server_->output();
    }
    fs::remove_all(root_);
  }

  // quillmere <command...> --home <home> <more...>, `input` on stdin.
  ToolRun Tool(std::vector<std::string> command,
               const std::vector<std::string>& more = {},
               const std::string& input = "") {
    // The home goes between the command words and their arguments: {"user", "add"} with {"Bob",
    // "--password-stdin"} becomes user add --home H Bob --password-stdin.
    command.push_back("--home");
    command.push_back(home_.string());
    command.insert(command.end(), more.begin(), more.end());
    fs::path out = root_ / "tool.out";
    std::string input_file;
    // With no input, input_file stays empty and quillmere gets no file for standard input.
    // Otherwise the newline added here ends the password line.
    if (!input.empty()) {
      input_file = (root_ / "tool.in").string();
      std::ofstream(input_file, std::ios::trunc) << input << "\n";
    }
    int code = quillmere(command, out, input_file);
    return {code, read_file(out)};
  }

  std::unique_ptr<LineSession> Caller(const std::string& id,
                                      const std::string& password) {
    auto caller = std::make_unique<LineSession>(server_->port());
    EXPECT_TRUE(caller->log_on(id, password)) << caller->transcript();
    return caller;
  }

  fs::path socket_path() const { return home_ / "quillmere.sock"; }

  fs::path root_;
  fs::path home_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(LiveToolTest, AccountsChangeWhileSomeoneIsOn) {
  auto ann = Caller("Ann", "ann-pw-123");

  ToolRun added =
      Tool({"user", "add"}, {"Bob", "--password-stdin"}, "bob-pw-1");
  EXPECT_EQ(added.exit_code, 0) << added.output;
  EXPECT_THAT(added.output, HasSubstr("Added Bob"));
  auto bob = Caller("Bob", "bob-pw-1");

  // The id differs from Bob in case alone, so the refusal shows that ids are compared without
  // regard to case.
  ToolRun taken =
      Tool({"user", "add"}, {"bob", "--password-stdin"}, "x-pw-123");
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_THAT(taken.output, HasSubstr("the user id bob is taken"));

  ToolRun set = Tool({"user", "set"}, {"Ann", "--key", "GAMES"});
  EXPECT_EQ(set.exit_code, 0) << set.output;
  EXPECT_THAT(set.output, HasSubstr("Updated Ann: not sysop, keys GAMES"));

  ToolRun listed = Tool({"user", "list"});
  EXPECT_THAT(listed.output, HasSubstr("Bob"));
  // The one on line was not disturbed.
  EXPECT_TRUE(ann->answer("1", "Your choice:")) << ann->transcript();
}

TEST_F(LiveToolTest, DeletingAnAccountThatIsOnLogsItOffFirst) {
  auto ann = Caller("Ann", "ann-pw-123");
  ToolRun deleted = Tool({"user", "delete"}, {"Ann"});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.output;
  EXPECT_THAT(deleted.output, HasSubstr("Deleted Ann"));
  // The notice has to arrive before the connection ends: wait_for finds it in the received text,
  // then closed_within reads on until the server closes.
  EXPECT_TRUE(ann->wait_for("deleted by the sysop")) << ann->transcript();
  EXPECT_TRUE(ann->closed_within(std::chrono::seconds(5)));
  EXPECT_TRUE(server_->wait_for_output("logoff: Ann"));
  EXPECT_THAT(Tool({"user", "list"}).output, Not(HasSubstr("Ann")));
  ToolRun again = Tool({"user", "delete"}, {"Ann"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_THAT(again.output, HasSubstr("there is no user Ann"));
}

TEST_F(LiveToolTest, WhoListsTheCallersAndKickLogsOneOff) {
  auto ann = Caller("Ann", "ann-pw-123");
  auto hana = Caller("Hana", "hana-pw-123");
  // Hana moves into the module while Ann stays at the top menu, so the two callers are in
  // different places when who lists them.
  ASSERT_TRUE(hana->answer("1", "Your choice:"));

  ToolRun who = Tool({"who"});
  EXPECT_EQ(who.exit_code, 0) << who.output;
  EXPECT_THAT(who.output, HasSubstr("Ann"));
  EXPECT_THAT(who.output, HasSubstr("telnet"));
  EXPECT_THAT(who.output, HasSubstr("127.0.0.1"));
  EXPECT_THAT(who.output, HasSubstr("top menu"));

  ToolRun kicked = Tool({"kick"}, {"ann", "--message", "Time to go, Ann."});
  EXPECT_EQ(kicked.exit_code, 0) << kicked.output;
  EXPECT_TRUE(ann->wait_for("Time to go, Ann.")) << ann->transcript();
  EXPECT_TRUE(ann->closed_within(std::chrono::seconds(5)));
  EXPECT_TRUE(server_->wait_for_output(
      "security: kicked 127.0.0.1: logged off by the sysop"));
  EXPECT_TRUE(server_->wait_for_output("Ann logged off by the sysop"));

  ToolRun nobody = Tool({"kick"}, {"Ann"});
  EXPECT_EQ(nobody.exit_code, 1);
  EXPECT_THAT(nobody.output, HasSubstr("Ann is not on"));
  EXPECT_THAT(Tool({"who"}).output, Not(HasSubstr("Ann")));
  // Hana can still leave the module normally, which shows that the kick ended Ann's session and
  // left hers alone.
  EXPECT_TRUE(hana->answer("x", "Select: ")) << hana->transcript();
}

TEST_F(LiveToolTest, ABroadcastWaitsForAUserInTheEditor) {
  auto ann = Caller("Ann", "ann-pw-123");
  auto hana = Caller("Hana", "hana-pw-123");
  // Each answer waits for the prompt that follows it, which walks Hana from the top menu into the
  // message editor. The empty line addresses the note to all users, and "1: " is the editor asking
  // for the first line.
  for (auto [send, expect] : {std::pair{"1", "Your choice:"},
                              {"s", "Sub-board number"},
                              {"3", "Games"},
                              {"w", "To (Enter for All users)"},
                              {"", "Subject:"},
                              {"A note", "1: "}}) {
    ASSERT_TRUE(hana->answer(send, expect)) << hana->transcript();
  }
  ToolRun sent = Tool({"broadcast"}, {"Board closes at ten."});
  EXPECT_EQ(sent.exit_code, 0) << sent.output;
  EXPECT_THAT(sent.output, HasSubstr("Sent to 2 users"));
  EXPECT_TRUE(ann->wait_for("Message from the sysop: Board closes at ten."));

  ASSERT_TRUE(hana->answer("First line of the note.", "2: "));
  EXPECT_THAT(hana->transcript(), Not(HasSubstr("Board closes")));
  // Storing the note takes Hana out of the editor, and the held message is due then.
  ASSERT_TRUE(hana->answer("/s", "stored as number")) << hana->transcript();
  EXPECT_TRUE(hana->wait_for("Message from the sysop: Board closes at ten."))
      << hana->transcript();
}

TEST_F(LiveToolTest, UpkeepAndStatusRunLive) {
  auto ann = Caller("Ann", "ann-pw-123");
  ToolRun upkeep = Tool({"upkeep"});
  EXPECT_EQ(upkeep.exit_code, 0) << upkeep.output;
  EXPECT_THAT(upkeep.output, HasSubstr("Upkeep done as of"));
  ToolRun dated = Tool({"upkeep"}, {"--date", "2026-01-01"});
  EXPECT_EQ(dated.exit_code, 1);
  EXPECT_THAT(dated.output, HasSubstr("--date needs the board stopped"));

  ToolRun status = Tool({"status"});
  EXPECT_EQ(status.exit_code, 0) << status.output;
  EXPECT_THAT(status.output, HasSubstr("users on 1"));
  EXPECT_THAT(status.output, HasSubstr("lines served"));
  EXPECT_THAT(status.output, HasSubstr("record file"));
  EXPECT_TRUE(ann->answer("1", "Your choice:"));
}

TEST_F(LiveToolTest, TheSocketStandsUpToBadClients) {
  struct stat info {};
  ASSERT_EQ(::stat(socket_path().c_str(), &info), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A client that connects and says nothing holds nobody up.
  int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                socket_path().c_str());
  ASSERT_EQ(
      ::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address),
      0);

  struct Case {
    const char* name;
    std::string request;
    const char* answer;
  };
  const Case cases[] = {
      {"not JSON", "hello", "not a JSON object"},
      {"no arguments", R"({"input":"x"})", "the request has no"},
      {"wrong type", R"({"arguments":[1,2]})", "every argument must be a text"},
      {"unknown command", R"({"arguments":["serve","--home","x"]})",
       "does not run"},
      {"too large", std::string(100 * 1024, 'a'), "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // A refusal is still an answer: the call has to bring back text for a bad request instead of
    // failing. The silent client stays connected during the whole loop.
    auto answer = control::call_control_socket(socket_path(), c.request,
                                               std::chrono::seconds(10), error);
    ASSERT_TRUE(answer.has_value()) << error;
    EXPECT_THAT(*answer, HasSubstr(c.answer));
  }
  ::close(silent);
  ToolRun who = Tool({"who"});
  EXPECT_EQ(who.exit_code, 0) << who.output;
}

TEST_F(LiveToolTest, OnlyTheServersOwnUserAndRootAreServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Open the folders and the file's mode, so that only the peer check
  // stands in the way.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket_path().c_str(), 0666), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  // The child must leave through _exit: returning would run the rest of the test and TearDown a
  // second time, against the parent's server and folders.
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group goes first, because a process that has given up root through setuid may no longer
    // change its group. If either call fails, the child exits with nothing written and the check
    // of got fails.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    std::string error;
    auto answer = control::call_control_socket(
        socket_path(), R"({"arguments":["who","--home","x"]})",
        std::chrono::seconds(10), error);
    std::string text = answer ? *answer : "no answer: " + error;
    ssize_t ignored = ::write(pipe_fds[1], text.data(), text.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // read reports the end once no write end is open, so the parent closes its own copy before this
  // loop; otherwise it would wait forever.
  std::string got;
  char chunk[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;)
    got.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_THAT(got, HasSubstr("serves only its own user and root"));
  EXPECT_THAT(got, Not(HasSubstr("chan")));
}

TEST(LiveToolOfflineTest, LiveCommandsSayNoServerRunsAndAStaleSocketGoes) {
  fs::path root = make_root();
  fs::path home = new_home(root, "home", "");
  for (std::vector<std::string> command : {std::vector<std::string>{"who"},
                                           {"status"},
                                           {"kick", "Ann"},
                                           {"broadcast", "hello"}}) {
    command.push_back("--home");
    command.push_back(home.string());
    EXPECT_EQ(quillmere(command, root / "out"), 1);
    EXPECT_THAT(read_file(root / "out"), HasSubstr("no Quillmere server runs"));
  }
  // A socket left behind by a killed server: bound, never unlinked.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                (home / "quillmere.sock").c_str());
  // bind creates the socket file and close leaves it in place, so the path exists with nobody
  // listening on it.
  ASSERT_EQ(
      ::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  // Offline, a writing command does not mistake it for a server.
  fs::path input = root / "pw.in";
  std::ofstream(input) << "carl-pw-1\n";
  EXPECT_EQ(quillmere({"user", "add", "--home", home.string(), "Carl",
                       "--password-stdin"},
                      root / "out", input.string()),
            0)
      << read_file(root / "out");
  {
    // The server has to start in a home where a dead socket was left, and who must then get
    // through on the same path.
    ServerProcess server(home);
    ASSERT_GT(server.port(), 0) << server.output();
    EXPECT_EQ(quillmere({"who", "--home", home.string()}, root / "out"), 0)
        << read_file(root / "out");
    EXPECT_EQ(server.stop(), 0);
  }
  // A server stopped in order takes its socket file with it, unlike the killed one imitated above.
  EXPECT_FALSE(fs::exists(home / "quillmere.sock"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace quillmere::testing
