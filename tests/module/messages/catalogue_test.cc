// The module's declaration of its message file: the messages it declares
// are exactly the ones it has names for (the names its output calls take,
// so no routine can show a message the declaration lacks), each once, and
// the shipped data/QUIMET.MCV holds every one of them, its conversions
// fed by the declared arguments; the options carry the kinds the
// start-up reads them with. (That every call passes the declared arguments
// is asserted by print_message itself, in every test that runs a routine.)
#include "module/messages/catalogue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/catalogue/message_file.h"
#include "host/catalogue/printf_format.h"
#include "module/messages/message_names.h"

namespace {

using host::ArgKind;
using host::MessageSignature;
using host::OptionKind;

// Whether V is one of the enumerators of its enum: the compiler spells a
// named value by its name in the function's signature, any other as a cast
// ("(quimet::Message)3").
template <auto V>
constexpr bool is_enumerator() {
  const std::string_view signature = __PRETTY_FUNCTION__;
  const std::size_t at = signature.rfind("V = ");
  return at != std::string_view::npos && signature[at + 4] != '(';
}

// Every message number up to 999 holds a name or none; none above.
constexpr std::size_t kHighestNameSought = 1000;

template <std::size_t... N>
std::set<int> named_numbers(std::index_sequence<N...>) {
  std::set<int> named;
  ((is_enumerator<static_cast<quimet::Message>(N)>()
        ? static_cast<void>(named.insert(static_cast<int>(N)))
        : static_cast<void>(0)),
   ...);
  return named;
}

// The numbers of every Message enumerator.
std::set<int> message_names() {
  return named_numbers(std::make_index_sequence<kHighestNameSought>());
}

std::set<int> declared_numbers() {
  std::set<int> numbers;
  for (const auto& signature : quimet::message_catalogue().messages) {
    numbers.insert(signature.number);
  }
  return numbers;
}

std::vector<ArgKind> declared_kinds(const MessageSignature& signature) {
  return {signature.args, signature.args + signature.arg_count};
}

// The argument kinds a text's conversions consume, in order.
std::vector<ArgKind> conversion_kinds(std::string_view text) {
  std::vector<ArgKind> kinds;
  quillmere::catalogue::FormatScanner scanner(text);
  quillmere::catalogue::FormatPiece piece;
  while (scanner.next(piece)) {
    if (piece.kind == quillmere::catalogue::FormatPiece::Kind::kConversion) {
      kinds.push_back(quillmere::catalogue::argument_kind(piece.conversion));
    }
  }
  return kinds;
}

TEST(MessageCatalogueTest, DeclaresEachNumberOnceInAscendingOrder) {
  const auto& messages = quimet::message_catalogue().messages;
  ASSERT_FALSE(messages.empty());
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_LT(messages[i - 1].number, messages[i].number)
        << "at position " << i;
  }
}

TEST(MessageCatalogueTest, DeclaresExactlyTheNamedMessages) {
  const std::set<int> named = message_names();
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(named.count(quimet::kEntryPrompt), 1u);
  EXPECT_EQ(named.count(126), 0u) << "126 is no message";
  const std::set<int> declared = declared_numbers();
  for (int n : named) {
    EXPECT_TRUE(declared.count(n)) << "message " << n << " has a name but "
                                   << "is not declared";
  }
  for (int n : declared) {
    EXPECT_TRUE(named.count(n)) << "message " << n << " is declared but "
                                << "has no name";
  }
}

TEST(MessageCatalogueTest, TheShippedFileHoldsEveryMessageWithItsArguments) {
  const auto loaded = quillmere::catalogue::load_message_path(
      std::filesystem::path(QUILLMERE_SOURCE_DIR) / "data" / "QUIMET.MCV",
      quimet::message_catalogue());
  ASSERT_TRUE(loaded.ok()) << loaded.error_text();
  for (const auto& signature : quimet::message_catalogue().messages) {
    SCOPED_TRACE("message " + std::to_string(signature.number));
    ASSERT_LE(signature.arg_count, host::kMaxMessageArgs);
    const char* text = loaded.file->message_text(signature.number);
    ASSERT_NE(text, nullptr);
    // The text consumes a leading part of the declared arguments, each of
    // its kind (a help text may leave its reason text unused).
    const std::vector<ArgKind> used = conversion_kinds(text);
    const std::vector<ArgKind> declared = declared_kinds(signature);
    ASSERT_LE(used.size(), declared.size());
    EXPECT_EQ(used, std::vector<ArgKind>(declared.begin(),
                                         declared.begin() + used.size()));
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
