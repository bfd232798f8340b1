// The logon dialogue, sign-up and the top menu on the harness's virtual
// channels, with the real module behind the menu.
#include "host/accounts/host_dialogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <map>

#include "host/accounts/password.h"
#include "host/accounts/password_pool.h"
#include "host/core/clock.h"
#include "tests/host/accounts/job_gate.h"
#include "tests/host/accounts/log_capture.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The connections under the channels: echo state and an address each.
class FakeConnections final : public accounts::ConnectionControl {
 public:
  void set_echo(int channel, bool on) override { echo_[channel] = on; }
  // A channel without an address of its own gets a shared default, the one the log checks expect.
  // The dialogue asks for it when it needs it, so a test may set an address after Connect().
  std::string address_of(int channel) const override {
    auto found = address_.find(channel);
    return found == address_.end() ? "192.0.2.1" : found->second;
  }
  // Echo counts as on until it is set, as on a fresh connection.
  bool echo(int channel) const {
    auto found = echo_.find(channel);
    return found == echo_.end() || found->second;
  }
  void set_address(int channel, std::string address) {
    address_[channel] = std::move(address);
  }

 private:
  std::map<int, bool> echo_;
  std::map<int, std::string> address_;
};

// Puts a real HostDialogue over the harness, with made-up connections below it and two accounts
// ready. Without a runner the guard checks passwords within the call, so type() returns the full
// answer at once; HostDialogueWorkerTest changes that.
class HostDialogueTest : public ::testing::Test {
 protected:
  HostDialogueTest() {
    accounts::LogonOptions options;
    // The wrong-password test counts on exactly three attempts, and the sign-up test on the GOLD
    // key for new accounts.
    options.attempts = 3;
    options.new_account_keys = {"GOLD"};
    auto menu = std::make_unique<accounts::HostDialogue>(
        h_.accounts(), connections_, guard_, options);
    // The host takes ownership in the next line; menu_ is a borrowed pointer, good for as long as
    // this dialogue is the host's menu.
    menu_ = menu.get();
    h_.host().set_menu(std::move(menu));
    AddAccount("Alice", "alice-pw-1");
    AddAccount("Sysop", "sysop-pw-1", core::kAccountSysop);
  }

  void AddAccount(const std::string& id, const std::string& password,
                  uint32_t flags = 0) {
    core::Account account;
    account.user_id = id;
    // A real hash, because the logons in these tests verify the password against it.
    account.password_hash = accounts::hash_password(password).value();
    account.flags = flags;
    ASSERT_TRUE(h_.accounts().add(account));
  }

  // A new connection, greeted; its greeting is returned in `greeting`.
  int Connect(std::string* greeting = nullptr) {
    int channel = h_.open_channel();
    // Opening a channel does not greet it, so the test does this itself. The greeting is then
    // taken out of the output, which leaves later replies to stand alone.
    menu_->greet(h_.host(), channel);
    std::string text = h_.take_output(channel);
    if (greeting != nullptr) *greeting = text;
    return channel;
  }

  int LogOn(const std::string& id, const std::string& password) {
    int channel = Connect();
    h_.type(channel, id);
    std::string menu = h_.type(channel, password);
    EXPECT_THAT(menu, EndsWith("Select: ")) << id;
    return channel;
  }

  // The dialogue hears of the hang-up first, while the channel still exists, and then the harness
  // frees the number for the next caller. This writes the logoff line some tests look for.
  void HangUp(int channel) {
    menu_->hung_up(h_.host(), channel);
    h_.hang_up(channel);
  }

  Harness h_;
  FakeConnections connections_;
  // The order of these members matters: the log needs the harness's clock, and the guard needs the
  // accounts, the clock and the log, so each is declared after what it is built from.
  accounts::SecurityLog security_{h_.clock()};
  accounts::LogonGuard guard_{h_.accounts(), h_.clock(),
                              accounts::ThrottleRules{}, security_};
  accounts::HostDialogue* menu_ = nullptr;
};

