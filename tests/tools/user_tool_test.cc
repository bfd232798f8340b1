// quillmere user add | list | set | delete, the refusal while a server has
// the home, and --help of every subcommand.
#include <gmock/gmock.h>

#include "host/accounts/account_file.h"
#include "host/accounts/password.h"
#include "host/install/home_lock.h"
#include "tests/tools/tool_fixture.h"

namespace quillmere::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;

// Runs the quillmere program's user commands against a home on disk and checks the exit code, what
// was printed and the account that was left behind. Each UserToolTest starts from a home freshly
// made by init. A test acts through Tool and then reads the accounts file itself through Stored,
// so what the program says and what it wrote are checked apart. Most refusal tests compare the
// stored account before and after, since a refused command must leave no partial change. The help
// test at the end needs no home and stands outside the fixture.
class UserToolTest : public ToolTest {
 protected:
  // The assertion is fatal, so when init fails GoogleTest skips the test body and the report shows
  // init's own error text instead of a chain of later failures.
  void SetUp() override {
    ChildResult made = run_quillmere({"init", "--home", home_.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }

  // Opens the file anew on each call, so it sees what the last command left there. An absent
  // account and a file that cannot be opened both give nullopt, but the second also fails the
  // test. Tests that write Stored("Bob")-> rely on the account being there.
  std::optional<core::Account> Stored(const std::string& id) {
    auto file =
        accounts::AccountFile::open(home_ / accounts::kAccountsFileName,
                                    accounts::AccountFile::Access::kReadOnly);
    EXPECT_TRUE(file.ok());
    return file.ok() ? file.value()->find(id) : std::nullopt;
  }
};

TEST_F(UserToolTest, AddsAUserWithAHashedPassword) {
  ChildResult added =
      Tool({"user", "add"},
           {"Mary Ann", "--sysop", "--key", "GOLD", "--password-stdin"},
           "mary-pw-1\n");
  EXPECT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(added.out, "Added Mary Ann (sysop)\n");
  // The lower-case id must find the account added as "Mary Ann": lookup ignores case, while the
  // stored spelling is kept for printing.
  std::optional<core::Account> stored = Stored("mary ann");
  ASSERT_TRUE(stored.has_value());
  // Equality, not a bit test: sysop must be the only flag set.
  EXPECT_EQ(stored->flags, core::kAccountSysop);
  EXPECT_THAT(stored->keys, ElementsAre("GOLD"));
  // The input ended in a newline and the match is made without it, so the line end must not become
  // part of the password.
  EXPECT_TRUE(accounts::password_matches(stored->password_hash, "mary-pw-1"));
  EXPECT_NE(stored->created_date, 0);
  // The password must not be echoed on either stream.
  EXPECT_THAT(added.out + added.err, Not(HasSubstr("mary-pw-1")));

  std::vector<std::string> listed = Lines(Tool({"user", "list"}));
  ASSERT_THAT(listed, SizeIs(1));
  // MatchesRegex has to match the whole line, so the keys must come last and nothing may follow
  // GOLD.
  EXPECT_THAT(listed[0],
              MatchesRegex("Mary Ann +sysop +created "
                           "[0-9]{4}-[0-9]{2}-[0-9]{2} .*keys GOLD"));
}

TEST_F(UserToolTest, RefusalsAreOneLineAndChangeNothing) {
  // Bob has to exist first: the "taken" case needs an id to collide with, and the case with both
  // sysop flags must fail because of the flags, not because the user is unknown.
  ASSERT_EQ(Tool({"user", "add"}, {"Bob", "--password-stdin"}, "bob-pw-12\n")
                .exit_code,
            0);
  struct Case {
    const char* name;
    // The first element is the subcommand and the rest are its arguments; the loop below takes
    // them apart.
    std::vector<std::string> args;
    const char* input;
    const char* told;
  } cases[] = {
      {"taken ignoring case",
       {"add", "BOB", "--password-stdin"},
       "bob-pw-99\n",
       "is taken"},
      {"no --password-stdin", {"add", "Carl"}, "", "needs --password-stdin"},
      {"short password",
       {"add", "Carl", "--password-stdin"},
       "abc\n",
       "6 to 100"},
      {"bad id",
       {"add", "c_a_r_l", "--password-stdin"},
       "carl-pw-1\n",
       "3 to 29 letters"},
      {"bad key",
       {"add", "Carl", "--key", "no good", "--password-stdin"},
       "carl-pw-1\n",
       "key name"},
      {"unknown user", {"set", "Nobody", "--sysop"}, "", "no user Nobody"},
      {"both sysop flags",
       {"set", "Bob", "--sysop", "--no-sysop"},
       "",
       "exclude each other"},
      {"delete unknown", {"delete", "Nobody"}, "", "no user Nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // {"add", "BOB", "--password-stdin"} becomes the command {"user", "add"} with the arguments
    // {"BOB", "--password-stdin"}. The erase works on a copy, as the case itself is const.
    std::string sub = args.front();
    args.erase(args.begin());
    ChildResult result = Tool({"user", sub}, args, c.input);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr(c.told));
    // The pattern covers the whole error output and allows one newline, at the end, so a second
    // line or a usage text would fail here.
    EXPECT_THAT(result.err, MatchesRegex("quillmere: [^\n]*\n"));
  }
  // Three of the refused cases tried to add Carl; none may have left an account.
  EXPECT_FALSE(Stored("Carl"));
  // Bob was named with both --sysop and --no-sysop, and neither may have taken effect.
  EXPECT_EQ(Stored("Bob")->flags, 0u);
}

TEST_F(UserToolTest, SetChangesFlagsKeysAndPassword) {
  ASSERT_EQ(Tool({"user", "add"}, {"Bob", "--key", "A", "--password-stdin"},
                 "bob-pw-12\n")
                .exit_code,
            0);
  // Changes everything in one call, and names the account in lower case to show that set ignores
  // case too.
  ChildResult set =
      Tool({"user", "set"},
           {"bob", "--sysop", "--key", "B", "--key", "C", "--password-stdin"},
           "bob-new-pw\n");
  EXPECT_EQ(set.exit_code, 0) << set.err;
  std::optional<core::Account> stored = Stored("Bob");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->flags, core::kAccountSysop);
  // The given keys replace the old list: A, from the add, is gone, and B and C keep the order of
  // the command line.
  EXPECT_THAT(stored->keys, ElementsAre("B", "C"));
  EXPECT_TRUE(accounts::password_matches(stored->password_hash, "bob-new-pw"));
  ASSERT_EQ(Tool({"user", "set"}, {"Bob", "--no-sysop", "--no-keys"}).exit_code,
            0);
  stored = Stored("Bob");
  EXPECT_EQ(stored->flags, 0u);
  EXPECT_TRUE(stored->keys.empty());
  // This set named no password, so the one from the call before must still match. An option left
  // out leaves its field alone.
  EXPECT_TRUE(accounts::password_matches(stored->password_hash, "bob-new-pw"));
  EXPECT_EQ(stored->gate_word, 0);
  ASSERT_EQ(
      Tool({"user", "set"}, {"Bob", "--posting-restriction", "8"}).exit_code,
      0);
  // --posting-restriction is stored in gate_word, which was 0 until now.
  EXPECT_EQ(Stored("Bob")->gate_word, 8);
  EXPECT_NE(
      Tool({"user", "set"}, {"Bob", "--posting-restriction", "-1"}).exit_code,
      0);
  // The refused -1 must leave the earlier 8 in place.
  EXPECT_EQ(Stored("Bob")->gate_word, 8);
}

TEST_F(UserToolTest, SetAddsAndClearsSshKeys) {
  const std::string one =
      "ssh-ed25519 "
      "AAAAC3NzaC1lZDI1NTE5AAAAINxN2DHnoXy8fuDdl6Dam/ta8F9YvNJgCiOsx6BaXHeO";
  const std::string two =
      "ssh-ed25519 "
      "AAAAC3NzaC1lZDI1NTE5AAAAIC2o/ARqTBE5GL4DsnuUEL2dykZVLCQLXEWOv9zLQxDa";
  ASSERT_EQ(Tool({"user", "add"}, {"Bob", "--password-stdin"}, "bob-pw-12\n")
                .exit_code,
            0);
  // Gives the first key twice, once with a trailing comment. The expected list is {one, two}: the
  // comment is dropped before keys are compared, and the repeated key is stored once, at its first
  // place.
  ChildResult set =
      Tool({"user", "set"}, {"Bob", "--ssh-key", one + " bob@laptop",
                             "--ssh-key", two, "--ssh-key", one});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_THAT(Stored("Bob")->ssh_keys, ElementsAre(one, two));
  // A line that is not a key changes nothing.
  ChildResult bad =
      Tool({"user", "set"}, {"Bob", "--no-ssh-keys", "--ssh-key", "ssh-rsa x"});
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_THAT(bad.err, HasSubstr("--ssh-key"));
  // The refused call also held --no-ssh-keys. Both keys are still there, so the clearing must not
  // be written when a key beside it is bad.
  EXPECT_THAT(Stored("Bob")->ssh_keys, ElementsAre(one, two));
  // With both options in one call the old keys go and the new one stays, whichever was stored
  // before.
  ASSERT_EQ(Tool({"user", "set"}, {"Bob", "--no-ssh-keys", "--ssh-key", two})
                .exit_code,
            0);
  EXPECT_THAT(Stored("Bob")->ssh_keys, ElementsAre(two));
  ASSERT_EQ(Tool({"user", "set"}, {"Bob", "--no-ssh-keys"}).exit_code, 0);
  EXPECT_TRUE(Stored("Bob")->ssh_keys.empty());
}

TEST_F(UserToolTest, SetChangesTheTerminalSettingsAndListShowsThem) {
  ASSERT_EQ(Tool({"user", "add"}, {"Bob", "--password-stdin"}, "bob-pw-12\n")
                .exit_code,
            0);
  // A new account must hold the same settings as a default-constructed TerminalSettings; the last
  // check of this test comes back to that value.
  EXPECT_EQ(Stored("Bob")->terminal, core::TerminalSettings{});
  EXPECT_THAT(Tool({"user", "list"}).out,
              HasSubstr("charset automatic, rows automatic, colour on, "
                        "editor line  keys -"));
  ChildResult set =
      Tool({"user", "set"}, {"Bob", "--charset", "cp437", "--rows", "30",
                             "--colour", "off", "--editor", "full-screen"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_THAT(set.out, HasSubstr("charset cp437, rows 30, colour off, "
                                 "editor full-screen"));
  // Filled by position: charset, rows, colour, editor.
  const core::TerminalSettings chosen{core::CharsetSetting::kCp437, 30, false,
                                      core::EditorSetting::kFullScreen};
  EXPECT_EQ(Stored("Bob")->terminal, chosen);
  EXPECT_THAT(Tool({"user", "list"}).out,
              HasSubstr("charset cp437, rows 30, colour off, editor "
                        "full-screen"));
  // A bad value is told and changes nothing, the good ones beside it
  // neither.
  struct Case {
    // Only the options; the loop puts "Bob" in front. The value 9 lies just below the lowest row
    // count accepted, 10.
    std::vector<std::string> args;
    const char* told;
  } cases[] = {
      {{"--charset", "latin1"}, "--charset takes auto, utf-8 or cp437"},
      {{"--rows", "9"}, "--rows takes auto, 0 (no pauses) or 10 to 200"},
      {{"--rows", "two"}, "--rows takes auto"},
      {{"--colour", "yes", "--rows", "0"}, "--colour takes on or off"},
      {{"--editor", "vi"}, "--editor takes line or full-screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    std::vector<std::string> args = {"Bob"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildResult bad = Tool({"user", "set"}, args);
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_THAT(bad.err, HasSubstr(c.told));
  }
  // One case paired a bad --colour with a valid --rows 0. The rows must still be 30, so no option
  // is stored unless all of them are good.
  EXPECT_EQ(Stored("Bob")->terminal, chosen);
  // The words auto, auto, on and line must give back exactly the default settings, not merely
  // print alike.
  ASSERT_EQ(Tool({"user", "set"}, {"Bob", "--charset", "auto", "--rows", "auto",
                                   "--colour", "on", "--editor", "line"})
                .exit_code,
            0);
  EXPECT_EQ(Stored("Bob")->terminal, core::TerminalSettings{});
}

TEST_F(UserToolTest, DeleteRunsTheModulesAccountDeletion) {
  MakeBoardWithPosting();  // Bob has a board record now
  ASSERT_EQ(Tool({"user", "add"}, {"Bob", "--password-stdin"}, "bob-pw-12\n")
                .exit_code,
            0);
  // Makes sure the record is there before the deletion; without this, its absence afterwards would
  // prove nothing.
  ASSERT_THAT(Tool({"dump"}, {"QUIMETUS.DAT"}).out, HasSubstr("\"Bob\""));
  ChildResult deleted = Tool({"user", "delete"}, {"BOB"});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
  // The command was given BOB, but the answer uses the stored spelling.
  EXPECT_EQ(deleted.out, "Deleted Bob\n");
  EXPECT_FALSE(Stored("Bob"));
  std::string users = Tool({"dump"}, {"QUIMETUS.DAT"}).out;
  EXPECT_THAT(users, Not(HasSubstr("\"Bob\"")));
  // Another user's record must survive, so the deletion took Bob's alone.
  EXPECT_THAT(users, HasSubstr("\"Sysop\""));
  // The user's messages stay.
  EXPECT_THAT(Tool({"dump"}, {"QUIMETMS.DAT"}).out,
              HasSubstr("\"from\":\"Bob\""));
}

TEST_F(UserToolTest, WritingToolsRefuseWhileTheHomeIsInUse) {
  std::string error;
  // The test process holds the lock itself, in place of a server, until the variable goes out of
  // scope at the end of the test.
  auto lock = install::HomeLock::acquire(home_, error);
  ASSERT_NE(lock, nullptr) << error;
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> more;
  } writers[] = {
      {{"user", "add"}, {"Dan", "--password-stdin"}},
      {{"user", "set"}, {"Dan", "--sysop"}},
      {{"user", "delete"}, {"Dan"}},
      {{"upkeep"}, {}},
  };
  for (const Case& c : writers) {
    SCOPED_TRACE(c.command.back());
    // The command line is built by hand here: the command words, then --home, then the remaining
    // arguments.
    std::vector<std::string> args = c.command;
    args.push_back("--home");
    args.push_back(home_.string());
    args.insert(args.end(), c.more.begin(), c.more.end());
    ChildResult result = run_quillmere(args, "dan-pw-123\n");
    EXPECT_EQ(result.exit_code, 1);
    // Dan does not exist, so set and delete would fail in any case. Checking for this text shows
    // that the lock was the reason.
    EXPECT_THAT(result.err, HasSubstr("is in use by a running Quillmere"));
  }
  EXPECT_EQ(Tool({"user", "list"}).exit_code, 0);  // reading still works
  EXPECT_FALSE(Stored("Dan"));
}

TEST(ToolHelpTest, EverySubcommandHasHelp) {
  const std::vector<std::vector<std::string>> commands = {
      {"serve"},          {"init"},        {"user", "add"}, {"user", "list"},
      {"user", "delete"}, {"user", "set"}, {"dump"},        {"check"},
      {"upkeep"},         {"backup"}};
  // Taken by value, because --help is appended to each command.
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args.back());
    args.push_back("--help");
    // No --home is given, though commands such as check require it: asking for help must win over
    // a missing required option.
    ChildResult result = run_quillmere(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Usage:"));
    EXPECT_THAT(result.out, HasSubstr("--home"));
  }
  ChildResult wrong = run_quillmere({"dump", "--bogus"});
  // A command line that cannot be parsed ends with 2, whereas the refusals tested above end with
  // 1.
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_THAT(wrong.err, MatchesRegex("quillmere: [^\n]*\n"));
}

}  // namespace
}  // namespace quillmere::testing
