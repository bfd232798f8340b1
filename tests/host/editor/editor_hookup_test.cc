// The line editor on the host: start_editor takes the channel's lines
// until the user saves or abandons, the buffers then receive the text and
// the subject, and the completion routine runs exactly once inside a host
// call for the channel; a hang-up ends the edit without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/net/telnet_session.h"
#include "module/host/editor.h"
#include "module/host/users.h"
#include "tests/support/harness.h"

namespace {

using quillmere::core::Host;
using quillmere::testing::Harness;
using quillmere::testing::HarnessOptions;
using ::testing::HasSubstr;

// What the completion routine saw.
struct Completion {
  int calls = 0;
  uint16_t status = 0;
  int channel = -2;
  bool inside_call = false;
  bool capture_still_installed = true;
  std::string text;
  std::string subject;
};
Completion seen;

// The module's buffers: a text of at most kLongest characters, a subject
// of 40, each followed by a guard that the editor must never touch.
constexpr int kLongest = 30;
constexpr char kGuard = '#';
char text_buffer[kLongest + 1 + 8];
char subject_buffer[41 + 8];

int16_t record_completion(uint16_t status) {
  Host& host = Host::active();
  ++seen.calls;
  seen.status = status;
  seen.channel = host.current_channel_number();
  seen.inside_call = host.in_call();
  seen.capture_still_installed = host.channel(seen.channel)->capture != nullptr;
  host::editor_done(seen.channel);
  seen.text = text_buffer;
  seen.subject = subject_buffer;
  return 1;
}

class EditorHookupTest : public ::testing::Test {
 protected:
  EditorHookupTest() : h_(no_module()), channel_(h_.log_on("Writer")) {
    seen = Completion{};
    std::memset(text_buffer, kGuard, sizeof text_buffer);
    std::memset(subject_buffer, kGuard, sizeof subject_buffer);
    text_buffer[0] = '\0';
    subject_buffer[0] = '\0';
  }

  static HarnessOptions no_module() {
    HarnessOptions options;
    options.load_module = false;
    return options;
  }

  // Starts the editor for the channel, as a module does inside its call.
  std::string start(bool offer_subject) {
    Host::active().call(channel_, 0, [offer_subject] {
      host::start_editor(kLongest, text_buffer, 41,
                         offer_subject ? subject_buffer : nullptr,
                         record_completion, 0x0C);
    });
    return h_.take_output(channel_);
  }

  bool capturing() const {
    return Host::active().channel(channel_)->capture != nullptr;
  }

  void expect_guards_intact() const {
    EXPECT_EQ(text_buffer[kLongest + 1], kGuard);
    EXPECT_EQ(subject_buffer[41], kGuard);
  }

  Harness h_;
  int channel_;
};

TEST_F(EditorHookupTest, SavingWritesBackAndCompletesOnceInsideACall) {
  std::strcpy(subject_buffer, "Old");
  EXPECT_THAT(start(true), HasSubstr("Subject: "));
  EXPECT_TRUE(capturing());
  EXPECT_THAT(h_.type(channel_, "New subject"), HasSubstr("1: "));
  (void)h_.type(channel_, "first line");
  (void)h_.type(channel_, "second");
  EXPECT_EQ(seen.calls, 0) << "nothing ends before /S";
  (void)h_.type(channel_, "/s");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status, 0);
  EXPECT_EQ(seen.channel, channel_);
  EXPECT_TRUE(seen.inside_call);
  EXPECT_FALSE(seen.capture_still_installed);
  EXPECT_EQ(seen.text, "first line\rsecond\r");
  EXPECT_EQ(seen.subject, "New subject");
  EXPECT_FALSE(capturing());
  // Later lines go to the host's menu, not to the editor.
  (void)h_.type(channel_, "/S");
  EXPECT_EQ(seen.calls, 1);
  expect_guards_intact();
}