TEST_F(HostDialogueTest, LogsOnWithEchoOffForThePassword) {
  // Has to exist before the logon, since it holds what is logged while it lives.
  LogCapture log;
  std::string greeting;
  int channel = Connect(&greeting);
  EXPECT_THAT(greeting, EndsWith("User-ID (or NEW): "));
  EXPECT_THAT(greeting, HasSubstr("NEW"));
  // Blanks around the id and its case do not matter; the welcome below uses the stored spelling,
  // "Alice".
  EXPECT_THAT(h_.type(channel, "  alice "), EndsWith("Password: "));
  EXPECT_FALSE(connections_.echo(channel));
  std::string menu = h_.type(channel, "alice-pw-1");
  EXPECT_TRUE(connections_.echo(channel));
  EXPECT_THAT(menu, HasSubstr("Welcome, Alice!"));
  EXPECT_THAT(menu, HasSubstr("1  Quillmere Message Boards"));
  EXPECT_THAT(menu, HasSubstr("W  Who is online"));
  EXPECT_THAT(menu, HasSubstr("G  Goodbye"));
  EXPECT_THAT(menu, EndsWith("Select: "));
  EXPECT_EQ(h_.host().channel_of("Alice"), channel);
  EXPECT_NE(h_.accounts().find("Alice")->last_date, 0);  // logon date kept
  HangUp(channel);
  EXPECT_THAT(log.text(), HasSubstr("logon: Alice on channel"));
  EXPECT_THAT(log.text(), HasSubstr("logoff: Alice on channel"));
  EXPECT_THAT(log.text(), Not(HasSubstr("alice-pw-1")));
}

TEST_F(HostDialogueTest, WrongPasswordsAreRefusedLoggedAndEndTheConnection) {
  LogCapture log;
  int channel = Connect();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    // The second attempt names no account, yet the reply is the same as for a wrong password, so
    // the caller does not learn which ids exist. The log does tell the two apart.
    h_.type(channel, attempt == 2 ? "Nobody" : "Alice");
    std::string reply = h_.type(channel, "wrong-pw-" + std::to_string(attempt));
    EXPECT_TRUE(connections_.echo(channel));
    EXPECT_THAT(reply, HasSubstr("That User-ID and password do not match."));
    // The first two failures lead back to the id prompt; the third reaches options.attempts and
    // ends the connection.
    if (attempt < 3) {
      EXPECT_THAT(reply, EndsWith("User-ID (or NEW): "));
      EXPECT_FALSE(h_.close_requested(channel));
    } else {
      EXPECT_THAT(reply, HasSubstr("Too many failed logons. Goodbye."));
      EXPECT_TRUE(h_.close_requested(channel));
    }
  }
  EXPECT_EQ(h_.type(channel, "Alice"), "");  // nothing after the goodbye
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);
  EXPECT_THAT(log.text(), HasSubstr("security: refused logon from 192.0.2.1 "
                                    "for Alice: wrong password"));
  // An id that names no account is never logged: it may be a password.
  EXPECT_THAT(log.text(), HasSubstr("security: refused logon from 192.0.2.1 "
                                    "for an unknown User-ID: no such account"));
  EXPECT_THAT(log.text(), Not(HasSubstr("Nobody")));
  EXPECT_THAT(log.text(), HasSubstr("security: kicked 192.0.2.1: too many "
                                    "failed logons on one connection"));
  EXPECT_THAT(log.text(), Not(HasSubstr("wrong-pw")));
}

// The wait is told after the password, in the throttle's own words, and
// binds the address that failed, not the account from elsewhere.
TEST_F(HostDialogueTest, ThrottledAttemptsAreToldAfterThePasswordUnchecked) {
  LogCapture log;
  int first = Connect();
  connections_.set_address(first, "198.51.100.7");
  // Three failures use up the connection and also start the wait for this address.
  for (int i = 0; i < 3; ++i) {
    h_.type(first, "Sysop");
    h_.type(first, "not-it");
  }
  HangUp(first);
  // The failed id was Sysop, but Alice is tried here: the wait covers any account from the address
  // that failed.
  int again = Connect();  // the same address, a new connection
  connections_.set_address(again, "198.51.100.7");
  EXPECT_THAT(h_.type(again, "Alice"), EndsWith("Password: "));
  std::string reply = h_.type(again, "alice-pw-1");  // right, but unchecked
  EXPECT_THAT(reply, HasSubstr("Too many failed logons. Please wait 5 "
                               "seconds and try again."));
  EXPECT_THAT(reply, Not(HasSubstr("do not match")));
  EXPECT_THAT(reply, EndsWith("User-ID (or NEW): "));
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);
  EXPECT_THAT(log.text(), HasSubstr("refused logon from 198.51.100.7 for "
                                    "Alice: throttled after failed logons"));
  int elsewhere = Connect();  // the real sysop, from another address
  connections_.set_address(elsewhere, "203.0.113.9");
  // The counterpart: the account that failed three times gets in at once from an address without
  // failures.
  EXPECT_THAT(h_.type(elsewhere, "sysop"), EndsWith("Password: "));
  EXPECT_THAT(h_.type(elsewhere, "sysop-pw-1"), EndsWith("Select: "));
  // The clock is the harness's own, so no real time passes. Five seconds is the wait the reply
  // announced, and the same connection can then log on.
  h_.clock().advance(std::chrono::seconds(5));
  h_.type(again, "Alice");
  EXPECT_THAT(h_.type(again, "alice-pw-1"), EndsWith("Select: "));
}

