// The sysop's menu at the top menu: shown to sysops only; who, logging a
// user off and a line to everyone through the server's connections; the
// account editor's every change and its log line, a reset password that
// logs on and is never logged, and the refusals for the sysop's own
// account.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/accounts/log_capture.h"
#include "tests/host/accounts/menu_fixture.h"

namespace quillmere::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs a sysop's session beside other callers on the same host. What the sysop types goes through
// the dialogue, which changes the accounts file and reaches the other channels through
// FakeConnections; its log_off makes the menu forget the channel and then hangs it up, so a kick
// really ends a session. Outcomes are read from the reply, file_, what the fake kept for each
// channel, and the captured log. The Edit prompt lies below the Sysop prompt, and q goes up one
// level.
class SysopMenuTest : public MenuFixture {
 protected:
  SysopMenuTest() {
    LogOn("Sysop", "sysop-pw-1", &sysop_);
    EXPECT_THAT(h_.type(sysop_, "s"), EndsWith("Sysop: "));
  }

  // Opens the account `id` in the editor.
  std::string Edit(const std::string& id) {
    // Works from the Sysop prompt, where a asks for an account; from the Edit prompt, q must be
    // typed first.
    h_.type(sysop_, "a");
    return h_.type(sysop_, id);
  }

  int sysop_ = -1;
};

TEST_F(MenuFixture, TheSysopEntryIsForSysopsOnly) {
  int alice = -1;
  std::string menu = LogOn("Alice", "alice-pw-1", &alice);
  EXPECT_THAT(menu, Not(HasSubstr("S  Sysop")));
  // Leaving the line out of the menu is not enough: the choice itself must be refused as well.
  EXPECT_THAT(h_.type(alice, "s"), HasSubstr("There is no such choice"));
  int sysop = -1;
  EXPECT_THAT(LogOn("Sysop", "sysop-pw-1", &sysop), HasSubstr("S  Sysop"));
  std::string sysop_menu = h_.type(sysop, "S");
  EXPECT_THAT(sysop_menu, HasSubstr("K  Log a user off"));
  EXPECT_THAT(sysop_menu, EndsWith("Sysop: "));
  EXPECT_THAT(h_.type(sysop, "q"), EndsWith("Select: "));
}

TEST_F(SysopMenuTest, WhoKickAndBroadcastGoThroughTheConnections) {
  LogCapture log;
  int alice = -1;
  LogOn("Alice", "alice-pw-1", &alice);
  int stranger = Connect();  // not on: gets no broadcast
  std::string who = h_.type(sysop_, "w");
  EXPECT_THAT(who, HasSubstr("Alice"));
  EXPECT_THAT(who, EndsWith("Sysop: "));

  h_.type(sysop_, "b");
  // Of the three open channels only Alice's counts: the sender is left out, and the stranger has
  // not logged on.
  EXPECT_THAT(h_.type(sysop_, "Back up at noon"),
              HasSubstr("Sent to 1 users."));
  // The leading return puts the note on a line of its own, whatever the caller was doing.
  EXPECT_EQ(connections_.notes_[alice], "\r*** Sysop: Back up at noon\r");
  // contains, because operator[] would add an entry for the channel.
  EXPECT_FALSE(connections_.notes_.contains(stranger));
  EXPECT_FALSE(connections_.notes_.contains(sysop_));

  h_.type(sysop_, "k");
  EXPECT_THAT(h_.type(sysop_, "Nobody"), HasSubstr("Nobody is not on."));
  h_.type(sysop_, "k");
  // Ids match in any letter case, so sysop is recognised as the sender's own account.
  EXPECT_THAT(h_.type(sysop_, "sysop"), HasSubstr("cannot log yourself off"));
  h_.type(sysop_, "k");
  std::string kicked = h_.type(sysop_, "alice");
  EXPECT_THAT(kicked, HasSubstr("Alice was logged off."));
  EXPECT_THAT(kicked, EndsWith("Sysop: "));
  // -1 means that no channel has this user on.
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);
  EXPECT_THAT(connections_.last_words_[alice],
              HasSubstr("logged off by the sysop"));
  // Exactly one reason: the two refused kicks before it logged nobody off.
  EXPECT_THAT(connections_.reasons_,
              ElementsAre("logged off by the sysop Sysop"));
  EXPECT_THAT(log.text(), HasSubstr("sysop Sysop: logged Alice off"));
  EXPECT_THAT(log.text(), HasSubstr("sysop Sysop: sent a line to 1 users"));
}

