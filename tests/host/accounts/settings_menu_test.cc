// The caller's settings at the top menu: each change stored with the
// account and applied to the session at once, the settings applied at
// logon, a new account's colour, and a new password that needs the old one
// and the sign-up rules and is never logged or echoed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/accounts/log_capture.h"
#include "tests/host/accounts/menu_fixture.h"

namespace quillmere::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Logs Alice on, opens the settings menu and types at it as a caller would. Outcomes are read from
// the reply, from the account as stored in file_, and from what the dialogue handed to
// FakeConnections for her channel. Some choices act at once and others take the next line as their
// answer, so the order of the typed lines matters. The tests on MenuFixture itself cover settings
// that take effect before this menu is opened, at logon and at sign-up.
class SettingsMenuTest : public MenuFixture {
 protected:
  SettingsMenuTest() {
    // EXPECT and not ASSERT, because ASSERT returns from its function and cannot be used directly
    // in a constructor.
    EXPECT_THAT(LogOn("Alice", "alice-pw-1", &alice_),
                HasSubstr("T  Terminal and password"));
    EXPECT_THAT(h_.type(alice_, "t"), EndsWith("Settings: "));
  }

  // Looks the account up again on each call, so a change held only by the session would not show.
  // Alice must be in the file, as the result is dereferenced.
  core::TerminalSettings Stored() { return file_->find("Alice")->terminal; }

  int alice_ = -1;
};

TEST_F(SettingsMenuTest, EachChangeIsStoredAndAppliedAtOnce) {
  const core::TerminalSettings before = Stored();
  EXPECT_EQ(before, core::TerminalSettings{});
  EXPECT_EQ(connections_.applied_[alice_], before);  // applied at logon

  h_.type(alice_, "c");
  EXPECT_THAT(h_.type(alice_, "u"), HasSubstr("Character set  utf-8"));
  h_.type(alice_, "r");
  EXPECT_THAT(h_.type(alice_, "24"), HasSubstr("Screen rows    24"));
  // Colour and editor are toggles without a question: colour starts on, so one a turns it off, and
  // one e goes from the line editor to full-screen.
  EXPECT_THAT(h_.type(alice_, "a"), HasSubstr("ANSI colour    off"));
  std::string shown = h_.type(alice_, "e");
  EXPECT_THAT(shown, HasSubstr("Editor         full-screen"));
  EXPECT_THAT(shown, EndsWith("Settings: "));

  // In order: character set, rows, colour, editor.
  const core::TerminalSettings chosen{core::CharsetSetting::kUtf8, 24, false,
                                      core::EditorSetting::kFullScreen};
  EXPECT_EQ(Stored(), chosen);
  EXPECT_EQ(connections_.applied_[alice_], chosen);
  // The full-screen editor draws with cursor sequences, which colour off
  // takes out: the line editor stands in until colour is on.
  EXPECT_FALSE(h_.host().channel(alice_)->full_screen_editor);
  h_.type(alice_, "a");
  EXPECT_TRUE(h_.host().channel(alice_)->full_screen_editor);
  h_.type(alice_, "a");
  EXPECT_FALSE(h_.host().channel(alice_)->full_screen_editor);

  // Back to the defaults, and the top menu.
  h_.type(alice_, "c");
  // A whole word is taken as well as its first letter, and a capital as well as a small one.
  h_.type(alice_, "automatic");
  h_.type(alice_, "r");
  h_.type(alice_, "A");
  // Colour was left off and the editor full-screen, so one toggle of each brings both back to
  // their defaults.
  h_.type(alice_, "a");
  h_.type(alice_, "e");
  EXPECT_EQ(Stored(), core::TerminalSettings{});
  EXPECT_FALSE(h_.host().channel(alice_)->full_screen_editor);
  EXPECT_THAT(h_.type(alice_, "q"), EndsWith("Select: "));
}

TEST_F(SettingsMenuTest, BadAnswersAreToldAndChangeNothing) {
  // Rows of 5 fall in the gap between 0 and 10, 201 is one past the top, -1 is below zero, and 24x
  // begins with a number but is not one as a whole.
  struct Case {
    const char* choice;
    const char* answer;
    const char* told;
  } cases[] = {
      {"c", "ebcdic", "Type A, U or C."},
      {"r", "5", "Screen rows are A, 0 or 10 to 200."},
      {"r", "201", "Screen rows are A, 0 or 10 to 200."},
      {"r", "-1", "Screen rows are A, 0 or 10 to 200."},
      {"r", "24x", "Screen rows are A, 0 or 10 to 200."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + " " + c.answer);
    h_.type(alice_, c.choice);
    EXPECT_THAT(h_.type(alice_, c.answer), HasSubstr(c.told));
    // A bad answer leaves the question open; the empty line is what ends it, with the old value
    // kept.
    EXPECT_THAT(h_.type(alice_, ""), EndsWith("Settings: "));  // kept
  }
  EXPECT_THAT(h_.type(alice_, "x"), HasSubstr("no such choice"));
  EXPECT_EQ(Stored(), core::TerminalSettings{});
}