TEST_F(HostDialogueTest, ASecondLogonOfAnAccountIsRefused) {
  LogCapture log;
  int first = LogOn("Alice", "alice-pw-1");
  int second = Connect();
  h_.type(second, "ALICE");
  // The password is right, so this refusal comes from the logon already in place. The second
  // connection stays open at the prompt, which the retry below uses.
  std::string reply = h_.type(second, "alice-pw-1");
  EXPECT_THAT(reply, HasSubstr("Alice is already logged on"));
  EXPECT_THAT(reply, EndsWith("User-ID (or NEW): "));
  EXPECT_EQ(h_.host().channel_of("Alice"), first);
  EXPECT_THAT(log.text(), HasSubstr("logon of Alice from 192.0.2.1 refused: "
                                    "already logged on"));
  HangUp(first);  // once the first is gone, the account may log on again
  h_.type(second, "Alice");
  EXPECT_THAT(h_.type(second, "alice-pw-1"), EndsWith("Select: "));
}

TEST_F(HostDialogueTest, SignUpChecksTheIdAndThePasswordTwice) {
  LogCapture log;
  int channel = Connect();
  EXPECT_THAT(h_.type(channel, "new"), HasSubstr("Choose a User-ID"));
  struct Case {
    const char* id;
    const char* told;
  } refused[] = {
      {"Al", "3 to 29 characters"},
      {"bad_name", "3 to 29 characters"},
      {"NEW", "3 to 29 characters"},
      {"ALICE", "That User-ID is taken"},
  };
  // No refusal leaves the id question: the next id is typed straight after, without another NEW.
  // The word NEW itself is refused because it is the command at the logon prompt.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.id);
    EXPECT_THAT(h_.type(channel, c.id), HasSubstr(c.told));
  }
  EXPECT_THAT(h_.type(channel, "Mary Ann"), HasSubstr("Choose a password"));
  EXPECT_FALSE(connections_.echo(channel));
  // A password that is too short is asked for again, with the id kept and echo still off.
  EXPECT_THAT(h_.type(channel, "short"), HasSubstr("6 to 100 characters"));
  EXPECT_THAT(h_.type(channel, "first-pw-1"), HasSubstr("again"));
  // When the two differ, the dialogue goes back to the first of the two questions, not the second.
  // That is why the next password has to be typed twice.
  EXPECT_THAT(h_.type(channel, "other-pw-1"), HasSubstr("differ"));
  EXPECT_FALSE(connections_.echo(channel));
  h_.type(channel, "maryann-pw");
  std::string menu = h_.type(channel, "maryann-pw");
  EXPECT_TRUE(connections_.echo(channel));
  EXPECT_THAT(menu, HasSubstr("Welcome, Mary Ann!"));
  EXPECT_THAT(menu, EndsWith("Select: "));
  std::optional<core::Account> made = h_.accounts().find("mary ann");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->flags, 0u);
  EXPECT_EQ(made->keys, std::vector<std::string>{"GOLD"});
  EXPECT_TRUE(accounts::password_matches(made->password_hash, "maryann-pw"));
  EXPECT_NE(made->created_date, 0);
  EXPECT_EQ(h_.host().channel_of("Mary Ann"), channel);
  EXPECT_THAT(log.text(), HasSubstr("sign-up: new account Mary Ann"));
  // Covers the two passwords that were given up as well as the one that was kept.
  for (const char* secret : {"first-pw-1", "other-pw-1", "maryann-pw"})
    EXPECT_THAT(log.text(), Not(HasSubstr(secret)));
}