TEST_F(SysopMenuTest, TheEditorShowsAndChangesAnAccountAndLogsEachChange) {
  LogCapture log;
  EXPECT_THAT(Edit("Nobody"), HasSubstr("There is no account Nobody."));
  std::string shown = Edit("alice");
  // The closing return pins the end of the line, so a longer value would not pass.
  EXPECT_THAT(shown, HasSubstr("User-ID              Alice\r"));
  EXPECT_THAT(shown, HasSubstr("Sysop                no\r"));
  EXPECT_THAT(shown, HasSubstr("Terminal             charset automatic, "
                               "rows automatic, colour on, editor line\r"));
  EXPECT_THAT(shown, EndsWith("Edit: "));

  struct Step {
    const char* choice;
    const char* answer;  // nullptr: the choice alone
    const char* shown;
    const char* logged;
  } steps[] = {
      {"y", nullptr, "Sysop                yes\r",
       "sysop Sysop: made sysop of Alice"},
      {"Y", nullptr, "Sysop                no\r",
       "sysop Sysop: took sysop away of Alice"},
      {"k", "GOLD, silver", "Keys                 GOLD,silver\r",
       "sysop Sysop: set the keys to GOLD,silver of Alice"},
      {"k", "-", "Keys                 -\r",
       "sysop Sysop: set the keys to none of Alice"},
      {"p", "9", "Posting restriction  9\r",
       "sysop Sysop: set the posting restriction to 9 of Alice"},
  };
  // The steps build on one another: y gives the right and Y takes it back, the keys are set and
  // then cleared with a dash, so only the restriction of 9 is left at the end. In the key list the
  // blank after the comma goes, while letter case is kept.
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.choice) + (step.answer ? step.answer : ""));
    std::string reply = h_.type(sysop_, step.choice);
    if (step.answer != nullptr) reply = h_.type(sysop_, step.answer);
    EXPECT_THAT(reply, HasSubstr(step.shown));
    EXPECT_THAT(reply, EndsWith("Edit: "));
    EXPECT_THAT(log.text(), HasSubstr(step.logged));
  }
  std::optional<core::Account> alice = file_->find("Alice");
  EXPECT_EQ(alice->flags & core::kAccountSysop, 0u);
  EXPECT_TRUE(alice->keys.empty());
  // The posting restriction is stored as gate_word.
  EXPECT_EQ(alice->gate_word, 9);
  // Wrong answers are told and asked again, changing nothing.
  h_.type(sysop_, "k");
  EXPECT_THAT(h_.type(sysop_, "gold!"), HasSubstr("only letters, digits"));
  // The question stays open after a bad answer; an empty line leaves it and returns to the editor.
  EXPECT_THAT(h_.type(sysop_, ""), EndsWith("Edit: "));
  h_.type(sysop_, "p");
  // 70000 is above 65535, the largest 16-bit number. The question is still open afterwards, so x1
  // answers the same one.
  EXPECT_THAT(h_.type(sysop_, "70000"), HasSubstr("from 0 to 65535"));
  EXPECT_THAT(h_.type(sysop_, "x1"), HasSubstr("from 0 to 65535"));
  EXPECT_EQ(file_->find("Alice")->gate_word, 9);
}