TEST_F(EditorHookupTest, AShorterSubjectLeavesNothingOfTheOldOne) {
  std::strcpy(subject_buffer, "A much longer old subject");
  (void)start(true);
  (void)h_.type(channel_, "Short");
  (void)h_.type(channel_, "/S");
  EXPECT_EQ(std::string(subject_buffer, 41),
            std::string("Short") + std::string(36, '\0'));
  expect_guards_intact();
}

TEST_F(EditorHookupTest, AbandoningReportsItAndKeepsTheTextTyped) {
  (void)start(false);
  (void)h_.type(channel_, "a draft");
  (void)h_.type(channel_, "/A");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status, host::kEditorAbandoned);
  EXPECT_EQ(seen.text, "a draft\r");
  EXPECT_EQ(seen.subject, "") << "no subject offered, none written";
  EXPECT_FALSE(capturing());
}

TEST_F(EditorHookupTest, TheTextStaysWithinTheLongestText) {
  (void)start(false);
  (void)h_.type(channel_, std::string(20, 'a'));
  EXPECT_THAT(h_.type(channel_, std::string(20, 'b')),
              HasSubstr("does not fit"));
  (void)h_.type(channel_, "/S");
  EXPECT_EQ(seen.text, std::string(20, 'a') + "\r");
  expect_guards_intact();
}

TEST_F(EditorHookupTest, APastedLineIsKeptWholeAndWrappedToTheWindow) {
  static char long_text[1001];
  long_text[0] = '\0';
  Host::active().channel(channel_)->columns = 21;
  Host::active().call(channel_, 0, [] {
    host::start_editor(1000, long_text, 41, nullptr, record_completion, 0);
  });
  (void)h_.take_output(channel_);
  // 150 characters: past the channel's usual limit of 127.
  std::string pasted;
  for (int n = 0; n < 20; ++n)
    pasted += "word" + std::to_string(n % 10) + "and ";
  pasted.resize(150);
  (void)h_.type(channel_, pasted);
  (void)h_.type(channel_, "/S");
  ASSERT_EQ(seen.calls, 1);
  std::string joined;
  for (const char c : std::string(long_text)) joined += c == '\r' ? ' ' : c;
  EXPECT_EQ(joined, pasted + " ") << "no word lost";
  int longest_line = 0;
  int line = 0;
  for (const char c : std::string(long_text)) {
    line = c == '\r' ? 0 : line + 1;
    longest_line = std::max(longest_line, line);
  }
  // Lines of two words take 17 characters; a third would pass 20.
  EXPECT_EQ(longest_line, 17) << "wrapped to the columns less one";
  EXPECT_EQ(Host::active().channel(channel_)->input_limit, 127)
      << "the channel's limit is back after the edit";
}

// A caller whose telnet client is in character mode: the real telnet
// session echoes the keys and hands each line to the channel, and after
// each line takes the channel's line limit and wrap width, as the board's
// server does. screen_rows() is what a plain terminal then shows.
class TelnetCaller final : private quillmere::net::TelnetSession::Delegate {
 public:
  TelnetCaller(Harness& h, int channel)
      : h_(h), channel_(channel), session_(*this, 127) {
    session_.start_negotiation();
    // DO ECHO, DO SUPPRESS-GO-AHEAD, WILL SUPPRESS-GO-AHEAD.
    const std::string answers = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03";
    session_.receive({answers.data(), answers.size()});
    screen_.clear();
  }

  // Prepared output the channel was sent outside a typed line.
  void show(std::string_view prepared) {
    for (const char c : prepared)
      screen_ += c == '\r' ? "\r\n" : std::string(1, c);
    take_limits();
  }
  void type(std::string_view keys) {
    session_.receive({keys.data(), keys.size()});
  }

  // The rows of the screen, without the blanks at their ends.
  std::vector<std::string> screen_rows() const {
    std::vector<std::string> rows(1);
    std::size_t column = 0;
    for (const char c : screen_) {
      if (c == '\b') {
        if (column > 0) --column;
      } else if (c == '\r') {
        column = 0;
      } else if (c == '\n') {
        rows.emplace_back();
      } else {
        std::string& row = rows.back();
        if (row.size() <= column) row.resize(column + 1, ' ');
        row[column++] = c;
      }
    }
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
  }