// The board's own names are nobody's to sign up under, however typed; the
// dialogue stays at the id question.
TEST_F(HostDialogueTest, SignUpRefusesTheBoardsOwnNames) {
  int channel = Connect();
  EXPECT_THAT(h_.type(channel, "new"), HasSubstr("Choose a User-ID"));
  // The fixture has a Sysop account, yet the reply for that name is "reserved" and not "taken", so
  // the reserved names win over the lookup.
  for (const char* id : {"sysop", "  ANONYMOUS ", "all users", "All Users",
                         "SysOp", "Anonymous"}) {
    SCOPED_TRACE(id);
    std::string reply = h_.type(channel, id);
    EXPECT_THAT(reply, HasSubstr("That User-ID is reserved"));
    EXPECT_THAT(reply, EndsWith("Choose a User-ID (or an empty line to go "
                                "back): "));
  }
  EXPECT_FALSE(h_.accounts().find("Anonymous").has_value());
  // Only the whole name is reserved; an id that merely begins with one is accepted.
  EXPECT_THAT(h_.type(channel, "Sysop Fan"), HasSubstr("Choose a password"));
}

// Accounts whose file takes no new account (a full disk) but still reads.
class UnwritableAccounts final : public core::AccountStore {
 public:
  explicit UnwritableAccounts(core::AccountStore& real) : real_(real) {}
  std::optional<core::Account> find(std::string_view id) const override {
    return real_.find(id);
  }
  std::vector<core::Account> with_prefix(std::string_view prefix,
                                         std::size_t limit) const override {
    return real_.with_prefix(prefix, limit);
  }
  // A plain false is also what a taken id gives, so the result alone cannot say which it was.
  // Lookups still reach the real accounts, which leaves a way to tell the two apart.
  bool add(const core::Account&) override { return false; }
  bool update(const core::Account& account) override {
    return real_.update(account);
  }
  bool remove(std::string_view id) override { return real_.remove(id); }
  bool add_caller(const core::Caller& caller) override {
    return real_.add_caller(caller);
  }
  std::vector<core::Caller> last_callers() const override {
    return real_.last_callers();
  }

 private:
  // Borrowed: the real accounts have to outlive this wrapper.
  core::AccountStore& real_;
};

TEST_F(HostDialogueTest, ASignUpTheFileCannotStoreIsNotCalledTaken) {
  LogCapture log;
  UnwritableAccounts unwritable(h_.accounts());
  auto menu = std::make_unique<accounts::HostDialogue>(
      unwritable, connections_, guard_, accounts::LogonOptions{});
  // From here on the host's menu is this one, so the test uses `full` and not menu_, and cannot
  // use Connect() or HangUp(), which go through menu_.
  accounts::HostDialogue* full = menu.get();
  h_.host().set_menu(std::move(menu));
  int channel = h_.open_channel();
  full->greet(h_.host(), channel);
  // Stops before the repeated password, because the reply to that line is the one to check.
  for (const char* line : {"NEW", "Mary Ann", "maryann-pw"})
    h_.type(channel, line);
  std::string reply = h_.type(channel, "maryann-pw");
  EXPECT_THAT(reply, HasSubstr("could not be stored just now"));
  EXPECT_THAT(reply, Not(HasSubstr("taken")));
  EXPECT_THAT(reply, EndsWith("User-ID (or NEW): "));
  EXPECT_FALSE(h_.accounts().find("Mary Ann").has_value());
  EXPECT_THAT(log.text(), HasSubstr("error sign-up of Mary Ann"));
  // An id that really is taken is still told so.
  for (const char* line : {"NEW", "Mary Ann", "maryann-pw"})
    h_.type(channel, line);
  // Added straight to the real accounts between the two password lines. The id was free when it
  // was chosen and is taken by the time it would be stored, and the answer must say so.
  AddAccount("Mary Ann", "other-pw-1");
  EXPECT_THAT(h_.type(channel, "maryann-pw"),
              HasSubstr("That User-ID is taken"));
  full->hung_up(h_.host(), channel);
}

