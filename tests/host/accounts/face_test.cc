// The system's face: the banner with the board's and the sysop's names,
// welcome.txt and news.txt as the caller sees them, the last-on line and
// the call count, and the last-callers list kept in the accounts file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/accounts/face_text.h"
#include "tests/host/accounts/menu_fixture.h"

namespace quillmere::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Binary mode keeps CR LF as the test spells it. The stream is a temporary, closed at the end of
// the statement, so the bytes are in the file before the caller goes on.
void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// LF, CR LF and a lone CR each become one CR, and text without a final line end gets one, but
// empty text stays empty. The "controls dropped" row gives its length, 11, because the zero byte
// inside would otherwise end the string; its literal is split so that the letters after the hex
// escapes are not read as more digits.
TEST(BoardTextTest, LineEndsAndControlBytesBecomeTheBoards) {
  struct Case {
    const char* name;
    std::string_view raw;
    std::string_view shown;
  } cases[] = {
      {"LF", "one\ntwo\n", "one\rtwo\r"},
      {"CR LF", "one\r\ntwo\r\n", "one\rtwo\r"},
      {"lone CR", "one\rtwo", "one\rtwo\r"},
      {"blank lines kept", "a\n\n\nb\n", "a\r\r\rb\r"},
      {"last line ended", "no end", "no end\r"},
      {"ANSI colour kept", "\x1b[1;33mgold\x1b[0m\n",
       "\x1b[1;33mgold\x1b[0m\r"},
      {"CP437 kept", "\xb0\xb1\xb2\xdb \x82t\xe9\n",
       "\xb0\xb1\xb2\xdb \x82t\xe9\r"},
      {"controls dropped",
       std::string_view("a\x07\tb\x00"
                        "c\x7f\x0c\x08"
                        "d\n",
                        11),
       "abcd\r"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accounts::board_text(c.raw), c.shown);
  }
}

TEST(FaceTextTest, AMissingFileIsEmptyAndALongOneIsCut) {
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir());
  EXPECT_EQ(accounts::read_face_text(dir / "no-such-face.txt"), "");
  std::filesystem::path big = dir / "big-face.txt";
  WriteFile(big, std::string(accounts::kFaceTextLongest + 500, 'x'));
  std::string text = accounts::read_face_text(big);
  // The file is 500 bytes over the limit. It is cut to the limit first and then gets the closing
  // CR that any unfinished last line gets, hence one byte more.
  EXPECT_EQ(text.size(), accounts::kFaceTextLongest + 1);  // and a line end
  EXPECT_THAT(text, EndsWith("x\r"));
  std::filesystem::remove(big);
}

class FaceTest : public MenuFixture {
 protected:
  // The names and the home folder are set before OpenAccounts(), so the dialogue starts with them.
  // A test that changes an option later has to call OpenAccounts() again, as the banner test does.
  FaceTest() {
    options_.system_name = "Harbour Lights";
    options_.sysop_name = "Jane Doe";
    options_.home = h_.home();
    OpenAccounts();
  }
};

TEST_F(FaceTest, TheBannerNamesTheBoardAndTheWelcomeFileTakesTheSignUpLine) {
  std::string greeting;
  Connect(&greeting);
  EXPECT_THAT(greeting, HasSubstr("Welcome to Harbour Lights.\r"));
  EXPECT_THAT(greeting, HasSubstr("Your sysop is Jane Doe.\r"));
  EXPECT_THAT(greeting,
              HasSubstr("Type NEW as your User-ID to make an account."));
  EXPECT_THAT(greeting, EndsWith("User-ID (or NEW): "));

  // Written while the board is running, and the very next connection shows it, so no reopening is
  // needed for a new welcome text. The mixed line ends and the bell byte go through the same
  // conversion as in board_text.
  WriteFile(h_.home() / "welcome.txt",
            "\x1b[1;36mHarbour \xb1 Lights\x1b[0m\r\nNew? Type NEW.\n\x07");
  Connect(&greeting);
  EXPECT_THAT(greeting, HasSubstr("Your sysop is Jane Doe.\r\x1b[1;36mHarbour "
                                  "\xb1 Lights\x1b[0m\rNew? Type NEW.\r\r"));
  EXPECT_THAT(greeting, Not(HasSubstr("\x07")));
  EXPECT_THAT(greeting, Not(HasSubstr("Type NEW as your User-ID")));
  EXPECT_THAT(greeting, EndsWith("User-ID (or NEW): "));

  // Without a sysop name the banner has no sysop line.
  options_.sysop_name.clear();
  // The cleared name takes effect through this call.
  OpenAccounts();
  Connect(&greeting);
  EXPECT_THAT(greeting, Not(HasSubstr("Your sysop is")));
  EXPECT_THAT(LogOn("Alice", "alice-pw-1"),
              HasSubstr("Harbour Lights top menu"));
}