 private:
  void session_output(std::string_view bytes) override {
    screen_.append(bytes);
  }
  void session_line(std::string line) override {
    show(h_.type(channel_, line));
  }
  void session_failed(std::string_view what) override {
    ADD_FAILURE() << "telnet session failed: " << what;
  }
  void take_limits() {
    const quillmere::core::Channel* ch = h_.host().channel(channel_);
    session_.set_line_limit(static_cast<std::size_t>(ch->input_limit));
    session_.set_wrap_width(static_cast<std::size_t>(ch->wrap_width));
  }

  Harness& h_;
  int channel_;
  quillmere::net::TelnetSession session_;
  std::string screen_;
};

// The rows that show a line of the text: its prompt, then the line.
std::vector<std::string> text_rows(const std::vector<std::string>& rows) {
  std::vector<std::string> shown;
  for (const std::string& row : rows) {
    const std::string prompt = std::to_string(shown.size() + 1) + ": ";
    if (row.starts_with(prompt)) shown.push_back(row.substr(prompt.size()));
  }
  return shown;
}

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\r');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

TEST_F(EditorHookupTest, TypedLinesWrapAsTheCallerSeesThem) {
  static char long_text[1001];
  long_text[0] = '\0';
  Host::active().channel(channel_)->columns = 30;
  TelnetCaller caller(h_, channel_);
  Host::active().call(channel_, 0, [] {
    host::start_editor(1000, long_text, 41, subject_buffer, record_completion,
                       0);
  });
  caller.show(h_.take_output(channel_));
  // The subject never wraps: it is one line, however long.
  const std::string subject = "A subject longer than a text line";
  caller.type(subject + "\r");
  std::string paragraph;
  for (int n = 0; n < 12; ++n)
    paragraph += "word" + std::to_string(n) + " and ";
  paragraph += "the end";
  caller.type(paragraph + "\r/S\r");
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.subject, subject);
  const std::vector<std::string> lines = text_lines(long_text);
  EXPECT_GT(lines.size(), 3u) << "the paragraph wrapped";
  // The board has exactly the lines the caller saw after the prompts.
  const std::vector<std::string> rows = caller.screen_rows();
  std::vector<std::string> shown = lines;
  shown.push_back("/S");
  EXPECT_EQ(text_rows(rows), shown);
  std::string joined;
  for (const std::string& line : lines) joined += line + " ";
  EXPECT_EQ(joined, paragraph + " ") << "no word lost";
  // A row of the text ends at the margin: 30 columns less one.
  for (const std::string& row : rows) {
    if (row.find(": word") != std::string::npos) {
      EXPECT_LE(row.size(), 29u) << row;
      EXPECT_GT(row.size(), 22u) << "as full as words allow: " << row;
    }
  }
  EXPECT_EQ(Host::active().channel(channel_)->wrap_width, 0)
      << "no wrapping after the edit";
}

// A wrapped line the text has no room for is refused as a typed one is;
// the word that moved stays typed on the line that follows.
TEST_F(EditorHookupTest, AWrapPastTheLongestTextIsRefusedLikeAnyLine) {
  Host::active().channel(channel_)->columns = 24;  // lines of 20 after "1: "
  TelnetCaller caller(h_, channel_);
  caller.show(start(false));
  caller.type("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii\r/S\r");
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.text, "aaaa bbbb cccc dddd\riiii\r");
  const std::vector<std::string> rows = caller.screen_rows();
  EXPECT_THAT(rows, ::testing::Contains(HasSubstr("does not fit")));
  EXPECT_THAT(rows, ::testing::Contains(std::string("2: iiii")));
  expect_guards_intact();
}