TEST_F(MenuFixture, TheStoredSettingsAreAppliedAtLogon) {
  core::Account alice = *file_->find("Alice");
  alice.terminal = {core::CharsetSetting::kCp437, 0, true,
                    core::EditorSetting::kFullScreen};
  // Stored before the logon, so the session can have these values only from the file.
  ASSERT_TRUE(file_->update(alice));
  int channel = -1;
  LogOn("Alice", "alice-pw-1", &channel);
  EXPECT_EQ(connections_.applied_[channel], alice.terminal);
  // Colour is on in these settings, so the full-screen editor is not held back.
  EXPECT_TRUE(h_.host().channel(channel)->full_screen_editor);
}

// A new account's colour is on when the terminal shows ANSI, else off.
TEST_F(MenuFixture, ANewAccountsColourFollowsTheTerminal) {
  // Colour is on by default, so the pass with false is the one that shows the terminal's answer is
  // used.
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi);
    connections_.ansi_ = ansi;
    const std::string id = ansi ? "Carol" : "Dave";
    int channel = Connect();
    // NEW at the user-id prompt starts the sign-up, which then takes the id and the password
    // twice.
    h_.type(channel, "NEW");
    h_.type(channel, id);
    h_.type(channel, "new-pw-123");
    EXPECT_THAT(h_.type(channel, "new-pw-123"), HasSubstr("Welcome, " + id));
    EXPECT_EQ(file_->find(id)->terminal.colour, ansi);
    EXPECT_EQ(connections_.applied_[channel].colour, ansi);
  }
}

TEST_F(SettingsMenuTest, ANewPasswordNeedsTheOldOneAndTheSignUpRules) {
  LogCapture log;
  EXPECT_THAT(h_.type(alice_, "p"), HasSubstr("Your present password"));
  EXPECT_FALSE(connections_.echo(alice_));
  EXPECT_THAT(h_.type(alice_, "wrong-pw-1"),
              HasSubstr("That is not your password"));
  // A wrong present password ends the dialogue and turns echo back on, so p has to be chosen again
  // below.
  EXPECT_TRUE(connections_.echo(alice_));

  h_.type(alice_, "p");
  EXPECT_THAT(h_.type(alice_, "alice-pw-1"), HasSubstr("Choose a password"));
  EXPECT_FALSE(connections_.echo(alice_));
  // Five characters, one under the minimum; the question stays open for another try.
  EXPECT_THAT(h_.type(alice_, "short"),
              HasSubstr("A password has 6 to 100 characters."));
  EXPECT_THAT(h_.type(alice_, "alice-new-2"), HasSubstr("again"));
  EXPECT_THAT(h_.type(alice_, "alice-new-3"),
              HasSubstr("The two passwords differ."));
  // After a mismatch the first entry is asked for again, so the new password is typed twice once
  // more.
  h_.type(alice_, "alice-new-2");
  std::string done = h_.type(alice_, "alice-new-2");
  EXPECT_THAT(done, HasSubstr("Your password is changed."));
  EXPECT_THAT(done, EndsWith("Settings: "));
  EXPECT_TRUE(connections_.echo(alice_));
  // Each hash has its own salt, so the stored one can only be tested with password_matches, not
  // compared with another hash.
  EXPECT_TRUE(accounts::password_matches(file_->find("Alice")->password_hash,
                                         "alice-new-2"));
  EXPECT_THAT(log.text(), HasSubstr("Alice changed the password"));
  // The mistyped passwords are looked for too, since they may be close to a real one.
  for (const char* secret :
       {"alice-pw-1", "wrong-pw-1", "alice-new-2", "alice-new-3"}) {
    EXPECT_THAT(log.text(), Not(HasSubstr(secret)));
  }

  // The next logon takes the new password only.
  h_.type(alice_, "q");
  HangUp(alice_);
  int again = Connect();
  h_.type(again, "Alice");
  EXPECT_THAT(h_.type(again, "alice-pw-1"), HasSubstr("do not match"));
  // A failed logon starts over at the user-id.
  h_.type(again, "Alice");
  EXPECT_THAT(h_.type(again, "alice-new-2"), HasSubstr("Welcome, Alice!"));
}

TEST_F(SettingsMenuTest, AnEmptyLineAtThePresentPasswordGoesBack) {
  const std::string hash = file_->find("Alice")->password_hash;
  h_.type(alice_, "p");
  std::string reply = h_.type(alice_, "");
  EXPECT_THAT(reply, HasSubstr("Your password is unchanged."));
  EXPECT_THAT(reply, EndsWith("Settings: "));
  EXPECT_TRUE(connections_.echo(alice_));
  // A fresh salt would change the string even for the same password, so an equal hash proves that
  // none was made.
  EXPECT_EQ(file_->find("Alice")->password_hash, hash);
}

}  // namespace
}  // namespace quillmere::testing
