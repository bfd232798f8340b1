// The default installation's message file, data/QUIMET.MCV, and module
// definition, data/QUIMET.MDF: the file passes the host's start-up check
// against the module's declaration, its prompts have exactly the hidden
// default answers intended, its colours are well formed and never bleed
// into what follows, every line fits an 80-column screen with the longest
// arguments, and its options hold values the module can work with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/catalogue/message_file.h"
#include "host/catalogue/safe_format.h"
#include "module/messages/catalogue.h"

namespace {

namespace fs = std::filesystem;
using quillmere::catalogue::CompiledMessageFile;
using quillmere::catalogue::EntryKind;

const fs::path kDataDir = fs::path(QUILLMERE_SOURCE_DIR) / "data";

class ShippedMessageFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto result = quillmere::catalogue::load_message_path(
        kDataDir / "QUIMET.MCV", quimet::message_catalogue());
    load_errors_ = result.error_text();
    file_ = std::move(result.file);
  }
  static void TearDownTestSuite() { file_.reset(); }
  void SetUp() override { ASSERT_NE(file_, nullptr) << load_errors_; }

  static std::string text(int n) { return file_->message_text(n); }

  inline static std::unique_ptr<CompiledMessageFile> file_;
  inline static std::string load_errors_;
};

std::vector<int> declared_messages() {
  std::vector<int> numbers;
  for (const auto& signature : quimet::message_catalogue().messages) {
    numbers.push_back(signature.number);
  }
  return numbers;
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

TEST_F(ShippedMessageFileTest, PassesTheStartUpCheck) {
  // SetUp has asserted it; the file must also not hold numbers the module
  // never shows, which would be dead texts a sysop edits in vain.
  std::set<int> declared;
  for (int n : declared_messages()) declared.insert(n);
  for (const auto& option : quimet::message_catalogue().options) {
    declared.insert(option.number);
  }
  for (const auto& entry : file_->entries()) {
    EXPECT_TRUE(declared.count(entry.number))
        << "line " << entry.line << ": entry " << entry.number
        << " is not used by the module";
  }
}

// Every text shown as a prompt, with the answer an empty line stands for:
// 'N' (read the next message) at the reading prompts and their full menus,
// none elsewhere.
std::map<int, char> prompt_defaults() {
  std::map<int, char> defaults;
  for (int n :
       {0,  14, 15, 17, 18, 22, 23,  24,  26,  27,  29,  30,  31,  33,  37,
        38, 40, 42, 46, 47, 72, 73,  75,  79,  83,  84,  85,  86,  87,  92,
        93, 94, 96, 97, 98, 99, 102, 103, 105, 106, 114, 116, 117, 118, 123}) {
    defaults[n] = 0;
  }
  for (int n : {54, 55, 57, 58, 60, 61, 63, 64, 66, 67, 69, 70}) {
    defaults[n] = 'N';
  }
  return defaults;
}

TEST_F(ShippedMessageFileTest, PromptsEndInTheirIntendedDefaultAnswer) {
  for (const auto& [number, expected] : prompt_defaults()) {
    SCOPED_TRACE("prompt " + std::to_string(number));
    const std::string prompt = text(number);
    ASSERT_FALSE(prompt.empty());
    const char last = prompt.back();
    if (expected == 0) {
      EXPECT_TRUE(is_white(last))
          << "ends in '" << last << "', which an empty answer would type";
    } else {
      EXPECT_EQ(last, expected);
    }
  }
}

// The ANSI sequences of a text, each from ESC to its final letter; an
// empty result string marks a sequence that never ends.
std::vector<std::string> escape_sequences(const std::string& s) {
  std::vector<std::string> found;
  for (std::size_t i = s.find('\x1b'); i != std::string::npos;
       i = s.find('\x1b', i + 1)) {
    std::size_t end = i + 1;
    if (end < s.size() && s[end] == '[') ++end;
    while (
        end < s.size() &&
        (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == ';')) {
      ++end;
    }
    found.push_back(end < s.size() ? s.substr(i, end - i + 1) : "");
  }
  return found;
}

bool is_colour_sequence(const std::string& sequence) {
  // ESC [ <intensity 0 or 1> ; <colour 30..37> m
  return sequence.size() == 7 && sequence.compare(0, 2, "\x1b[") == 0 &&
         (sequence[2] == '0' || sequence[2] == '1') && sequence[3] == ';' &&
         sequence[4] == '3' && sequence[5] >= '0' && sequence[5] <= '7' &&
         sequence[6] == 'm';
}

TEST_F(ShippedMessageFileTest, ColoursAreWellFormedAndEndInPlainText) {
  for (int number : declared_messages()) {
    SCOPED_TRACE("message " + std::to_string(number));
    const auto sequences = escape_sequences(text(number));
    for (const auto& sequence : sequences) {
      EXPECT_TRUE(is_colour_sequence(sequence))
          << "odd sequence \\e" << sequence.substr(1);
    }
    // Whatever follows a text (a listing, typed input, another text) is
    // shown in the normal colour.
    if (!sequences.empty()) {
      EXPECT_EQ(sequences.back(), "\x1b[0;37m");
    }
  }
}

std::vector<host::FormatArg> longest_arguments(int number,
                                               const CompiledMessageFile& f) {
  static const std::string kLabel = "S20/" + std::string(20, 'T');
  static const std::string kMarkedLabel = kLabel + " (read) (locked)";
  static const std::string kUserId(29, 'U');
  static const std::string kTopic(20, 'T');
  static const char* kReason = "you are the Director of this sub-board";
  static const char* kNumberText = "-2147483648";
  static const std::map<int, std::vector<host::FormatArg>> kByNumber = {
      {14, {"4.10"}},
      {17, {"4.10"}},
      {15, {"Quillmere"}},
      {18, {"Quillmere"}},
      {23, {kMarkedLabel.c_str()}},
      {24, {kLabel.c_str()}},
      {26, {kLabel.c_str()}},
      {27, {kLabel.c_str()}},
      {29, {"Director Options"}},
      {30, {"Director Options"}},
      {37, {"Read Options"}},
      {38, {"Read Options"}},
      {72, {"Quickscan"}},
      {73, {"Quickscan"}},
      {83, {"Sysop Options"}},
      {84, {"Sysop Options"}},
      {32, {kUserId.c_str()}},
      {155, {kUserId.c_str()}},
      {33, {kUserId.c_str(), "read/write", kUserId.c_str()}},
      {35, {kUserId.c_str(), "read/write"}},
      {40, {40}},
      {85, {20}},
      {92, {20}},
      {93, {20}},
      {75, {kTopic.c_str()}},
      {87, {20, kTopic.c_str()}},
      {116, {kUserId.c_str()}},
      {132, {'W'}},
      {133, {'W'}},
  };
  if (auto found = kByNumber.find(number); found != kByNumber.end()) {
    return found->second;
  }
  std::vector<host::FormatArg> args;
  switch (number) {
    case 16:
    case 25:
    case 28:
    case 36:
    case 53:
    case 56:
    case 59:
    case 62:
    case 65:
    case 68:
    case 71:
    case 82:
      return {kReason};
    case 108:
    case 109:
    case 110:
    case 111:
    case 121:
    case 127:
    case 129:
      return {kNumberText};
    case 101:
      for (int k = 1; k <= 13; ++k) {
        args.push_back(f.find(quimet::kFirstKeywordOption + k)->text.c_str());
      }
      return args;
  }
  if (number >= 54 && number <= 70) return {"Reading"};
  return {};
}

std::size_t visible_width(const std::string& line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      while (i < line.size() &&
             !std::isalpha(static_cast<unsigned char>(line[i]))) {
        ++i;
      }
      continue;
    }
    ++width;
  }
  return width;
}