// The window grows in the middle of the text: the lines typed after the
// next line end wrap at the new width.
TEST_F(EditorHookupTest, TheWrapFollowsTheWindowAsItChanges) {
  static char long_text[1001];
  long_text[0] = '\0';
  Host::active().channel(channel_)->columns = 30;
  TelnetCaller caller(h_, channel_);
  Host::active().call(channel_, 0, [] {
    host::start_editor(1000, long_text, 41, nullptr, record_completion, 0);
  });
  caller.show(h_.take_output(channel_));
  std::string paragraph;
  for (int n = 0; n < 10; ++n)
    paragraph += "word" + std::to_string(n) + " and ";
  caller.type(paragraph + "\r");
  Host::active().channel(channel_)->columns = 50;
  caller.type("one\r" + paragraph + "\r/S\r");
  ASSERT_EQ(seen.calls, 1);
  std::size_t longest_before = 0;
  std::size_t longest_after = 0;
  bool after = false;
  for (const std::string& line : text_lines(long_text)) {
    if (line == "one") after = true;
    std::size_t& longest = after ? longest_after : longest_before;
    longest = std::max(longest, line.size());
  }
  EXPECT_LE(longest_before, 26u) << "30 columns, less 1, less \"1: \"";
  EXPECT_GT(longest_after, 30u);
  EXPECT_LE(longest_after, 49u - 3u);
}

TEST_F(EditorHookupTest, HangingUpEndsTheEditWithoutCompletion) {
  std::strcpy(text_buffer, "before");
  (void)start(true);
  (void)h_.type(channel_, "subject");
  (void)h_.type(channel_, "typed but never saved");
  h_.hang_up(channel_);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_STREQ(text_buffer, "before") << "nothing is written back";
  // The slot is free and a new user there is not in anybody's editor.
  const int again = h_.log_on("Other");
  EXPECT_EQ(again, channel_);
  EXPECT_FALSE(capturing());
  (void)h_.type(again, "/S");
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(EditorHookupTest, EditorDoneReleasesTheChannel) {
  (void)start(false);
  Host::active().call(channel_, 0, [this] { host::editor_done(channel_); });
  EXPECT_FALSE(capturing());
  (void)h_.type(channel_, "/S");
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(EditorHookupTest, EachChannelHasItsOwnEdit) {
  static char other_text[kLongest + 1];
  other_text[0] = '\0';
  const int other = h_.log_on("Second");
  (void)start(false);
  Host::active().call(other, 0, [] {
    host::start_editor(kLongest, other_text, 41, nullptr, record_completion, 0);
  });
  (void)h_.type(other, "theirs");
  (void)h_.type(channel_, "mine");
  (void)h_.type(channel_, "/S");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.channel, channel_);
  EXPECT_EQ(seen.text, "mine\r");
  (void)h_.type(other, "/S");
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.channel, other);
  EXPECT_STREQ(other_text, "theirs\r");
}

// ---- The full-screen editor ------------------------------------------------

class ScreenEditorHookupTest : public EditorHookupTest {
 protected:
  // The account chose the full-screen editor; the terminal is `type` of
  // the size given.
  void choose_screen(int columns = 40, int rows = 10,
                     std::string type = "xterm") {
    quillmere::core::Channel* ch = Host::active().channel(channel_);
    ch->full_screen_editor = true;
    ch->columns = columns;
    ch->rows = rows;
    ch->terminal_type = std::move(type);
  }
};

