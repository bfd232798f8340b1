// The menus of the shipped QUIMET.MCV against the handlers behind them:
// for every menu and every kind of user who meets it, the full menu and
// the short prompt name exactly the commands the handler of that prompt
// accepts, and the menu's help text explains each of them. A command
// counts as accepted when typing it alone at the prompt does not give the
// unknown-command reply (message 132 or 133); "x" and "?" belong to the
// dispatcher at every prompt and are left out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/catalogue/message_file.h"
#include "module/host/records.h"
#include "module/host/users.h"
#include "module/messages/catalogue.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {
namespace {

namespace fs = std::filesystem;
using quillmere::catalogue::CompiledMessageFile;

// Every command a menu could offer: the letters (X is the dispatcher's exit)
// and a digit, which stands for "#", a message number.
const std::string kCandidates = "ABCDEFGHIJKLMNOPQRSTUVWYZ1";

enum class Role { kUser, kDirector, kSysop };
enum class Reading { kNone, kOrdinary, kQuickscan, kSearch };

struct MenuCase {
  const char* name;
  int16_t state;  // the short prompt the user answers
  Role role;
  Reading reading;
  bool own_message;  // the message on screen is the user's
  int full_menu, short_prompt, help;
};

const MenuCase kCases[] = {
    {"main menu", 18, Role::kUser, Reading::kNone, false, 17, 18, 16},
    {"main menu, sysop", 18, Role::kSysop, Reading::kNone, false, 14, 15, 16},
    {"sub-board menu", 27, Role::kUser, Reading::kNone, false, 26, 27, 25},
    {"sub-board menu, Director", 27, Role::kDirector, Reading::kNone, false, 23,
     24, 25},
    {"sub-board menu, sysop", 27, Role::kSysop, Reading::kNone, false, 23, 24,
     25},
    {"Director options", 30, Role::kDirector, Reading::kNone, false, 29, 30,
     28},
    {"read options", 38, Role::kUser, Reading::kNone, false, 37, 38, 36},
    {"reading", 70, Role::kUser, Reading::kOrdinary, false, 69, 70, 68},
    {"reading, own message", 70, Role::kUser, Reading::kOrdinary, true, 60, 61,
     59},
    {"reading, Director", 70, Role::kDirector, Reading::kOrdinary, false, 60,
     61, 59},
    {"quickscan reading", 70, Role::kUser, Reading::kQuickscan, false, 57, 58,
     56},
    {"quickscan reading, sysop", 70, Role::kSysop, Reading::kQuickscan, false,
     54, 55, 53},
    {"search reading", 70, Role::kUser, Reading::kSearch, false, 66, 67, 65},
    {"search reading, own message", 70, Role::kUser, Reading::kSearch, true, 63,
     64, 62},
    {"quickscan menu", 73, Role::kUser, Reading::kNone, false, 72, 73, 71},
    {"sysop options", 84, Role::kSysop, Reading::kNone, false, 83, 84, 82},
};

const char* user_of(Role role) {
  switch (role) {
    case Role::kUser:
      return "Ursula";
    case Role::kDirector:
      return "Dora";
    case Role::kSysop:
      return "Simon";
  }
  return "";
}

// Message 1 of sub-board 3, written by `from`, stored as posting does.
void store_first_message(const char* from) {
  std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
  auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
  m->created_date = 1;
  m->board = 3;
  m->number = 1;
  std::strcpy(m->to, "All users");
  std::strcpy(m->from, from);
  std::strcpy(m->real_author, from);
  std::strcpy(m->subject, "Subject");
  std::strcpy(m->text(), "Hello");
  host::select_record_file(messages_file);
  ASSERT_EQ(host::insert_record_sized(m, kMessageHeaderSize + 1 + 5), 1);
}

// Sub-boards 3 (Games, Director Dora, one message) and 5 (Music); the user
// at sub-board 3 answering the case's prompt, with message 1 on screen
// while reading.
void set_up_prompt(const MenuCase& c) {
  create_board(3, "Games");
  std::strcpy(table().director[3], "Dora");
  create_board(5, "Music");
  table().high_message[3] = 1;
  table().message_count[3] = 1;
  store_first_message(c.own_message ? user_of(c.role) : "Writer");
  ChannelArea& a = area();
  a.current_board = 3;
  a.menu = c.state;
  if (c.reading != Reading::kNone) {
    ASSERT_EQ(take_message(find_message(1)), 1);
    a.mode = c.reading == Reading::kQuickscan ? 1 : 3;
    if (c.reading == Reading::kSearch) {
      a.mode = 0;
      a.cursor = 1;
      a.area_flags |= kSearching;
    }
  }
  host::current_user().sub_state = c.state;
}

// Whether `command` typed alone at the case's prompt is a command there.
bool accepted(const MenuCase& c, char command) {
  Harness h(fixture_options());
  AccountOptions account;
  account.sysop = c.role == Role::kSysop;
  const int channel = h.log_on(user_of(c.role), account);
  (void)h.enter(channel);
  in_call(channel, [&] { set_up_prompt(c); });
  (void)h.take_output(channel);
  const std::string out = h.type(channel, std::string(1, command));
  return out.find("M132|") == std::string::npos &&
         out.find("M133|") == std::string::npos;
}

std::set<char> accepted_commands(const MenuCase& c) {
  std::set<char> commands;
  for (char command : kCandidates) {
    if (accepted(c, command)) commands.insert(command);
  }
  return commands;
}

// The commands a text names: each key shown in the key colour ("\e[1;36mS
// \e[0;37m"), or each word between the parentheses of a short prompt.
std::set<char> named_commands(const std::string& text) {
  std::set<char> named;
  const std::regex key("\x1b\\[1;36m(.)\x1b\\[0;37m");
  for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end;
       ++it) {
    named.insert((*it)[1].str()[0]);
  }
  const std::regex list("\x1b\\[0;36m\\(([^)]*)\\)");
  std::smatch found;
  if (std::regex_search(text, found, list)) {
    for (char c : found[1].str()) {
      if (c != ' ') named.insert(c);
    }
  }
  named.erase('X');
  named.erase('?');
  if (named.erase('#') != 0) named.insert('1');
  return named;
}

std::string listed(const std::set<char>& commands) {
  return std::string(commands.begin(), commands.end());
}

class MenuCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto result = quillmere::catalogue::load_message_path(
        fs::path(QUILLMERE_SOURCE_DIR) / "data" / "QUIMET.MCV",
        message_catalogue());
    load_errors_ = result.error_text();
    file_ = std::move(result.file);
  }
  static void TearDownTestSuite() { file_.reset(); }
  void SetUp() override { ASSERT_NE(file_, nullptr) << load_errors_; }

  static std::set<char> named_in(int message) {
    return named_commands(file_->message_text(message));
  }

  inline static std::unique_ptr<CompiledMessageFile> file_;
  inline static std::string load_errors_;
};

TEST_F(MenuCommandsTest, MenusNameExactlyTheCommandsTheirHandlerAccepts) {
  for (const MenuCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::set<char> commands = accepted_commands(c);
    EXPECT_FALSE(commands.empty());
    EXPECT_EQ(listed(named_in(c.full_menu)), listed(commands))
        << "full menu " << c.full_menu;
    EXPECT_EQ(listed(named_in(c.short_prompt)), listed(commands))
        << "short prompt " << c.short_prompt;
    const std::set<char> explained = named_in(c.help);
    for (char command : commands) {
      EXPECT_TRUE(explained.count(command))
          << "help " << c.help << " does not explain " << command;
    }
  }
}

}  // namespace
}  // namespace quimet::testing
