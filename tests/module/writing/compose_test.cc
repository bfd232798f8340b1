// Composing through the editor: new messages, replies, anonymous
// messages, blank and abandoned texts, edits, the addressee and its
// check, typed as users type them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "host/core/host.h"
#include "module/store/board_table.h"
#include "module/store/message_record.h"
#include "tests/module/writing/writing_fixture.h"
#include "tests/support/matchers.h"

namespace quimet::testing {
namespace {

using quillmere::testing::ContainsInOrder;
using ::testing::HasSubstr;
using ::testing::Not;

// Sub-board 2 "General" with its description; Alice is at its menu.
class ComposeTest : public ::testing::Test {
 protected:
  // The order matters: the sub-board must exist before Alice can go to it, and write() and
  // read_message() type commands that are understood at its menu.
  ComposeTest() : h_(writing_options()) {
    make_board(2, "General");
    alice_ = enter_as(h_, "Alice");
    go_to_board(h_, alice_, 2);
  }

  // W at the sub-board menu, the addressee, the subject and the lines; the
  // output of the last line.
  std::string write(int channel, const std::string& to,
                    const std::string& subject,
                    const std::vector<std::string>& lines) {
    // This prompt is the one of a description addressed to "All users", so the helper does not
    // suit a sub-board made with another addressee.
    EXPECT_EQ(h_.type(channel, "w"), "M116|All users ");
    (void)h_.type(channel, to);
    // Checked before going on, because a refused addressee would leave the subject and the lines
    // to be taken as answers to the wrong prompt.
    EXPECT_EQ(h_.user(channel).sub_state, kInEditor);
    (void)h_.type(channel, subject);
    std::string out;
    // Each pass replaces the output, so what earlier lines printed is lost, and an empty list
    // gives an empty string.
    for (const std::string& line : lines) out = h_.type(channel, line);
    return out;
  }

  // From the sub-board menu to the reading prompt on message n.
  void read_message(int channel, int32_t n) {
    (void)h_.type(channel, "r f " + std::to_string(n));
    // A failed ASSERT leaves this helper but not the test that called it, so the test's later
    // checks still run and may fail as well.
    ASSERT_EQ(h_.user(channel).sub_state, 70);
  }

