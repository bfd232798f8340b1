// Reading message files: every fault the reader reports, texts byte-exact
// (escapes, line breaks, blanks), and option values by kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "host/catalogue/message_file.h"

namespace quillmere::catalogue {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Reads a text under the file name with which the expected errors begin. No declaration is passed,
// so a text may hold conversions such as %s without any argument kinds to fit.
LoadResult parse(std::string_view text) {
  return parse_message_text("T.MCV", text);
}

// The text of message n of a file that must read cleanly.
std::string message_of(std::string_view file_text, int n) {
  // The entry found below belongs to the file in this local result, so its text has to leave the
  // function as a copy.
  LoadResult result = parse(file_text);
  EXPECT_TRUE(result.ok()) << result.error_text();
  // EXPECT_TRUE does not end the function, and ASSERT_TRUE cannot be used in one that returns a
  // value, so this return keeps the lines below from using a file that was not read.
  if (!result.ok()) return "<not read>";
  const Entry* entry = result.file->find(n);
  EXPECT_NE(entry, nullptr);
  return entry != nullptr ? entry->text : "<no entry>";
}

struct FaultCase {
  const char* name;
  std::string text;
  std::vector<std::string> errors;
};

TEST(MessageFileParser, ReportsEachFaultWithFileLineAndCause) {
  // The NUL row passes its length because a std::string made from the literal alone would end at
  // the NUL: 11 bytes up to the opening brace, then a, NUL, b and the closing brace make 15. Where
  // an unclosed text runs into another entry, the error stands on the line of the unclosed one (2)
  // and names the line of the next '{' (4). Reading then resumes with that next entry, which is
  // why the row after it also expects the fault of \q.
  const std::vector<FaultCase> cases = {
      {"unterminated text at the end of the file",
       "message 1 {ok}\nmessage 87 {never closed\n\nno more\n",
       {"T.MCV:2: message 87: unterminated text (missing '}')"}},
      {"unterminated text runs into the next entry",
       "message 1 {ok}\nmessage 87 {never closed\n\nmessage 2 {x}\n",
       {"T.MCV:2: message 87: unterminated text (missing '}' before the '{' "
        "on line 4)"}},
      {"reading goes on with the entry after an unterminated text",
       "message 87 {never closed\n  message 2 {\\q}\nmessage 3 {",
       {"T.MCV:1: message 87: unterminated text (missing '}' before the '{' "
        "on line 2)",
        "T.MCV:2: unknown escape '\\q'",
        "T.MCV:3: message 3: unterminated text (missing '}')"}},
      {"unescaped brace inside a text",
       "message 1 {a{b}",
       {"T.MCV:1: message 1: '{' inside the text (write \\{ for a brace)"}},
      {"unknown escape",
       "message 1 {a\\qb}",
       {"T.MCV:1: unknown escape '\\q'"}},
      {"unknown escape on the third line of a text",
       "message 1 {a\n\nb\\q}",
       {"T.MCV:3: unknown escape '\\q'"}},
      {"unknown escape of a control character",
       "message 1 {\\\x01}",
       {"T.MCV:1: unknown escape '\\\\x01'"}},
      {"backslash at the end of a line",
       "message 1 {a\\\nb}",
       {"T.MCV:1: unknown escape '\\' at the end of a line"}},
      {"hex escape with one digit",
       "message 1 {\\x4}",
       {"T.MCV:1: escape '\\x4' needs two hex digits"}},
      {"hex escape with a non-hex digit",
       "message 1 {\\xg1}",
       {"T.MCV:1: escape '\\xg1' needs two hex digits"}},
      {"hex escape for NUL",
       "message 1 {ab\\x00cd}",
       {"T.MCV:1: escape '\\x00' is not allowed: a NUL byte would end the "
        "text"}},
      {"raw NUL byte in a text",
       std::string("message 1 {a\0b}", 15),
       {"T.MCV:1: message 1: the text holds a NUL byte"}},
      {"misspelt keyword",
       "mesage 1 {x}",
       {"T.MCV:1: expected 'message <n> {text}' or 'option <n> <kind> "
        "{value}', found 'mesage'"}},
      {"text with no entry",
       "  {x}",
       {"T.MCV:1: expected 'message <n> {text}' or 'option <n> <kind> "
        "{value}', found '{x}'"}},
      {"number missing",
       "message {x}",
       {"T.MCV:1: 'message' must be followed by a blank and a number from 0 "
        "to 9999, found '{x}'"}},
      {"number not separated",
       "option9 number {1}",
       {"T.MCV:1: 'option' must be followed by a blank and a number from 0 "
        "to 9999, found '9'"}},
      {"number with letters",
       "message 12a {x}",
       {"T.MCV:1: 'message' must be followed by a blank and a number from 0 "
        "to 9999, found '12a'"}},
      {"number too large",
       "message 10000 {x}",
       {"T.MCV:1: message number 10000 is out of range (0 to 9999)"}},
      {"huge number",
       "option 123456789012345678901 text {x}",
       {"T.MCV:1: option number 123456789012345678901 is out of range (0 to "
        "9999)"}},
      {"unknown option kind",
       "option 9 numbr {5}",
       {"T.MCV:1: option 9: unknown kind 'numbr' (expected number, key or "
        "text)"}},
      {"option kind missing",
       "option 9 {5}",
       {"T.MCV:1: option 9: unknown kind '{5}' (expected number, key or "
        "text)"}},
      {"opening brace missing",
       "message 3 text",
       {"T.MCV:1: message 3: expected '{', found 'text'"}},
      {"opening brace on the next line",
       "message 3\n{text}",
       {"T.MCV:1: message 3: expected '{', found ''",
        "T.MCV:2: expected 'message <n> {text}' or 'option <n> <kind> "
        "{value}', found '{text}'"}},
      {"text after the closing brace",
       "message 3 {a} b",
       {"T.MCV:1: message 3: unexpected text after '}': 'b'"}},
      {"second entry on the same line",
       "message 3 {a} message 4 {b}",
       {"T.MCV:1: message 3: unexpected text after '}': 'message'"}},
      {"number option not a number",
       "option 9 number {50x0}",
       {"T.MCV:1: option 9: '50x0' is not a decimal number"}},
      {"number option empty",
       "option 9 number {}",
       {"T.MCV:1: option 9: '' is not a decimal number"}},
      {"number option with blanks",
       "option 9 number { 5}",
       {"T.MCV:1: option 9: ' 5' is not a decimal number"}},
      {"number option with two signs",
       "option 9 number {+-5}",
       {"T.MCV:1: option 9: '+-5' is not a decimal number"}},
      {"number option with a fraction",
       "option 9 number {5.0}",
       {"T.MCV:1: option 9: '5.0' is not a decimal number"}},
      {"number option too large",
       "option 9 number {99999999999999999999}",
       {"T.MCV:1: option 9: number '99999999999999999999' is too large"}},
      {"key option with a blank",
       "option 4 key {a b}",
       {"T.MCV:1: option 4: key name 'a b' may hold only letters, digits, "
        "'_' and '-'"}},
      {"key option with an escape",
       "option 4 key {a\\tb}",
       {"T.MCV:1: option 4: key name 'a\\x09b' may hold only letters, "
        "digits, '_' and '-'"}},
      {"message and option share a number",
       "message 9 {a}\noption 9 text {b}",
       {"T.MCV:2: option 9: number 9 is already used by message 9 at line 1"}},
      {"the same message twice",
       "message 5 {a}\n\n\nmessage 5 {b}",
       {"T.MCV:4: message 5: number 5 is already used by message 5 at line "
        "1"}},
      {"every fault of a file, in order, lines counted across texts",
       "message 1 {a\nb\\q}\n# comment\nmessage 2 {x} y\nbogus\n"
       "option 3 number {z}\nmessage 4 {fine}\n",
       {"T.MCV:2: unknown escape '\\q'",
        "T.MCV:4: message 2: unexpected text after '}': 'y'",
        "T.MCV:5: expected 'message <n> {text}' or 'option <n> <kind> "
        "{value}', found 'bogus'",
        "T.MCV:6: option 3: 'z' is not a decimal number"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult result = parse(c.text);
    EXPECT_FALSE(result.ok());
    // Surplus errors fail the match too, so a row also shows that one mistake does not set off
    // others.
    EXPECT_THAT(result.errors, ElementsAreArray(c.errors));
  }
}

TEST(MessageFileParser, FaultyEntriesAreNotKeptButOthersAre) {
  // The reader goes on after a fault, and a faulty entry does not claim
  // its number.
  LoadResult result = parse("message 1 {\\q}\nmessage 2 {ok}\nmessage 1 {b}");
  EXPECT_FALSE(result.ok());
  // Message 1 was not kept, so the later message 1 is no duplicate.
  EXPECT_THAT(result.errors,
              ElementsAreArray({"T.MCV:1: unknown escape '\\q'"}));
}

// The loop asks for message 1, so file_text must hold an entry of that number; 0001 counts as 1.
struct TextCase {
  const char* name;
  std::string file_text;
  std::string expected;
};

// A line break, LF or CR LF, becomes one CR, also just before the closing brace: "a\r\nb\r\n\r\nc"
// holds three breaks and gives a, CR, b, CR, CR, c. Blanks, hashes and a raw escape byte stay as
// written.
TEST(MessageFileParser, TextsAreExactlyWhatStandsBetweenTheBraces) {
  // \e and \x1b both give the escape byte, and hex digits may be of either case, as \x7f and \xFF
  // show. %% stays doubled: halved here, it would leave a lone % in a text that is still to be
  // read as a format.
  const std::vector<TextCase> cases = {
      {"every escape",
       "message 1 {\\\\ \\{ \\} \\e \\r \\n \\t \\f \\x41\\x7f\\xFF\\x1b}",
       std::string("\\ { } \x1b \r \n \t \f A\x7f\xff\x1b")},
      {"lines become carriage returns", "message 1 {line one\n  line two\n}",
       "line one\r  line two\r"},
      {"CR LF is one line break", "message 1 {a\r\nb\r\n\r\nc}\r\n",
       "a\rb\r\rc"},
      {"blank lines inside a text", "message 1 {\n\n}", "\r\r"},
      {"leading and trailing blanks count", "message 1 {  x\t }", "  x\t "},
      {"empty text", "message 1 {}", ""},
      {"a hash inside a text is text", "message 1 {# not a comment}",
       "# not a comment"},
      {"percent signs are left to the formatter", "message 1 {100%% %s}",
       "100%% %s"},
      {"raw escape byte kept", "message 1 {\x1b[1m}", "\x1b[1m"},
      {"comment after the closing brace", "message 1 {x}  # note {y}", "x"},
      {"indented entry and wide gaps", "  \t message   1\t{x}\t", "x"},
      {"number zero and leading zeros", "message 0001 {one}", "one"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_of(c.file_text, 1), c.expected);
  }
}

// One file mixes messages and options with their numbers out of order, and is then looked up by
// number. The comment and the blank line add no entry but do count as lines.
TEST(MessageFileParser, ReadsEveryEntryOfAFileInOrder) {
  LoadResult result = parse(
      "# main menu\n"
      "message 18 {\\e[1;33m%s\\e[0;37m: S, Q, O or X? }\n"
      "\n"
      "message 70 {\\rReading (%s) [N]ext, [R]eread, [P]revious ... N}\n"
      "option 9  number {5000}\n"
      "option 4  key    {}\n"
      "option 135 text  {OPEN}\n"
      "message 0 {first\n"
      "second}\n"
      "message 9999 {last}");
  ASSERT_TRUE(result.ok()) << result.error_text();
  const CompiledMessageFile& file = *result.file;
  ASSERT_EQ(file.entries().size(), 7u);
  EXPECT_STREQ(file.message_text(18), "\x1b[1;33m%s\x1b[0;37m: S, Q, O or X? ");
  EXPECT_STREQ(file.message_text(70),
               "\rReading (%s) [N]ext, [R]eread, [P]revious ... N");
  EXPECT_STREQ(file.message_text(0), "first\rsecond");
  EXPECT_STREQ(file.message_text(9999), "last");
  EXPECT_EQ(file.find(0)->line, 8);
  EXPECT_EQ(file.find(9999)->line, 10);
  // Not messages, or not in the file: the empty text.
  EXPECT_STREQ(file.message_text(9), "");
  // 17 is a possible number that the file does not use; -1 and 10000 lie outside 0 to 9999 and
  // must still be accepted as arguments.
  EXPECT_STREQ(file.message_text(17), "");
  EXPECT_STREQ(file.message_text(-1), "");
  EXPECT_STREQ(file.message_text(10000), "");
  // A null pointer from find() tells an absent entry from an empty one; message_text() gives the
  // empty text for both.
  EXPECT_EQ(file.find(10000), nullptr);
}

// A value is kept twice: text is what stands between the braces after escapes, sign included, and
// number_value is the number read from it. For key and text options number_value is 0, so it means
// nothing without the kind.
TEST(MessageFileParser, OptionValuesByKind) {
  LoadResult result = parse(
      "option 1 number {-12}\n"
      "option 2 number {+7}\n"
      "option 3 number {0}\n"
      "option 4 key {}\n"
      "option 5 key {SYSOP_key-2}\n"
      "option 6 text { OPEN \\{x\\} }\n"
      "option 7 number {-9223372036854775808}\n");
  ASSERT_TRUE(result.ok()) << result.error_text();
  const CompiledMessageFile& file = *result.file;
  struct Expected {
    int number;
    EntryKind kind;
    std::string text;
    long value;
  };
  // The last row holds the lowest value of a 64-bit long. Its digits without the sign are one more
  // than the highest value, so reading them as a positive long and negating afterwards would not
  // work.
  const std::vector<Expected> expected = {
      {1, EntryKind::kNumberOption, "-12", -12},
      {2, EntryKind::kNumberOption, "+7", 7},
      {3, EntryKind::kNumberOption, "0", 0},
      {4, EntryKind::kKeyOption, "", 0},
      {5, EntryKind::kKeyOption, "SYSOP_key-2", 0},
      {6, EntryKind::kTextOption, " OPEN {x} ", 0},
      {7, EntryKind::kNumberOption, "-9223372036854775808",
       std::numeric_limits<long>::min()},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE("option " + std::to_string(e.number));
    const Entry* entry = file.find(e.number);
    // Ends the test at the first missing option, since the checks below read through the pointer.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, e.kind);
    EXPECT_EQ(entry->text, e.text);
    EXPECT_EQ(entry->number_value, e.value);
  }
}

// Nothing to read is a success with an empty file, not a fault. That covers an indented comment
// and blanks with no line break after them.
TEST(MessageFileParser, EmptyAndCommentOnlyFilesHoldNothing) {
  for (std::string_view text : {"", "\n\n", "# only\n  # comments\n", "  \t"}) {
    SCOPED_TRACE(std::string(text));
    LoadResult result = parse(text);
    ASSERT_TRUE(result.ok()) << result.error_text();
    EXPECT_THAT(result.file->entries(), IsEmpty());
  }
}

}  // namespace
}  // namespace quillmere::catalogue
