// Terminal facts, the choice of character set and the translation of
// output: see connection.h.
#include "host/fronts/connection.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "host/charset/cp437.h"

namespace quillmere::fronts {

namespace {

// Zero and negative sizes both come back as 0, the "unknown" value, and are not raised to the
// fewest. Clamping happens while the value is still a long long, so the cast to int cannot
// overflow: 5 columns become 20, 1000 become 480.
int clamped_size(long long value, int fewest, int most) {
  if (value <= 0) return 0;
  return static_cast<int>(std::clamp<long long>(value, fewest, most));
}

}  // namespace

int clamped_columns(long long columns) {
  return clamped_size(columns, kFewestColumns, kMostColumns);
}

int clamped_rows(long long rows) {
  return clamped_size(rows, kFewestRows, kMostRows);
}

std::string terminal_type_of(std::string_view claimed) {
  std::string type;
  for (char c : claimed) {
    // Counts the characters kept so far, so dropped bytes do not use up the limit.
    if (type.size() == kLongestTerminalType) break;
    // The space (0x20) is dropped too, which keeps the type a single word in the space-separated
    // text of describe().
    if (c >= 0x21 && c <= 0x7E) type.push_back(c);
  }
  return type;
}

std::string describe(const TerminalFacts& facts) {
  std::string text = facts.type.empty() ? "?" : facts.type;
  text += ' ';
  text += facts.columns > 0 ? std::to_string(facts.columns) : "?";
  text += 'x';
  text += facts.rows > 0 ? std::to_string(facts.rows) : "?";
  switch (facts.utf8) {
    case Utf8Support::kUnknown:
      text += " charset ?";
      break;
    case Utf8Support::kNo:
      text += " not UTF-8";
      break;
    case Utf8Support::kYes:
      text += " UTF-8";
      break;
  }
  return text;
}

// Compares prefixes in lower case, so "ANSI-BBS" matches "ansi"; an empty type matches none.
bool is_ansi_bbs_terminal(std::string_view type) {
  std::string lower(type);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  constexpr std::array<std::string_view, 5> kPrefixes = {
      "ansi", "pcansi", "pc-ansi", "syncterm", "cterm"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view p) { return lower.starts_with(p); });
}

bool understands_ansi(const TerminalFacts& facts) {
  if (facts.answers_cursor_report || is_ansi_bbs_terminal(facts.type))
    return true;
  // The digit after "vt" decides: "vt100" and "vt220" pass, while "vt52" also has a digit in range
  // and must be excluded by name. The size test comes before the index, so a bare "vt" is never
  // read past its last character.
  std::string lower(facts.type);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // A VT100 and its successors; the VT52 before it knew no ANSI.
  if (lower.starts_with("vt") && lower.size() > 2 && lower[2] >= '1' &&
      lower[2] <= '5' && !lower.starts_with("vt52")) {
    return true;
  }
  constexpr std::array<std::string_view, 14> kPrefixes = {
      "xterm", "linux",   "screen", "tmux",       "rxvt",
      "putty", "konsole", "gnome",  "alacritty",  "kitty",
      "foot",  "wezterm", "cygwin", "st-256color"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view p) { return lower.starts_with(p); });
}

Charset choose_charset(const TerminalFacts& facts,
                       std::optional<Charset> account_choice) {
  if (account_choice) return *account_choice;
  if (facts.utf8 == Utf8Support::kYes) return Charset::kUtf8;
  if (facts.utf8 == Utf8Support::kNo) return Charset::kCp437;
  // Reached only when UTF-8 support is unknown; an empty type ends up with UTF-8.
  return is_ansi_bbs_terminal(facts.type) ? Charset::kCp437 : Charset::kUtf8;
}

void Connection::write_translated(std::string_view prepared) {
  if (charset_ == Charset::kCp437) return write_prepared(prepared);
  // The translation appends, so the previous output must be cleared first.
  translated_.clear();
  charset::append_cp437_as_utf8(prepared, translated_);
  write_prepared(translated_);
}

void Connection::deliver_keys(std::string_view bytes) {
  if (events_ == nullptr) return;
  if (charset_ == Charset::kCp437) {
    events_->connection_keys(*this, bytes);
    return;
  }
  // Starts empty for each read, so a combining accent can only change a character of the same
  // read, never one already delivered.
  std::string keys;
  keys.reserve(bytes.size());
  for (char byte : bytes) translate_key(static_cast<unsigned char>(byte), keys);
  // A read that ends inside a character may yield nothing; key_decoder_ holds the partial sequence
  // for the next call.
  if (!keys.empty()) events_->connection_keys(*this, keys);
}

// A refused sequence is one '?'; the byte that cut it short, when it starts
// something of its own, is read again.
void Connection::translate_key(unsigned char byte, std::string& out) {
  // With a sequence pending, even an ASCII byte must go through the decoder, which has to see that
  // the sequence broke off: 0xC3 followed by 'A' gives '?' and then, by the replay, 'A'.
  if (byte < 0x80 && !key_decoder_.pending()) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  const char32_t c = key_decoder_.push(byte);
  if (c == charset::Utf8Decoder::kMore) return;
  if (c == charset::Utf8Decoder::kInvalid) {
    out.push_back(charset::kUnknownCharacter);
    if (key_decoder_.take_replay()) translate_key(byte, out);
    return;
  }
  if (charset::is_combining_mark(c)) {
    // An accent that opens the read has nothing to join, and 0 means no composition. Otherwise the
    // letter is replaced in place: 'e' and U+0301 become the one byte 0x82.
    const char composed =
        out.empty() ? char(0) : charset::compose_cp437(out.back(), c);
    if (composed != 0) {
      out.back() = composed;
    } else {
      out.push_back(charset::kUnknownCharacter);
    }
    return;
  }
  out.push_back(charset::unicode_to_cp437(c));
}

}  // namespace quillmere::fronts