  Harness h_;
  int alice_ = -1;
};

TEST_F(ComposeTest, NewMessageGetsTheNextNumberAndIsCounted) {
  // The high number and the count differ on purpose: 6 gives number 7 while 3 gives count 4, which
  // shows that the new number does not come from the count.
  table().high_message[2] = 6;
  table().message_count[2] = 3;
  // The stamp is read before anything is typed and later compared for equality, so the test relies
  // on the clock standing still in between.
  const Stamp stamp = now();
  const std::string out =
      write(alice_, "Bob", "Greetings", {"Hello there", "Second line", "/S"});
  EXPECT_EQ(out, "M108|7 \rM27|S2/General ");
  const auto stored = stored_message(2, 7);
  ASSERT_TRUE(stored.has_value());
  const MessageRecord& m = stored->header;
  EXPECT_STREQ(m.to, "Bob");
  EXPECT_STREQ(m.from, "Alice");
  EXPECT_STREQ(m.real_author, "Alice");
  EXPECT_STREQ(m.subject, "Greetings");
  EXPECT_STREQ(m.note, "");
  // Each typed line is stored with a closing carriage return, and the /S command leaves no trace
  // in the text.
  EXPECT_EQ(stored->text, "Hello there\rSecond line\r");
  EXPECT_EQ(m.reply_to, 0);
  EXPECT_EQ(m.message_flags, 0);
  EXPECT_EQ(m.created_date, stamp.date);
  EXPECT_EQ(m.created_time, stamp.time);
  EXPECT_EQ(m.date, stamp.date);
  EXPECT_EQ(m.time, stamp.time);
  EXPECT_EQ(counters(2).high_message, 7);
  EXPECT_EQ(counters(2).message_count, 4);
  EXPECT_EQ(h_.user(alice_).sub_state, 27);
}

// A sub-board whose numbers are used up to the highest a message number
// can hold takes no further message: the next number would not fit.
TEST_F(ComposeTest, NoNumberLeftStoresNothing) {
  constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
  // At 2147483647 adding one would overflow the 32-bit number, so the save has to be refused
  // before a number is worked out.
  table().high_message[2] = kHighest;
  table().message_count[2] = 5;
  const std::string out = write(alice_, "", "Late", {"one more", "/S"});
  // The refusal comes at /S, after the whole text was typed, and leads back to the menu instead of
  // leaving Alice in the editor.
  EXPECT_THAT(out, ContainsInOrder({"M152 ", "M27|S2/General "}));
  EXPECT_THAT(out, Not(HasSubstr("M108")));
  EXPECT_EQ(counters(2).high_message, kHighest);
  EXPECT_EQ(counters(2).message_count, 5);
  EXPECT_EQ(stored_numbers(2), std::vector<int32_t>{0});
}

// A sysop retires the sub-board while Alice is in the editor: her new
// message, and her edit of an older one, are refused, and nothing of the
// sub-board changes (the daily purge would take whatever was stored).
TEST_F(ComposeTest, ASubBoardRetiredMeanwhileTakesNothing) {
  (void)put_message(2, 1, "mine\r", "Alice");
  // put_message stores the record but leaves the counters alone, so they are set by hand to agree
  // with it.
  table().high_message[2] = 1;
  table().message_count[2] = 1;
  const int simon = enter_as(h_, "Simon", sysop());
  (void)h_.type(alice_, "w");
  (void)h_.type(alice_, "");
  (void)h_.type(alice_, "Late");
  (void)h_.type(alice_, "written while it went");
  // Simon works on his own channel while Alice stays in the editor, so her session gets no chance
  // to notice the change before she saves.
  EXPECT_THAT(h_.type(simon, "o d 2"), HasSubstr("M87|2|General "));
  EXPECT_THAT(h_.type(simon, "yes"), HasSubstr("M88 "));
  const std::string out = h_.type(alice_, "/S");
  EXPECT_THAT(out, ContainsInOrder({"M156 ", "M27|S2/General "}));
  EXPECT_THAT(out, Not(HasSubstr("M108")));
  EXPECT_EQ(counters(2).high_message, 1);
  EXPECT_EQ(counters(2).message_count, 1);
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(stored_message(2, 1)->text, "mine\r");

  // An edit begun before the retirement is refused the same way.
  table().flags[2] = 0;
  EXPECT_THAT(h_.type(alice_, "m 1"), HasSubstr("M122 "));
  (void)h_.type(alice_, "");
  (void)h_.type(alice_, "changed");
  // The flag is set directly this time, without the dialogue; it has to be clear when the edit
  // begins and set again before /S, or the edit would be stored.
  table().flags[2] = kRetired;
  EXPECT_THAT(h_.type(alice_, "/S"), HasSubstr("M156 "));
  EXPECT_EQ(stored_message(2, 1)->text, "mine\r");
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 1}));
}

TEST_F(ComposeTest, StackedWordsAtTheMenuNameTheAddressee) {
  (void)h_.type(alice_, "w Carol Smith");
  // Both words after the command became one addressee and the prompt was skipped, so the next line
  // typed is already the subject.
  EXPECT_EQ(h_.user(alice_).sub_state, kInEditor);
  (void)h_.type(alice_, "Hi");
  (void)h_.type(alice_, "text");
  (void)h_.type(alice_, "/S");
  ASSERT_TRUE(stored_message(2, 1).has_value());
  EXPECT_STREQ(stored_message(2, 1)->header.to, "Carol Smith");
}

TEST(ComposeAddressee, TypedCutOrTakenFromTheDescription) {
  // The field keeps at most 29 characters: 29 times "b" plus "cdef" makes 33, and the last four
  // are dropped without a message.
  const struct {
    const char* name;
    const char* description_to;
    std::string typed;
    std::string prompt;
    std::string expected;
  } cases[] = {
      {"29 characters kept whole", "All users", std::string(29, 'a'),
       "M116|All users ", std::string(29, 'a')},
      {"longer cut to 29", "All users", std::string(29, 'b') + "cdef",
       "M116|All users ", std::string(29, 'b')},
      {"empty takes the default", "All users", "", "M116|All users ",
       "All users"},
      {"empty takes the description's addressee", "Newcomers", "",
       "M116|Newcomers ", "Newcomers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(writing_options());
    // The 0 is the high number, which makes the stored message number 1 in every case; the last
    // argument is the addressee that the prompt offers.
    make_board(2, "General", 0, c.description_to);
    const int alice = enter_as(h, "Alice");
    go_to_board(h, alice, 2);
    EXPECT_EQ(h.type(alice, "w"), c.prompt);
    (void)h.type(alice, c.typed);
    (void)h.type(alice, "Subject");
    (void)h.type(alice, "text");
    (void)h.type(alice, "/S");
    const auto stored = stored_message(2, 1);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::string(stored->header.to), c.expected);
  }
}