TEST_F(SysopMenuTest, AResetPasswordIsShownOnceLogsOnAndIsNeverLogged) {
  LogCapture log;
  Edit("Alice");
  std::string reply = h_.type(sysop_, "r");
  const std::string lead = "The new password of Alice is ";
  std::size_t at = reply.find(lead);
  // ASSERT, since adding to npos would wrap round and the cut below would take the wrong text.
  ASSERT_NE(at, std::string::npos) << reply;
  // Generated passwords are 16 characters long, so the cut needs no end mark.
  std::string password = reply.substr(at + lead.size(), 16);
  EXPECT_TRUE(accounts::valid_password(password)) << password;
  EXPECT_THAT(reply, HasSubstr("shown only this once"));
  EXPECT_THAT(reply, EndsWith("Edit: "));
  EXPECT_THAT(log.text(),
              HasSubstr("sysop Sysop: reset the password of Alice"));
  EXPECT_THAT(log.text(), Not(HasSubstr(password)));
  int alice = Connect();
  h_.type(alice, "Alice");
  // The reset takes effect at once: the old password no longer logs on.
  EXPECT_THAT(h_.type(alice, "alice-pw-1"), HasSubstr("do not match"));
  h_.type(alice, "Alice");
  EXPECT_THAT(h_.type(alice, password), HasSubstr("Welcome, Alice!"));
  // Looked for again because the logon has now taken the password through another path that may
  // log.
  EXPECT_THAT(log.text(), Not(HasSubstr(password)));
}

TEST_F(SysopMenuTest, DeletingAnAccountLogsItOffAndRunsTheDeletion) {
  LogCapture log;
  int alice = -1;
  LogOn("Alice", "alice-pw-1", &alice);
  h_.enter(alice);  // the board keeps a record of her
  h_.type(alice, "x");
  EXPECT_THAT(Edit("Alice"), HasSubstr("On now"));
  h_.type(sysop_, "d");
  // Anything typed here answers the question asked by d; no leaves the account alone and returns
  // to the editor, where d can be chosen again.
  EXPECT_THAT(h_.type(sysop_, "no"), HasSubstr("Not deleted."));
  EXPECT_TRUE(file_->find("Alice"));
  h_.type(sysop_, "d");
  std::string reply = h_.type(sysop_, "YES");
  EXPECT_THAT(reply, HasSubstr("Alice was deleted."));
  // There is no account left to edit, so the reply ends at the Sysop prompt and not at Edit.
  EXPECT_THAT(reply, EndsWith("Sysop: "));
  EXPECT_FALSE(file_->find("Alice"));
  // Deleting ends the session too; otherwise the caller would stay on without an account.
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);
  EXPECT_THAT(connections_.last_words_[alice],
              HasSubstr("Your account has been deleted by the sysop."));
  EXPECT_THAT(log.text(), HasSubstr("sysop Sysop: deleted the account Alice"));
  // The editor no longer finds it.
  EXPECT_THAT(Edit("Alice"), HasSubstr("There is no account Alice."));
}

TEST_F(SysopMenuTest, TheSysopCannotDeleteOrUnsysopTheirOwnAccount) {
  Edit("Sysop");
  EXPECT_THAT(h_.type(sysop_, "y"),
              HasSubstr("You cannot take away your own sysop rights here."));
  EXPECT_THAT(h_.type(sysop_, "d"),
              HasSubstr("You cannot delete your own account here."));
  std::optional<core::Account> self = file_->find("Sysop");
  ASSERT_TRUE(self);
  // Tests the bit and not the whole value, so other flags would not matter.
  EXPECT_NE(self->flags & core::kAccountSysop, 0u);
  // Another sysop's rights can be taken away.
  AddAccount("Deputy", "deputy-pw-1", core::kAccountSysop);
  // Back to the Sysop prompt, where Edit has to start.
  h_.type(sysop_, "q");
  Edit("Deputy");
  // The same y that was refused for the sysop's own account is a plain toggle here, and Deputy
  // began as a sysop.
  EXPECT_THAT(h_.type(sysop_, "y"), HasSubstr("Sysop                no\r"));
}

}  // namespace
}  // namespace quillmere::testing