TEST_F(ShippedMessageFileTest, LinesFitTheScreenWithTheLongestArguments) {
  for (const auto& signature : quimet::message_catalogue().messages) {
    SCOPED_TRACE("message " + std::to_string(signature.number));
    const auto args = longest_arguments(signature.number, *file_);
    ASSERT_EQ(args.size(), signature.arg_count)
        << "no longest arguments for this message";
    std::string shown;
    quillmere::catalogue::format_append(
        shown, file_->message_text(signature.number), args);
    std::size_t start = 0;
    for (std::size_t end; (end = shown.find('\r', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_LE(visible_width(shown.substr(start, end - start)), 79u)
          << shown.substr(start, end - start);
    }
    EXPECT_LE(visible_width(shown.substr(start)), 79u) << shown.substr(start);
  }
}

std::string upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(ShippedMessageFileTest, KeywordsCannotBeMistakenForEachOtherOrText) {
  std::vector<std::string> keywords;
  for (int k = 1; k <= 13; ++k) {
    keywords.push_back(
        upper(file_->find(quimet::kFirstKeywordOption + k)->text));
  }
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    SCOPED_TRACE("keyword " + std::to_string(i + 1) + " " + keywords[i]);
    EXPECT_FALSE(keywords[i].empty());
    EXPECT_LE(keywords[i].size(), 40u);  // searched from a 41-byte field
    for (std::size_t j = 0; j < keywords.size(); ++j) {
      if (j != i) {
        EXPECT_EQ(keywords[j].find(keywords[i]), std::string::npos)
            << "found inside keyword " << j + 1;
      }
    }
    // The shipped texts stand for ordinary prose: a keyword met there
    // would also be met in descriptions that never meant to set it.
    for (int number : declared_messages()) {
      EXPECT_EQ(upper(text(number)).find(keywords[i]), std::string::npos)
          << "found in message " << number;
    }
  }
  // The four value keywords (10..13) are followed by a number, and the
  // value is the first digit run from the keyword's own first character.
  for (std::size_t i = 9; i < 13; ++i) {
    EXPECT_TRUE(std::none_of(keywords[i].begin(), keywords[i].end(),
                             [](unsigned char c) { return std::isdigit(c); }))
        << "keyword " << i + 1 << " holds a digit";
  }
}

TEST_F(ShippedMessageFileTest, OptionsHoldWorkableValues) {
  struct Case {
    const char* name;
    int number;
    long minimum, maximum;
  };
  const Case numbers[] = {
      {"message cap", quimet::kMaxTotalMessagesOption, 1000, 32767},
      {"header colour", quimet::kHeaderColourOption, 1, 15},
      {"text colour", quimet::kTextColourOption, 1, 15},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.name);
    const auto* entry = file_->find(c.number);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->kind, EntryKind::kNumberOption);
    EXPECT_GE(entry->number_value, c.minimum);  // 0 is black on black
    EXPECT_LE(entry->number_value, c.maximum);
  }
  // Everybody may enter and use quickscan until a sysop says otherwise.
  for (int key : {quimet::kEntryKeyOption, quimet::kQuickscanKeyOption}) {
    SCOPED_TRACE("key option " + std::to_string(key));
    const auto* entry = file_->find(key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, EntryKind::kKeyOption);
    EXPECT_EQ(entry->text, "");
  }
}

TEST(ShippedModuleDefinitionTest, FirstLineAfterCommentsIsAShortTitle) {
  std::ifstream in(kDataDir / "QUIMET.MDF");
  ASSERT_TRUE(in) << "data/QUIMET.MDF cannot be read";
  std::string line, title;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    title = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    break;
  }
  EXPECT_FALSE(title.empty());
  EXPECT_LE(title.size(), 24u);
}

}  // namespace