TEST_F(ComposeTest, ExitAtTheAddresseeStoresNothing) {
  EXPECT_EQ(h_.type(alice_, "w"), "M116|All users ");
  // The exit word wins over its reading as a name: no message addressed to "x" comes about, and no
  // number is used up.
  EXPECT_EQ(h_.type(alice_, "x"), "M27|S2/General ");
  EXPECT_EQ(stored_numbers(2), std::vector<int32_t>{0});
  EXPECT_EQ(counters(2).high_message, 0);
}

TEST_F(ComposeTest, AnonymousOrNotWhereTheSubBoardAllowsIt) {
  table().flags[2] = kAnonymousAllowed;
  const struct {
    const char* answer;
    const char* from;
    int16_t flags;
  } cases[] = {{"y", "Anonymous", kAnonymous}, {"N", "Alice", 0}};
  // Both cases run in one harness, so the numbers go on across the loop: the answer "y" stores
  // message 1 and "N" stores message 2.
  int32_t number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The question takes the place of the M108 confirmation: the message gets its number once Y or
    // N has been answered.
    EXPECT_EQ(write(alice_, "", "Secret", {"psst", "/S"}), "M117 ");
    EXPECT_EQ(h_.type(alice_, "maybe"), "M76 M117 ") << "only Y or N";
    // The expectation raises number as it builds the text, and the lookup below uses the raised
    // value, so the two must stay in this order.
    EXPECT_EQ(h_.type(alice_, c.answer),
              "M108|" + std::to_string(++number) + " \rM27|S2/General ");
    const auto stored = stored_message(2, number);
    ASSERT_TRUE(stored.has_value());
    EXPECT_STREQ(stored->header.from, c.from);
    // The real author is kept even when the shown author is "Anonymous".
    EXPECT_STREQ(stored->header.real_author, "Alice");
    EXPECT_EQ(stored->header.message_flags, c.flags);
  }
}

TEST_F(ComposeTest, BlankTextIsRefusedAndCountsNothing) {
  table().high_message[2] = 4;
  table().message_count[2] = 2;
  // Spaces, an empty line and a tab count as no text even though three lines were entered, and the
  // refusal comes before the counters are touched.
  EXPECT_EQ(write(alice_, "", "Empty", {"   ", "", "\t", "/S"}),
            "M107 M27|S2/General ");
  EXPECT_EQ(counters(2).high_message, 4);
  EXPECT_EQ(counters(2).message_count, 2);
  EXPECT_EQ(stored_numbers(2), std::vector<int32_t>{0});
}

TEST_F(ComposeTest, AbandonAsksOnlyWhenThereIsText) {
  // Without text the editor's /A ends composing at once.
  EXPECT_EQ(write(alice_, "", "Nothing", {"/A"}), "M27|S2/General ");
  // With text the user is asked; Y drops it.
  EXPECT_EQ(write(alice_, "", "Draft", {"a draft", "/A"}), "M106 ");
  EXPECT_EQ(h_.type(alice_, "what"), "M76 M106 ");
  EXPECT_EQ(h_.type(alice_, "y"), "M27|S2/General ");
  EXPECT_EQ(stored_numbers(2), std::vector<int32_t>{0});
  // Neither abandoned text used up a number, which is why the message saved at the end of this
  // test is number 1.
  EXPECT_EQ(counters(2).high_message, 0);
  // N goes back to the editor, the subject offered again for a new message.
  (void)write(alice_, "", "Second try", {"words", "/A"});
  // Going back keeps both the subject and the text: the empty answer below accepts "Second try",
  // and the new line is added after "words".
  const std::string back = h_.type(alice_, "n");
  EXPECT_THAT(back, HasSubstr("Subject: "));
  EXPECT_THAT(back, HasSubstr("Second try"));
  EXPECT_EQ(h_.user(alice_).sub_state, kInEditor);
  (void)h_.type(alice_, "");
  (void)h_.type(alice_, "more words");
  EXPECT_EQ(h_.type(alice_, "/S"), "M108|1 \rM27|S2/General ");
  EXPECT_EQ(stored_message(2, 1)->text, "words\rmore words\r");
}