TEST_F(HostDialogueTest, AnEmptyIdLineGoesBackToTheLogonPrompt) {
  int channel = Connect();
  EXPECT_THAT(h_.type(channel, ""), EndsWith("User-ID (or NEW): "));
  h_.type(channel, "NEW");
  // Blanks alone count as an empty line. The next id getting a password prompt, and not "taken",
  // shows that sign-up has really been left.
  EXPECT_THAT(h_.type(channel, "   "), EndsWith("User-ID (or NEW): "));
  EXPECT_THAT(h_.type(channel, "Alice"), EndsWith("Password: "));
}

TEST_F(HostDialogueTest, TopMenuEntersTheModuleAndComesBackToIt) {
  int channel = LogOn("Alice", "alice-pw-1");
  std::string main_menu = h_.type(channel, "1");
  EXPECT_TRUE(h_.in_module(channel));
  EXPECT_EQ(h_.user(channel).module_state, 1);
  EXPECT_THAT(main_menu, HasSubstr("Your choice:"));
  std::string back = h_.type(channel, "x");
  EXPECT_FALSE(h_.in_module(channel));
  EXPECT_THAT(back, HasSubstr("Quillmere top menu"));
  EXPECT_THAT(back, EndsWith("Select: "));
  // More words after the number are the module's first commands.
  std::string with_words = h_.type(channel, " 1 x");
  EXPECT_FALSE(h_.in_module(channel));
  EXPECT_THAT(with_words, EndsWith("Select: "));
  EXPECT_THAT(h_.type(channel, "7"), HasSubstr("There is no such choice"));
  // The whole first word must be a choice; it is not read as 1 followed by a command.
  EXPECT_THAT(h_.type(channel, "1x"), HasSubstr("There is no such choice"));
}

TEST_F(HostDialogueTest, WhoIsOnlineListsUsersAndWhereTheyAre) {
  int alice = LogOn("Alice", "alice-pw-1");
  int sysop = LogOn("Sysop", "sysop-pw-1");
  int stranger = Connect();  // not logged on: not listed
  // Puts the two users in different places, so that the list has to show both the top menu and the
  // module's name.
  h_.type(sysop, "1");
  std::string who = h_.type(alice, "w");
  EXPECT_THAT(who, HasSubstr("Alice"));
  EXPECT_THAT(who, HasSubstr("top menu"));
  EXPECT_THAT(who, HasSubstr("Sysop"));
  EXPECT_THAT(who, HasSubstr("Quillmere Message Boards"));
  EXPECT_THAT(who, EndsWith("Select: "));
  (void)stranger;
}

TEST_F(HostDialogueTest, GoodbyeClosesTheConnectionAndTheHangUpLogsOff) {
  LogCapture log;
  int channel = LogOn("Alice", "alice-pw-1");
  // Goodbye only asks for the connection to be closed. The logoff itself happens when the hang-up
  // comes, which is why channel_of is checked after HangUp().
  EXPECT_THAT(h_.type(channel, "G"), HasSubstr("Goodbye, Alice."));
  EXPECT_TRUE(h_.close_requested(channel));
  EXPECT_EQ(h_.type(channel, "1"), "");  // lines after goodbye are dropped
  EXPECT_FALSE(h_.in_module(channel));
  HangUp(channel);
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);
  EXPECT_THAT(log.text(), HasSubstr("logoff: Alice"));
}

// The password work on a worker thread whose jobs wait at a gate; results
// come back through the io_context, run here on the test's thread.
class HostDialogueWorkerTest : public HostDialogueTest {
 protected:
  // The accounts were already hashed and added by the base class, so the gate holds up only work
  // the tests start themselves.
  HostDialogueWorkerTest() {
    worker_ = std::make_unique<accounts::PasswordPool>(
        io_, accounts::PoolOptions{.threads = 1});
    worker_->set_hold([this] { gate_.pass(); });
    guard_.use_runner(worker_.get());
  }
  ~HostDialogueWorkerTest() override {
    // The gate opens first, since a job still waiting there would keep the worker from finishing.
    // The guard then lets go of the pool before the pool is destroyed, because the guard belongs
    // to the base class and outlives it.
    gate_.open();
    guard_.use_runner(nullptr);
    worker_.reset();
  }

