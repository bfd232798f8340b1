// Start-up, registration and shutdown of the module on the harness.
#include "module/entry/start_up.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/frame.h"
#include "module/host/records.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/user_record.h"
#include "tests/support/module_fixture.h"

namespace quimet::testing {
namespace {

using ::testing::IsEmpty;

TEST(StartUp, EmptyFolderGetsOneAllZeroTableAndNoSubBoard) {
  TempHome home;
  {
    HarnessOptions options = fixture_options();
    options.home = home.path();
    Harness h(options);
    // The loop starts at -1 and includes kBoardSlots itself, so board_exists() must also answer 0
    // at both of these limits.
    for (int f = -1; f <= kBoardSlots; ++f) {
      EXPECT_EQ(board_exists(f), 0) << "sub-board " << f;
    }
  }
  // The files are read after the inner block has destroyed the harness; home is declared outside
  // that block so that the folder is still there.
  const std::vector<std::string> table_records =
      stored_records(home.path() / kTableFileName);
  ASSERT_EQ(table_records.size(), 1u);
  EXPECT_EQ(table_records[0], std::string(kBoardTableSize, '\0'));
  // No sub-board exists, so no placeholder description is made.
  EXPECT_THAT(stored_records(home.path() / kMessagesFileName), IsEmpty());
  EXPECT_THAT(stored_records(home.path() / kUsersFileName), IsEmpty());
}

TEST(StartUp, ShowsTheBannerOnTheConsole) {
  Harness h(fixture_options());
  const std::vector<std::string>& console = h.console();
  auto banner = std::find(console.begin(), console.end(), "Quillmere v4.10");
  ASSERT_NE(banner, console.end());
  // The notice must be the very next console line. This check comes before the dereference because
  // the banner could be the last line.
  ASSERT_NE(banner + 1, console.end());
  EXPECT_EQ(*(banner + 1), kMakersNotice);
}

TEST(StartUp, RegistersTheTitleAndTheRoutinesItOffers) {
  Harness h(fixture_options());
  const host::ModuleRecord& record = registered_record();
  std::string title_from_file;
  in_call(-1, [&] {
    // The addresses are compared: the host has to hold the module's own record, not a copy of it.
    EXPECT_EQ(host::module_table(module_number), &record);
    title_from_file = host::module_title(kDefinitionFileName);
  });
  // A title longer than 24 characters is registered cut to its first 24; substr() leaves a shorter
  // one whole, so the comparison holds for both.
  EXPECT_EQ(std::string(record.title), title_from_file.substr(0, 24));
  EXPECT_LE(std::strlen(record.title), 24u);
  EXPECT_EQ(record.hangup_routine, &hangup_routine);
  EXPECT_EQ(record.delete_account_routine, &delete_account_routine);
  EXPECT_EQ(record.shutdown_routine, &shutdown_routine);
  EXPECT_EQ(record.slot_4, nullptr);
  EXPECT_EQ(record.slot_5, nullptr);
}

struct OptionCase {
  const char* name;
  const char* cap;
  const char* header;
  const char* text;
  int16_t expected_cap, expected_header, expected_text;
};

TEST(StartUp, ReadsItsOptionsAndTheLongestText) {
  const OptionCase cases[] = {
      {"lowest", "1", "0", "0", 1, 0, 0},
      {"highest", "32767", "15", "15", 32767, 15, 15},
      {"ordinary", "5000", "3", "7", 5000, 3, 7},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureMessages messages;
    // Options 9, 10 and 11 are supplied as text and come back as numbers in max_total_messages,
    // header_colour and text_colour. The cases cover both ends of what is tried, such as "32767",
    // the largest value an int16_t can hold.
    messages.options = {{9, c.cap}, {10, c.header}, {11, c.text}};
    Harness h(fixture_options(messages));
    EXPECT_EQ(max_total_messages, c.expected_cap);
    EXPECT_EQ(header_colour, c.expected_header);
    EXPECT_EQ(text_colour, c.expected_text);
    for (int i = 0; i < kKeywordTextCount; ++i) {
      ASSERT_NE(keyword_texts[i], nullptr);
      // Keyword texts are numbered from 134, so index 0 must hold "KW134" and index 2 "KW136".
      EXPECT_EQ(std::string(keyword_texts[i]), "KW" + std::to_string(134 + i));
    }
    in_call(-1, [&] { EXPECT_EQ(max_text, host::message_size() - 251); });
    // The channel area grows with the longest text. With a message size of 1251, for example,
    // max_text would be 1000 and the area 1566 bytes.
    EXPECT_EQ(channel_area_size(), max_text + 566);
  }
}

TEST(StartUp, EveryRunStartsWithFreshModuleState) {
  Harness h(fixture_options());
  // With its terminator each text takes 100 bytes, so the 19 calls below use 1900 bytes of the
  // scratch buffer.
  const std::string text(99, 'r');
  in_call(-1, [&] {
    // Bring the scratch buffer close to its wrap mark.
    for (int i = 0; i < 19; ++i) (void)format_temp("%s", text.c_str());
  });
  h.restart();
  in_call(-1, [&] {
    // A fresh scratch buffer holds only the banner: two texts of 100 bytes
    // lie side by side. A buffer left over from the first run would wrap
    // between them.
    const char* first = format_temp("%s", text.c_str());
    const char* second = format_temp("%s", text.c_str());
    EXPECT_EQ(second, first + 100);
  });
}

// Changes the stored table record behind the module's back: only a save
// by the module can bring the file back to the in-memory table.
void overwrite_stored_table(const char* topic_of_4) {
  BoardTable other{};
  std::strcpy(other.topic[4], topic_of_4);
  host::select_record_file(table_file);
  // The record must be fetched for update first, as that makes it the one update_record()
  // replaces. The null buffer means its old contents are not wanted here.
  ASSERT_EQ(host::get_record_for_update(nullptr, nullptr, 0, host::kGetFirst),
            1);
  ASSERT_EQ(host::update_record(&other), 1);
  host::select_record_file(messages_file);
}

TEST(Shutdown, WritesTheTableEvenWhenNothingChanged) {
  Harness h(fixture_options());
  in_call(-1, [] { overwrite_stored_table("Behind"); });
  // The restart runs the shutdown and then loads the table from the file again. Had the shutdown
  // skipped an unchanged table, the topic "Behind" would come back in slot 4 and both checks below
  // would fail.
  h.restart();
  EXPECT_EQ(board_exists(4), 0);
  EXPECT_STREQ(table().topic[4], "");
}

TEST(Shutdown, WritesChangesMadeInMemory) {
  TempHome home;
  {
    HarnessOptions options = fixture_options();
    options.home = home.path();
    Harness h(options);
    create_board(3, "Games");
    // After the restart the values can only come from the file, so the checks that follow cover
    // both the save and the load.
    h.restart();
    EXPECT_EQ(board_exists(3), 1);
    EXPECT_STREQ(table().topic[3], "Games");
    EXPECT_STREQ(table().director[3], "Sysop");
  }
  const std::vector<std::string> records =
      stored_records(home.path() / kTableFileName);
  ASSERT_EQ(records.size(), 1u);
  // Topics lie 21 bytes apart from offset 1, which puts topic 3 at 1 + 21 * 3 = 64. The explicit
  // length 6 keeps the terminating zero in the expected string, so the end of the stored topic is
  // compared too.
  EXPECT_EQ(records[0].substr(1 + 21 * 3, 6), std::string("Games\0", 6));
}

}  // namespace
}  // namespace quimet::testing