TEST_F(ComposeTest, HangingUpInTheEditorPostsNothing) {
  (void)write(alice_, "", "Lost", {"typed"});
  h_.hang_up(alice_);
  EXPECT_EQ(stored_numbers(2), std::vector<int32_t>{0});
  EXPECT_EQ(counters(2).high_message, 0);
  // Logging on again under the same name checks that nothing of the lost draft comes back: W
  // starts with the ordinary addressee prompt.
  const int again = enter_as(h_, "Alice");
  go_to_board(h_, again, 2);
  EXPECT_EQ(h_.type(again, "w"), "M116|All users ");
}

TEST_F(ComposeTest, ReplyIsCountedOnceAndItsEditLeavesTheCount) {
  (void)put_message(2, 1, "Original text\r", "Bob", "Question");
  table().high_message[2] = 1;
  table().message_count[2] = 1;
  read_message(alice_, 1);
  // At the reading prompt W first asks what to write: "r" is a reply and "n" a new message, while
  // another answer such as "q" repeats the question.
  EXPECT_EQ(h_.type(alice_, "w"), "M114 ");
  EXPECT_EQ(h_.type(alice_, "q"), "M115 M114 ");
  const std::string editor = h_.type(alice_, "r");
  EXPECT_THAT(editor, HasSubstr("Question")) << "the subject is offered";
  (void)h_.type(alice_, "");
  (void)h_.type(alice_, "My answer");
  EXPECT_THAT(h_.type(alice_, "/S"), HasSubstr("M108|2 "));
  const auto reply = stored_message(2, 2);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.reply_to, 1);
  EXPECT_STREQ(reply->header.to, "Bob");
  EXPECT_STREQ(reply->header.from, "Alice");
  EXPECT_STREQ(reply->header.subject, "Question");
  // The reply begins with the text of the message it answers, so the original line comes before
  // the one Alice typed.
  EXPECT_EQ(reply->text, "Original text\rMy answer\r");
  EXPECT_EQ(stored_message(2, 1)->header.reply_count, 1);
  // Reading went on to the reply; editing it counts nothing again.
  ASSERT_EQ(h_.user(alice_).sub_state, 70);
  (void)h_.type(alice_, "m");
  (void)h_.type(alice_, "");
  (void)h_.type(alice_, "Second thoughts");
  EXPECT_THAT(h_.type(alice_, "/S"), HasSubstr("M109|2 "));
  EXPECT_EQ(stored_message(2, 1)->header.reply_count, 1);
  EXPECT_EQ(stored_message(2, 2)->header.reply_to, 1);
  // One message was set up and one reply was added, which makes 2; the edit in between must not
  // bring it to 3.
  EXPECT_EQ(counters(2).message_count, 2);
}

TEST_F(ComposeTest, BackFromAbandonWithoutTheSubjectForAReplyOrAnEdit) {
  (void)put_message(2, 1, "Text\r", "Alice", "Mine");
  table().high_message[2] = 1;
  read_message(alice_, 1);
  // A reply: /A with text, N, and the editor comes back without the subject.
  (void)h_.type(alice_, "w");
  (void)h_.type(alice_, "r");
  (void)h_.type(alice_, "");
  // Alice has typed no line of her own, but the text carried over from message 1 counts as text,
  // so /A asks before dropping it.
  EXPECT_EQ(h_.type(alice_, "/A"), "M106 ");
  std::string back = h_.type(alice_, "n");
  EXPECT_THAT(back, Not(HasSubstr("Subject")));
  EXPECT_THAT(back, HasSubstr("/S saves"));
  EXPECT_THAT(h_.type(alice_, "/S"), HasSubstr("M108|2 "));
  // An edit: the same, with prompt 105. (Reading went on to the reply.)
  EXPECT_EQ(h_.type(alice_, "x"), "M27|S2/General ");
  // Message 1 is opened again because saving the reply moved the reading position on to message 2.
  read_message(alice_, 1);
  EXPECT_THAT(h_.type(alice_, "m"), ContainsInOrder({"M122 ", "Subject: "}));
  (void)h_.type(alice_, "");
  // An edit is asked about with M105, where a new message or a reply gets M106.
  EXPECT_EQ(h_.type(alice_, "/A"), "M105 ");
  back = h_.type(alice_, "n");
  EXPECT_THAT(back, Not(HasSubstr("Subject")));
  (void)h_.type(alice_, "Added");
  EXPECT_THAT(h_.type(alice_, "/S"), HasSubstr("M109|1 "));
  EXPECT_EQ(stored_message(2, 1)->text, "Text\rAdded\r");
}

