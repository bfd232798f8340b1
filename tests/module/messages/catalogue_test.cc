// The module's declaration of its message file: every number the module
// shows is declared once, with the argument kinds its callers pass, and the
// options carry the kinds the start-up reads them with.
#include "module/messages/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using host::ArgKind;
using host::MessageSignature;
using host::OptionKind;

constexpr ArgKind kText = ArgKind::kText;
constexpr ArgKind kNumber = ArgKind::kNumber;

// Every message number the module shows, by the part of the module that
// shows it. Some numbers appear in two groups.
const std::map<std::string, std::vector<int>> kShownBy = {
    {"dispatcher and entry",
     {0, 5, 16, 19, 25, 28, 36, 39, 41, 53, 56, 59, 62, 65, 68, 71, 82, 88}},
    {"prompts and menus",
     {14, 15, 17, 18, 23, 24, 26, 27, 29, 30, 37, 38, 54, 55,
      57, 58, 60, 61, 63, 64, 66, 67, 69, 70, 72, 73, 83, 84}},
    {"menus and selection", {7, 20, 21, 22, 104, 118, 123, 132, 133}},
    {"access rules", {112, 113}},
    {"placeholder descriptions", {151}},
    {"reading", {46, 47, 48, 49, 50, 52, 114, 121, 128, 129}},
    {"quickscan", {13, 50, 51, 74, 75, 76, 77, 78, 79, 80, 81}},
    {"search", {40, 42, 43, 44, 45}},
    {"composing",
     {76, 100, 101, 105, 106, 107, 108, 109, 114, 115, 116, 117, 122, 130, 131,
      156}},
    {"sub-board creation", {92, 94, 95}},
    {"copy, move and delete",
     {96, 97, 98, 99, 110, 111, 119, 120, 124, 125, 127}},
    {"sysop options", {85, 86, 87, 88, 89, 90, 91, 102, 103, 155}},
    {"Director options", {31, 32, 33, 34, 35, 93}},
    {"storage failures", {152, 153, 154}},
};

struct ArgumentGroup {
  const char* what;
  std::vector<int> numbers;
  std::vector<ArgKind> kinds;
};

// The messages that take arguments; every other message takes none.
const std::vector<ArgumentGroup> kArgumentGroups = {
    {"version text", {14, 17}, {kText}},
    {"menu title",
     {15, 18, 23, 24, 26, 27, 29, 30, 37, 38, 54, 55, 57,
      58, 60, 61, 63, 64, 66, 67, 69, 70, 72, 73, 83, 84},
     {kText}},
    {"reason text", {16, 25, 28, 36, 53, 56, 59, 62, 65, 68, 71, 82}, {kText}},
    {"user id", {32, 155}, {kText}},
    {"user id, access name, user id", {33}, {kText, kText, kText}},
    {"user id, access name", {35}, {kText, kText}},
    {"longest search text", {40}, {kNumber}},
    {"topic", {75}, {kText}},
    {"longest number or topic", {85, 92, 93}, {kNumber}},
    {"sub-board number, topic", {87}, {kNumber, kText}},
    {"thirteen keywords", {101}, std::vector<ArgKind>(13, kText)},
    {"message number text", {108, 109, 110, 111, 121, 127, 129}, {kText}},
    {"addressee", {116}, {kText}},
    {"command character", {132, 133}, {kNumber}},
};

std::set<int> all_shown_numbers() {
  std::set<int> numbers;
  for (const auto& [part, list] : kShownBy) {
    numbers.insert(list.begin(), list.end());
  }
  return numbers;
}

std::map<int, std::vector<ArgKind>> expected_kinds() {
  std::map<int, std::vector<ArgKind>> kinds;
  for (int n : all_shown_numbers()) kinds[n] = {};
  for (const auto& group : kArgumentGroups) {
    for (int n : group.numbers) kinds[n] = group.kinds;
  }
  return kinds;
}