  // Opens the gate and runs the next result the worker posts; whether one
  // came.
  bool DeliverResult() {
    gate_.open();
    io_.restart();
    // Runs one handler at most and waits up to ten real seconds for it, so a worker that never
    // answers fails the test and does not hang it.
    return io_.run_one_for(std::chrono::seconds(10)) == 1;
  }

  boost::asio::io_context io_;
  // Without this the io_context would have no work while the worker is still busy, and run_one_for
  // would return at once with nothing run.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
      keep_running_ = boost::asio::make_work_guard(io_);
  JobGate gate_;
  std::unique_ptr<accounts::PasswordPool> worker_;
};

TEST_F(HostDialogueWorkerTest,
       WhileTheCheckRunsLinesAreIgnoredAndOthersAnswered) {
  struct Case {
    const char* name;
    const char* password;
    const char* reply;
    const char* ending;
  } cases[] = {
      {"right", "alice-pw-1", "Welcome, Alice!", "Select: "},
      {"wrong", "wrong-pw-1", "do not match", "User-ID (or NEW): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int channel = Connect();
    h_.type(channel, "Alice");
    // Empty whether or not the gate is still open from the round before: a result reaches the
    // dialogue only when DeliverResult() runs the io_context.
    EXPECT_EQ(h_.type(channel, c.password), "");  // no prompt while checked
    // Echo comes back as soon as the password line is in, without waiting for the result.
    EXPECT_TRUE(connections_.echo(channel));
    // Had this line been kept for later, the top menu would answer it with "There is no such
    // choice", which is looked for below.
    EXPECT_EQ(h_.type(channel, "7"), "");  // ignored, not queued
    int other = Connect();                 // another user is answered meanwhile
    EXPECT_THAT(h_.type(other, "Sysop"), EndsWith("Password: "));
    EXPECT_EQ(h_.host().channel_of("Alice"), -1);
    ASSERT_TRUE(DeliverResult());
    std::string reply = h_.take_output(channel);
    EXPECT_THAT(reply, HasSubstr(c.reply));
    EXPECT_THAT(reply, EndsWith(c.ending));
    EXPECT_THAT(reply, Not(HasSubstr("There is no such choice")));
    HangUp(other);
    // Alice has to be logged off before the next round uses her account again.
    HangUp(channel);
  }
}

TEST_F(HostDialogueWorkerTest, AHangUpWhileTheCheckRunsDropsItsResult) {
  LogCapture log;
  int gone = Connect();
  h_.type(gone, "Alice");
  h_.type(gone, "alice-pw-1");
  HangUp(gone);
  int next = Connect();
  // The test depends on the number being reused: a result matched to its caller by channel number
  // alone would log the newcomer on as Alice.
  ASSERT_EQ(next, gone);  // the next caller gets the same channel
  // The job is not cancelled by the hang-up. Its result still arrives, and must then change
  // nothing, neither on the channel nor in the log.
  ASSERT_TRUE(DeliverResult());
  EXPECT_EQ(h_.take_output(next), "");
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);
  EXPECT_THAT(log.text(), Not(HasSubstr("logon: Alice")));
  EXPECT_THAT(log.text(), Not(HasSubstr("refused logon")));
  // The new caller's dialogue is where its greeting left it.
  EXPECT_THAT(h_.type(next, "Sysop"), EndsWith("Password: "));
}

TEST_F(HostDialogueWorkerTest, ASignUpHashesOnTheWorker) {
  int channel = Connect();
  h_.type(channel, "NEW");
  h_.type(channel, "Mary Ann");
  h_.type(channel, "maryann-pw");
  EXPECT_EQ(h_.type(channel, "maryann-pw"), "");
  // The account is added once its hash is there, so until the result is delivered the id does not
  // exist.
  EXPECT_FALSE(h_.accounts().find("Mary Ann").has_value());
  ASSERT_TRUE(DeliverResult());
  EXPECT_THAT(h_.take_output(channel), HasSubstr("Welcome, Mary Ann!"));
  std::optional<core::Account> made = h_.accounts().find("mary ann");
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(accounts::password_matches(made->password_hash, "maryann-pw"));
  EXPECT_EQ(h_.host().channel_of("Mary Ann"), channel);
}

}  // namespace
}  // namespace quillmere::testing