TEST_F(ComposeTest, EditKeepsNumberStampAuthorAndReplyLink) {
  table().flags[2] = kAnonymousAllowed;
  // These values deliberately do not match the single stored message, so an edit that recounted or
  // took a new number would show up below.
  table().high_message[2] = 9;
  table().message_count[2] = 5;
  MessageRecord original{};
  in_call(-1, [&] {
    // The buffer has the full record length and starts out zeroed, so there is room for the text
    // and the fields not set here, such as the note, are zero.
    std::vector<char> buffer(static_cast<std::size_t>(message_record_length()));
    auto* m = reinterpret_cast<MessageRecord*>(buffer.data());
    m->created_date = 0x5a21;
    m->created_time = 0x1234;
    m->board = 2;
    m->number = 8;
    m->reply_to = 5;
    m->date = 0x5a21;
    m->time = 0x1234;
    std::strcpy(m->to, "Bob");
    std::strcpy(m->from, "Alice");
    std::strcpy(m->subject, "Old subject");
    m->reply_count = 3;
    std::strcpy(m->real_author, "Alice");
    std::strcpy(m->text(), "old text\r");
    host::select_record_file(messages_file);
    // 9 is the length of "old text\r" with its carriage return.
    ASSERT_NE(host::insert_record_sized(buffer.data(), 252 + 9), 0);
    // The header is copied out here because the buffer is gone once the lambda returns.
    original = *m;
  });
  // Without the two hours the edit would carry the same stamp as the original could have, and the
  // check that the times differ would prove little.
  h_.advance(std::chrono::hours(2));
  const Stamp later = now();
  EXPECT_EQ(h_.type(alice_, "m"), "M118 ");
  EXPECT_THAT(h_.type(alice_, "8"),
              ContainsInOrder({"M122 ", "Old subject", "Subject: "}));
  (void)h_.type(alice_, "New subject");
  (void)h_.type(alice_, "/D 1");
  (void)h_.type(alice_, "new text");
  EXPECT_EQ(h_.type(alice_, "/S"), "M117 ") << "asked for edits too";
  EXPECT_EQ(h_.type(alice_, "y"), "M109|8 \rM27|S2/General ");
  const auto edited = stored_message(2, 8);
  ASSERT_TRUE(edited.has_value());
  const MessageRecord& m = edited->header;
  EXPECT_EQ(m.number, 8);
  EXPECT_EQ(m.created_date, original.created_date);
  EXPECT_EQ(m.created_time, original.created_time);
  // Y was answered to the anonymity question, yet the author and the flags stay as they were: the
  // answer does not change them in an edit.
  EXPECT_STREQ(m.from, "Alice") << "an edit keeps its author fields";
  EXPECT_STREQ(m.real_author, "Alice");
  EXPECT_EQ(m.message_flags, 0);
  EXPECT_EQ(m.reply_to, 5);
  EXPECT_EQ(m.reply_count, 3);
  EXPECT_STREQ(m.subject, "New subject");
  // "/D 1" removed the one old line, so the new line stands alone.
  EXPECT_EQ(edited->text, "new text\r");
  EXPECT_EQ(m.date, later.date);
  EXPECT_EQ(m.time, later.time);
  EXPECT_NE(m.time, original.time);
  EXPECT_EQ(counters(2).high_message, 9);
  EXPECT_EQ(counters(2).message_count, 5);
  EXPECT_EQ(stored_numbers(2), (std::vector<int32_t>{0, 8}));
}