std::vector<ArgKind> declared_kinds(const MessageSignature& signature) {
  return {signature.args, signature.args + signature.arg_count};
}

TEST(MessageCatalogueTest, DeclaresEachNumberOnceInAscendingOrder) {
  const auto& messages = quimet::message_catalogue().messages;
  ASSERT_FALSE(messages.empty());
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_LT(messages[i - 1].number, messages[i].number)
        << "at position " << i;
  }
}

TEST(MessageCatalogueTest, DeclaresExactlyTheShownMessagesWithTheirKinds) {
  const auto expected = expected_kinds();
  std::set<int> declared;
  for (const auto& signature : quimet::message_catalogue().messages) {
    SCOPED_TRACE("message " + std::to_string(signature.number));
    declared.insert(signature.number);
    auto found = expected.find(signature.number);
    ASSERT_NE(found, expected.end()) << "declared but never shown";
    ASSERT_LE(signature.arg_count, host::kMaxMessageArgs);
    EXPECT_EQ(declared_kinds(signature), found->second);
  }
  for (const auto& [number, kinds] : expected) {
    EXPECT_TRUE(declared.count(number))
        << "message " << number << " is shown but not declared";
  }
}

TEST(MessageCatalogueTest, ArgumentGroupsNameOnlyShownMessages) {
  // Guards the expectations themselves: an argument row for a number that
  // no part shows would silently test nothing.
  const auto shown = all_shown_numbers();
  for (const auto& group : kArgumentGroups) {
    SCOPED_TRACE(group.what);
    for (int n : group.numbers) EXPECT_TRUE(shown.count(n)) << n;
  }
}

TEST(MessageCatalogueTest, DeclaresTheOptionsWithTheirKinds) {
  std::map<int, OptionKind> expected = {
      {quimet::kEntryKeyOption, OptionKind::kKey},
      {quimet::kQuickscanKeyOption, OptionKind::kKey},
      {quimet::kMaxTotalMessagesOption, OptionKind::kNumber},
      {quimet::kHeaderColourOption, OptionKind::kNumber},
      {quimet::kTextColourOption, OptionKind::kNumber},
  };
  for (int i = 0; i < quimet::kKeywordTextCount; ++i) {
    expected[quimet::kFirstKeywordOption + i] = OptionKind::kText;
  }
  EXPECT_EQ(expected.size(), 19u);  // 4, 6, 9, 10, 11 and 134..147

  std::map<int, OptionKind> declared;
  for (const auto& option : quimet::message_catalogue().options) {
    EXPECT_TRUE(declared.emplace(option.number, option.kind).second)
        << "option " << option.number << " declared twice";
  }
  EXPECT_EQ(declared, expected);
}

TEST(MessageCatalogueTest, MessagesAndOptionsShareNoNumber) {
  std::set<int> messages;
  for (const auto& signature : quimet::message_catalogue().messages) {
    messages.insert(signature.number);
  }
  for (const auto& option : quimet::message_catalogue().options) {
    EXPECT_FALSE(messages.count(option.number))
        << option.number << " is both a message and an option";
  }
}

TEST(MessageCatalogueTest, FindsTheSignatureOfEachDeclaredNumber) {
  for (const auto& signature : quimet::message_catalogue().messages) {
    EXPECT_EQ(quimet::find_message_signature(signature.number), &signature)
        << "message " << signature.number;
  }
}

TEST(MessageCatalogueTest, FindsNothingForNumbersItDoesNotShow) {
  struct Case {
    const char* name;
    int number;
  };
  const Case cases[] = {
      {"below every number", -1},
      {"an option number", quimet::kMaxTotalMessagesOption},
      {"the gap after 125", 126},
      {"the editor sub-state", 149},
      {"the search sub-state", 150},
      {"above every number", 157},
      {"far above", 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quimet::find_message_signature(c.number), nullptr);
  }
}

}  // namespace