TEST_F(FaceTest, NewsIsShownAfterTheLogonWhenThereIsAny) {
  std::string without = LogOn("Alice", "alice-pw-1");
  EXPECT_THAT(without, HasSubstr("This is your call number 1.\r\r"
                                 "Harbour Lights top menu"));
  WriteFile(h_.home() / "news.txt", "Board moved to a new disk.\r\n");
  // A different account, as Alice is still logged on and a second logon of hers would be refused.
  // It is also the Sysop's first call, so the text before the news is the same as above.
  std::string with = LogOn("Sysop", "sysop-pw-1");
  EXPECT_THAT(with, HasSubstr("This is your call number 1.\r\r"
                              "Board moved to a new disk.\r\r"
                              "Harbour Lights top menu"));
}

TEST_F(FaceTest, TheLastLogonAndTheCallCountCarryOverFromCallToCall) {
  int channel = -1;
  std::string first = LogOn("Alice", "alice-pw-1", &channel);
  EXPECT_THAT(first, HasSubstr("Welcome, Alice!\rThis is your call number 1."));
  EXPECT_THAT(first, Not(HasSubstr("You were last on")));
  HangUp(channel);
  // From 10:00 on 14 March this leads to 12:07 the next day. The second logon must show the old
  // time, 10:00, while the file then holds the new one, with hour 12.
  h_.advance(std::chrono::hours(26) + std::chrono::minutes(7));
  OpenAccounts();  // kept in the file across a restart
  // Marks the channel number, not a caller: the channel is opened, set to ssh and hung up, so that
  // the logon below gets the same number 0 and with it the front.
  connections_.set_front(h_.open_channel(), "ssh");
  h_.hang_up(0);
  std::string second = LogOn("alice", "alice-pw-1", &channel);
  EXPECT_THAT(second, HasSubstr("Welcome, Alice!\r"
                                "You were last on 2026-03-14 at 10:00.\r"
                                "This is your call number 2.\r"));
  std::optional<core::Account> stored = file_->find("Alice");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->calls, 2u);
  EXPECT_EQ(stored->last_front, "ssh");
  EXPECT_EQ(core::to_local(std::chrono::system_clock::time_point(
                               std::chrono::seconds(stored->last_logon_time)))
                .hour,
            12);
}

TEST_F(FaceTest, LastCallersShowsTheLatestTenFirstAndOutlivesARestart) {
  // Twelve calls, one minute apart, from 10:01 to 10:12, with the Sysop on every third starting
  // with the first. Each hangs up before the next, because an account can be logged on only once.
  for (int n = 0; n < 12; ++n) {
    int channel = -1;
    h_.advance(std::chrono::minutes(1));
    LogOn(n % 3 == 0 ? "Sysop" : "Alice",
          n % 3 == 0 ? "sysop-pw-1" : "alice-pw-1", &channel);
    HangUp(channel);
  }
  OpenAccounts();
  // The thirteenth logon comes without moving the clock, so it shares 10:12 with the last telnet
  // call and only the front tells the two rows apart.
  int channel = Connect();
  connections_.set_front(channel, "ssh");
  h_.type(channel, "Alice");
  h_.type(channel, "alice-pw-1");
  std::string list = h_.type(channel, "l");
  EXPECT_THAT(list, EndsWith("Select: "));
  // The latest first: this logon (by ssh, 10:12), then the earlier ones
  // back to 10:04; the three oldest (10:01 to 10:03) are gone.
  std::size_t at =
      list.find("Alice                          2026-03-14 10:12  ssh\r");
  ASSERT_NE(at, std::string::npos) << list;
  // Nine telnet rows, 10:12 back to 10:04, make ten with the ssh row. Call n was made at minute n
  // + 1, hence the minute - 1 when working out whose it was.
  for (int minute = 12; minute >= 4; --minute) {
    std::string id = (minute - 1) % 3 == 0 ? "Sysop" : "Alice";
    std::string row =
        fmt::format("{:<29}  2026-03-14 10:{:02}  telnet\r", id, minute);
    std::size_t next = list.find(row);
    ASSERT_NE(next, std::string::npos) << row << list;
    // Each row must start further on in the text than the one before, which checks the order as
    // well as the presence.
    EXPECT_GT(next, at) << row;
    at = next;
  }
  EXPECT_THAT(list, Not(HasSubstr("10:03")));
  EXPECT_EQ(file_->last_callers().size(), core::kLastCallersKept);
}

}  // namespace
}  // namespace quillmere::testing