// A new message written from the reading prompt goes on reading; an edit
// does not step on: the last menu shown (the reading prompt) comes back.
TEST_F(ComposeTest, EditFromReadingDoesNotReadOn) {
  (void)put_message(2, 1, "one\r", "Alice");
  (void)put_message(2, 2, "two\r", "Alice");
  // With the high number at 2, the message written at the end of this test becomes number 3.
  table().high_message[2] = 2;
  read_message(alice_, 1);
  (void)h_.type(alice_, "m");
  (void)h_.type(alice_, "");
  (void)h_.type(alice_, "more");
  EXPECT_EQ(h_.type(alice_, "/S"), "M109|1 \rM61|Reading ");
  // area() is the area of the channel the call runs for, so it has to be read inside a call for
  // Alice. The output is then discarded to keep it out of the next comparison.
  in_call(alice_, [] {
    EXPECT_EQ(area().message.number, 1);
    EXPECT_EQ(area().area_flags & kReturnToReading, 0);
  });
  (void)h_.take_output(alice_);
  // Writing from there does read on, to the next message.
  (void)h_.type(alice_, "w");
  (void)h_.type(alice_, "n");
  (void)h_.type(alice_, "");
  (void)h_.type(alice_, "Topic");
  (void)h_.type(alice_, "words");
  // Reading goes on to message 2, the one after message 1, and not to the message 3 just stored.
  EXPECT_THAT(h_.type(alice_, "/S"),
              ContainsInOrder({"M108|3 ", "two\r", "M61|Reading "}));
}

// The addressee check: the host's posting restriction of the account (its
// gate word) and the system-wide one.
TEST(ComposeAddresseeCheck, GateWordsRefuseOrPass) {
  // The values sit on both sides of each limit: an account passes with 7 and is refused with 8,
  // and the system passes with 1 and is refused with 2. An account at 13 is also reported to the
  // host.
  const struct {
    const char* name;
    bool sysop;
    uint16_t user_gate;
    uint16_t host_gate;
    int16_t board_flags;
    std::string answer;  // what typing the addressee gives
    int16_t state_after;
  } cases[] = {
      {"no restriction", false, 0, 0, 0, "", kInEditor},
      {"highest passing values", false, 7, 1, 0, "", kInEditor},
      {"account restricted", false, 8, 0, 0, "M131 M116|All users ", 116},
      {"system restricted", false, 0, 2, 0, "M130 M116|All users ", 116},
      {"both: the account's message", false, 9, 5, 0, "M131 M116|All users ",
       116},
      {"barred account: the host is told", false, 13, 0, 0, "", 116},
      {"sysops pass", true, 13, 5, 0, "", kInEditor},
      {"unchecked sub-board", false, 13, 5, kPostingUnchecked, "", kInEditor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(writing_options());
    make_board(2, "General");
    table().flags[2] = c.board_flags;
    // Set in every pass, zero included, so that no case depends on the value of the one before it.
    quillmere::core::Host::active().set_host_gate_word(c.host_gate);
    AccountOptions account;
    account.sysop = c.sysop;
    account.gate_word = c.user_gate;
    const int channel = enter_as(h, "Writer", account);
    go_to_board(h, channel, 2);
    (void)h.type(channel, "w");
    const std::string answered = h.type(channel, "Bob and more");
    EXPECT_EQ(h.user(channel).sub_state, c.state_after);
    if (c.state_after == kInEditor) {
      EXPECT_THAT(answered, HasSubstr("Subject: "));
      // The cases that pass end here; what follows concerns refused addressees.
      continue;
    }
    // For the barred account this is an empty string, because its message appears when the status
    // events are run below.
    EXPECT_EQ(answered, c.answer);
    const int events = h.run_status_events();
    // 13 lies above 12 and gives one event, while 8 and 9 are refused without one.
    EXPECT_EQ(events, c.user_gate > 12 ? 1 : 0);
    if (events > 0) {
      EXPECT_THAT(h.take_output(channel),
                  HasSubstr("This account may not name an addressee; press "
                            "Enter to keep the one shown."));
    }
    // An empty answer still writes to the addressee shown.
    EXPECT_THAT(h.type(channel, ""), HasSubstr("Subject: "));
  }
}

}  // namespace
}  // namespace quimet::testing