TEST_F(ScreenEditorHookupTest, HandsOverWhatTheLineEditorWould) {
  std::strcpy(subject_buffer, "Old");
  choose_screen();
  EXPECT_THAT(start(true), HasSubstr("Subject: "));
  EXPECT_TRUE(h_.key_mode(channel_)) << "the connection hands on keys";
  EXPECT_THAT(h_.type_keys(channel_, "New subject\r"), HasSubstr("\x1b[2J"));
  (void)h_.type_keys(channel_, "first line\rsec");
  (void)h_.type_keys(channel_, "ond");
  EXPECT_EQ(seen.calls, 0) << "nothing ends before the save";
  (void)h_.type_keys(channel_, "\x1a typed after the save");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status, 0);
  EXPECT_TRUE(seen.inside_call);
  EXPECT_FALSE(seen.capture_still_installed);
  EXPECT_FALSE(h_.key_mode(channel_)) << "lines again after the edit";
  const std::string screen_text = seen.text;
  const std::string screen_subject = seen.subject;
  EXPECT_EQ(screen_text, "first line\rsecond\r");
  expect_guards_intact();

  // The line editor, the same lines: the same buffers.
  Host::active().channel(channel_)->full_screen_editor = false;
  text_buffer[0] = '\0';
  std::strcpy(subject_buffer, "Old");
  (void)start(true);
  EXPECT_FALSE(h_.key_mode(channel_));
  (void)h_.type(channel_, "New subject");
  (void)h_.type(channel_, "first line");
  (void)h_.type(channel_, "second");
  (void)h_.type(channel_, "/S");
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.text, screen_text);
  EXPECT_EQ(seen.subject, screen_subject);
}

// CP437 letters (a UTF-8 terminal's keys come translated by the
// connection) are typed text like any other.
TEST_F(ScreenEditorHookupTest, Cp437LettersAreText) {
  choose_screen();
  (void)start(false);
  (void)h_.type_keys(channel_, "Caf\x82 na\x8bve\r\x1a");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.text, "Caf\x82 na\x8bve\r");
}

TEST_F(ScreenEditorHookupTest, AbandoningAndTheLimitAsForTheLineEditor) {
  choose_screen();
  (void)start(false);
  // 40 characters typed into a text of at most 30.
  (void)h_.type_keys(channel_, std::string(40, 'a'));
  (void)h_.type_keys(channel_, "\x03");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status, host::kEditorAbandoned);
  EXPECT_LE(seen.text.size(), static_cast<std::size_t>(kLongest));
  EXPECT_EQ(seen.text.back(), '\r');
  expect_guards_intact();
}

TEST_F(ScreenEditorHookupTest, TheLineEditorWhereTheScreenWillNotDo) {
  const struct {
    const char* name;
    bool chosen;
    int columns;
    int rows;
    std::string type;
  } cases[] = {
      {"not the account's choice", false, 80, 24, "xterm"},
      {"width unknown", true, 0, 24, "xterm"},
      {"height unknown", true, 80, 0, "xterm"},
      {"too small", true, 80, 3, "xterm"},
      {"a dumb terminal", true, 80, 24, "DUMB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    choose_screen(c.columns, c.rows, c.type);
    Host::active().channel(channel_)->full_screen_editor = c.chosen;
    const std::string shown = start(false);
    EXPECT_THAT(shown, HasSubstr("1: "));
    // Only a caller who chose the full-screen editor is told it cannot be.
    EXPECT_EQ(shown.find("The full-screen editor needs") != std::string::npos,
              c.chosen);
    EXPECT_FALSE(h_.key_mode(channel_));
    Host::active().call(channel_, 0, [this] { host::editor_done(channel_); });
  }
}

TEST_F(ScreenEditorHookupTest, HangingUpEndsTheEditWithoutCompletion) {
  std::strcpy(text_buffer, "before");
  choose_screen();
  (void)start(false);
  (void)h_.type_keys(channel_, "typed but never saved");
  h_.hang_up(channel_);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_STREQ(text_buffer, "before");
  const int again = h_.log_on("Other");
  EXPECT_FALSE(capturing());
  (void)h_.type_keys(again, "\x1a");
  EXPECT_EQ(seen.calls, 0) << "keys with no editor go nowhere";
}

TEST_F(ScreenEditorHookupTest, EditorDoneGivesTheConnectionBackToLines) {
  choose_screen();
  (void)start(false);
  EXPECT_TRUE(h_.key_mode(channel_));
  Host::active().call(channel_, 0, [this] { host::editor_done(channel_); });
  EXPECT_FALSE(h_.key_mode(channel_));
  EXPECT_FALSE(capturing());
}

}  // namespace
