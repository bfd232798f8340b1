// Checking a message file against a module's declaration: the formats of
// the texts against the arguments each message is passed, and the presence
// and kinds of the declared entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/catalogue/message_file.h"
#include "tests/host/catalogue/catalogue_fixtures.h"

namespace quillmere::catalogue {
namespace {

using testing::Declaration;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::N;
using testing::signature;
using testing::T;

// One row: a format, the argument kinds it is checked against, and the errors that must come back,
// in order. check_message_5 turns the first two into a one-line file and a matching declaration;
// no faults means the load must succeed.
struct FormatCase {
  std::string format;  // the text of message 5, written as in the file
  std::vector<host::ArgKind> args;
  std::vector<std::string> faults;  // each after "T.MCV:1: message 5"
};

// The format is pasted between the braces of a message file, so the reader's escapes are taken
// before the format is checked: \e[%d;%dm is checked as an escape byte, '[' and two number
// conversions. Errors come back as whole lines, prefix included.
std::vector<std::string> check_message_5(const FormatCase& c) {
  // signature() takes an initializer_list, which cannot be made from a vector at run time, so the
  // kinds are appended below. arg_count is both the count so far and the next free slot, hence the
  // increment with each store.
  host::MessageSignature declared = signature(5, {});
  for (host::ArgKind kind : c.args) declared.args[declared.arg_count++] = kind;
  // The named local keeps the vectors alive while the load reads them through the catalogue. No
  // options are declared, so none can be reported as missing.
  Declaration declaration{{declared}, {}};
  LoadResult result = load_message_text(
      "T.MCV", "message 5 {" + c.format + "}\n", declaration.catalogue());
  EXPECT_EQ(result.ok(), result.errors.empty());
  return result.errors;
}

// A text may use fewer conversions than it is passed, down to none. %% is a percent sign and takes
// no argument, so "%%d and 100%%" fits an empty list. 9999 is the largest width or precision
// accepted; the next test has 10000 refused.
TEST(DeclarationCheck, FormatsThatFitTheirArguments) {
  const std::vector<FormatCase> cases = {
      {"%s", {T}, {}},
      {"%-20s|%4s", {T, T}, {}},
      {"%2d %i %u %x %X %o %c", {N, N, N, N, N, N, N}, {}},
      {"%hd %hhd %ld %lld %hu %llx", {N, N, N, N, N, N}, {}},
      {"%+05.3d %#x % d %-8.2s", {N, N, N, T}, {}},
      {"%9999s %.9999d", {T, N}, {}},
      {"\\e[%d;%dm", {N, N}, {}},
      {"%%d and 100%%", {}, {}},
      {"no conversions at all", {T, N}, {}},
      {"fewer conversions than arguments: %s", {T, T, T}, {}},
      {"", {T}, {}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_THAT(check_message_5(c), IsEmpty());
  }
}

// %n is reported but takes no argument. In "%d %n %s" with a text and a number, %s is therefore
// held against the second argument, and "%s %n %d" with one argument counts 2 conversions, not 3.
// The count fault comes last. A message passed nothing gets one fault without a count, so "%d %d"
// yields a single line.
TEST(DeclarationCheck, FormatsThatCouldReadWhatWasNotPassed) {
  const std::vector<FormatCase> cases = {
      {"%d", {T}, {" uses %d where a text argument is passed"}},
      {"%-5x", {T}, {" uses %-5x where a text argument is passed"}},
      {"%c", {T}, {" uses %c where a text argument is passed"}},
      {"%s", {N}, {" uses %s where a number argument is passed"}},
      {"%s %d", {T, T}, {" uses %d where a text argument is passed"}},
      {"%s", {}, {" uses %s but is passed no arguments"}},
      {"%d %d", {}, {" uses %d but is passed no arguments"}},
      {"%s %s", {T}, {" uses 2 conversions but is passed 1 argument"}},
      {"%d%d%d", {N, N}, {" uses 3 conversions but is passed 2 arguments"}},
      {"%n", {N}, {" uses %n, which is never allowed"}},
      {"%5n", {N}, {" uses %5n, which is never allowed"}},
      {"%*d", {N, N}, {" uses %*d: '*' widths and precisions are not allowed"}},
      {"%.*s",
       {N, T},
       {" uses %.*s: '*' widths and precisions are not allowed"}},
      {"%1$s", {T}, {" uses %1$s: numbered arguments are not allowed"}},
      {"%f",
       {N},
       {" uses unknown conversion %f (write %% for a percent sign)"}},
      {"%p",
       {T},
       {" uses unknown conversion %p (write %% for a percent sign)"}},
      {"%ls",
       {T},
       {" uses unknown conversion %ls (write %% for a percent sign)"}},
      {"%hc",
       {N},
       {" uses unknown conversion %hc (write %% for a percent sign)"}},
      {"%Ld",
       {N},
       {" uses unknown conversion %Ld (write %% for a percent sign)"}},
      {"%lld%jd",
       {N, N},
       {" uses unknown conversion %jd (write %% for a percent sign)"}},
      {"%5%",
       {},
       {" uses unknown conversion %5% (write %% for a percent sign)"}},
      // A blank is a printf flag: "% o" is an octal conversion.
      {"50% off", {}, {" uses % o but is passed no arguments"}},
      {"50%",
       {},
       {" ends in an incomplete conversion % (write %% for a percent sign)"}},
      {"%s and %-5",
       {T},
       {" ends in an incomplete conversion %-5 (write %% for a percent "
        "sign)"}},
      {"%10000s",
       {T},
       {" uses %10000s: widths and precisions are at most 9999"}},
      {"%.123456d",
       {N},
       {" uses %.123456d: widths and precisions are at most 9999"}},
      {"%s %n %d",
       {T},
       {" uses %n, which is never allowed",
        " uses 2 conversions but is passed 1 argument"}},
      {"%d %n %s",
       {T, N},
       {" uses %d where a text argument is passed",
        " uses %n, which is never allowed",
        " uses %s where a number argument is passed"}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::string> expected;
    for (const std::string& fault : c.faults) {
      expected.push_back("T.MCV:1: message 5" + fault);
    }
    EXPECT_THAT(check_message_5(c), ElementsAreArray(expected));
  }
}

// A message the declaration lacks is treated as one that is passed nothing: 200 loads because %%
// is no conversion, while the %s of 201 has no argument to read.
TEST(DeclarationCheck, UndeclaredMessagesAreAllowedWithoutConversions) {
  Declaration declaration{{signature(1, {T})}, {}};
  LoadResult result = load_message_text(
      "T.MCV",
      "message 1 {%s}\nmessage 200 {an extra text, 100%% ours}\n"
      "message 201 {but this one %s}\n",
      declaration.catalogue());
  EXPECT_THAT(result.errors,
              ElementsAreArray(
                  {"T.MCV:3: message 201 uses %s but is passed no arguments"}));
}

// With no declaration there are no kinds or counts to compare, so "%s %d %s" is accepted. %n is
// refused whatever is passed, and so it is still reported.
TEST(DeclarationCheck, WithoutADeclarationOnlyMalformedConversionsCount) {
  LoadResult clean = parse_message_text("T.MCV", "message 1 {%s %d %s}");
  EXPECT_TRUE(clean.ok()) << clean.error_text();
  LoadResult faulty = parse_message_text("T.MCV", "message 1 {%s %n}");
  EXPECT_THAT(faulty.errors, ElementsAreArray({"T.MCV:1: message 1 uses %n, "
                                               "which is never allowed"}));
}

// errors holds whole lines here, since the prefix varies: a missing entry has no line to name, a
// misplaced or wrong one does.
struct PresenceCase {
  const char* name;
  std::string file_text;
  std::vector<std::string> errors;
};

// Faults follow the order of the declaration, messages before options, not the order of the
// numbers: with 151, 33, 9, 4 and 135, sorted output would fail. A message standing in an option's
// place, or the reverse, is reported once with its line and not as missing too.
TEST(DeclarationCheck, EveryDeclaredEntryMustBeThereWithItsKind) {
  const Declaration declaration{{signature(151, {}), signature(33, {T, T, T})},
                                {{9, host::OptionKind::kNumber},
                                 {4, host::OptionKind::kKey},
                                 {135, host::OptionKind::kText}}};
  const std::string complete =
      "message 151 {x}\nmessage 33 {%s %s}\noption 9 number {1}\n"
      "option 4 key {}\noption 135 text {OPEN}\n";
  const std::vector<PresenceCase> cases = {
      {"complete file", complete, {}},
      {"everything missing",
       "message 1 {unused}\n",
       {"T.MCV: message 151 is missing", "T.MCV: message 33 is missing",
        "T.MCV: option 9 is missing", "T.MCV: option 4 is missing",
        "T.MCV: option 135 is missing"}},
      {"option of another kind",
       "message 151 {x}\nmessage 33 {}\noption 9 key {}\n"
       "option 4 text {k}\noption 135 number {1}\n",
       {"T.MCV:3: option 9 is a key option where the module reads a number "
        "option",
        "T.MCV:4: option 4 is a text option where the module reads a key "
        "option",
        "T.MCV:5: option 135 is a number option where the module reads a "
        "text option"}},
      {"message and option swapped",
       "option 151 text {x}\nmessage 33 {}\nmessage 9 {1}\n"
       "option 4 key {}\noption 135 text {}\n",
       {"T.MCV:1: option 151 stands where the module uses message 151",
        "T.MCV:3: message 9 stands where the module uses option 9"}},
      {"the example of the format's description",
       "message 151 {x}\n\n\nmessage 33 {%s %d}\noption 9 number {1}\n"
       "option 4 key {}\noption 135 text {}\n",
       {"T.MCV:4: message 33 uses %d where a text argument is passed"}},
      {"a file that does not read cleanly is not checked further",
       "message 151 {x}\nmessage 33 {unterminated\n",
       {"T.MCV:2: message 33: unterminated text (missing '}')"}},
  };
  for (const PresenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadResult result =
        load_message_text("T.MCV", c.file_text, declaration.catalogue());
    EXPECT_EQ(result.ok(), c.errors.empty());
    EXPECT_THAT(result.errors, ElementsAreArray(c.errors));
  }
}

TEST(DeclarationCheck, MessageTakingTheMostArguments) {
  // Thirteen text arguments; a text may show only the first of them.
  host::MessageSignature keywords = signature(101, {});
  for (int i = 0; i < 13; ++i) keywords.args[keywords.arg_count++] = T;
  const Declaration declaration{{keywords}, {}};
  std::string all;
  for (int i = 0; i < 13; ++i) all += "%s ";
  // The loop can deduce the type of a braced list only if its elements share one, hence the
  // explicit std::string around the literal and for the empty text.
  for (const std::string& text : {all, std::string("%s %s"), std::string()}) {
    SCOPED_TRACE(text);
    LoadResult result = load_message_text("T.MCV", "message 101 {" + text + "}",
                                          declaration.catalogue());
    EXPECT_TRUE(result.ok()) << result.error_text();
  }
  LoadResult too_many = load_message_text(
      "T.MCV", "message 101 {" + all + "%s}", declaration.catalogue());
  EXPECT_THAT(too_many.errors,
              ElementsAreArray({"T.MCV:1: message 101 uses 14 conversions but "
                                "is passed 13 arguments"}));
}

}  // namespace
}  // namespace quillmere::catalogue
