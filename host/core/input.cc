// The input line, its words and the word readers (module/host/input.h),
// working on the current channel's InputState.
#include "module/host/input.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/core/channel.h"
#include "host/core/host.h"
#include "module/host/text.h"

namespace quillmere::core {
namespace {

// Splits a channel's input line into words and hands them out in turn. InputState::store() fills
// the line, and split() marks each word with start and end pointers into it, so words are not
// NUL-terminated. The takers move next_word through those marks, and the host readers turn the
// words into letters, numbers or text. The module can change the same fields through the input
// accessors, and parse() then brings the marks up to date.
bool is_blank(char c) {
  return (host::char_class[static_cast<unsigned char>(c)] & host::kCharWhite) !=
         0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// atoi-style value of a word: optional sign, then the leading digits. 0
// when there are no digits or the value leaves [low, high].
long long word_number(std::string_view word, long long low, long long high) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
    negative = word[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < word.size() && is_digit(word[i]); ++i) {
    value = value * 10 + (word[i] - '0');
    // Past the widest bound there is no point in reading on: the result is
    // already out of range, and going on could overflow.
    if (value > high + 1 || value > -low) return 0;
  }
  // The loop lets a value one above high through because the sign is applied only here. For
  // int16_t, "-32768" is accepted while "32768" becomes 0.
  if (negative) value = -value;
  return (value < low || value > high) ? 0 : value;
}

InputState& current_input() { return Host::active().current().input; }

}  // namespace

std::string clean_line(std::string_view raw, int limit) {
  std::string line;
  std::size_t most = static_cast<std::size_t>(
      std::clamp(limit, 0, static_cast<int>(host::kInputLineMax)));
  for (char c : raw) {
    // The limit counts characters kept, not read: with limit 3, a tab followed by "abcd" gives
    // "abc".
    if (line.size() == most) break;
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    line.push_back(c);
  }
  return line;
}

void InputState::store(std::string_view text) {
  std::size_t n = std::min<std::size_t>(text.size(), host::kInputLineMax);
  // Clearing the whole array leaves NULs after the copied text, which is where split() finds its
  // end. It also means text must not point into line.
  std::memset(line, 0, sizeof line);
  std::memcpy(line, text.data(), n);
  length = static_cast<int>(n);
  rest_texts_.clear();
  split();
  next_word = 0;
}

void InputState::split() {
  line[host::kInputLineMax] = '\0';
  length = static_cast<int>(::strnlen(line, host::kInputLineMax));
  word_count = 0;
  char* p = line;
  char* end = line + length;
  while (word_count < host::kInputWordsMax) {
    while (p < end && is_blank(*p)) ++p;
    if (p == end) break;
    starts[word_count] = p;
    while (p < end && !is_blank(*p)) ++p;
    ends[word_count] = p;
    ++word_count;
  }
  split_length_ = length;
  split_count_ = word_count;
  std::copy(starts, starts + word_count, split_starts_);
  std::copy(ends, ends + word_count, split_ends_);
}

// Compares the marks, not the characters: text overwritten in place with the marks left alone does
// not count as replaced.
bool InputState::replaced_by_module() const {
  if (length != split_length_ || word_count != split_count_) return true;
  for (int i = 0; i < word_count; ++i) {
    if (starts[i] != split_starts_[i] || ends[i] != split_ends_[i]) return true;
  }
  return false;
}

void InputState::parse() {
  // This has to be asked before split(), which overwrites both the marks and the copies they are
  // compared with.
  bool replaced = replaced_by_module();
  split();
  if (replaced) {
    next_word = 0;
    rest_texts_.clear();
  }
  // An edited line may hold fewer words: a next_word of 4 with 2 words left becomes 2, the end of
  // the input.
  next_word = std::clamp(next_word, 0, word_count);
}

std::string_view InputState::take_word() {
  if (next_word < 0 || next_word >= word_count) return {};
  std::string_view word(
      starts[next_word],
      static_cast<std::size_t>(ends[next_word] - starts[next_word]));
  ++next_word;
  return word;
}

// Copies from the next word to the end of the last marked one, inner blanks included. The copy
// belongs to rest_texts_, so the pointer is dead once store() or a parse() that finds new marks
// clears it.
const char* InputState::take_rest() {
  if (next_word < 0 || next_word >= word_count) {
    next_word = std::max(next_word, word_count);
    return "";
  }
  const char* from = starts[next_word];
  const char* to = ends[word_count - 1];
  next_word = word_count;
  rest_texts_.emplace_back(from, static_cast<std::size_t>(to - from));
  return rest_texts_.back().c_str();
}

}  // namespace quillmere::core

namespace host {

using quillmere::core::current_input;

char* input_line() { return current_input().line; }
int& input_length() { return current_input().length; }
int& input_word_count() { return current_input().word_count; }
char** input_word_starts() { return current_input().starts; }
char** input_word_ends() { return current_input().ends; }
int& next_word() { return current_input().next_word; }

void parse_input() { current_input().parse(); }

int end_of_commands() {
  const auto& input = current_input();
  return input.next_word >= input.word_count ? 1 : 0;
}

char next_command_char() {
  std::string_view word = current_input().take_word();
  return word.empty() ? '\0' : to_upper(word.front());
}

// A result of 0 can also mean no word, no digits or a value out of range; end_of_commands()
// beforehand tells a missing word apart. "12abc" gives 12.
int16_t next_command_int() {
  return static_cast<int16_t>(quillmere::core::word_number(
      current_input().take_word(), std::numeric_limits<int16_t>::min(),
      std::numeric_limits<int16_t>::max()));
}

int32_t next_command_long() {
  return static_cast<int32_t>(quillmere::core::word_number(
      current_input().take_word(), std::numeric_limits<int32_t>::min(),
      std::numeric_limits<int32_t>::max()));
}

char next_yes_no() {
  std::string_view word = current_input().take_word();
  if (word.empty()) return '\0';
  char first = to_upper(word.front());
  return first;  // 'Y', 'N' or the word's own first letter
}

const char* rest_of_input() { return current_input().take_rest(); }

}  // namespace host
