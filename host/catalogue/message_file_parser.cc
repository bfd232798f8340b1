/*
 * Reads message file text in one forward pass, driven by a cursor made of the position, the line
 * number and the start of that line. run() passes over blank lines and '#' comments and hands the
 * rest to parse_entry, which reads keyword, number, option kind and braced text in turn, each step
 * starting where the last one stopped. A fault is recorded and reading goes on, usually at the
 * next line, so one pass can report several. Only an entry that came through every step is stored.
 * Errors are returned beside the entries, so a caller must look at them before relying on the
 * entries.
 */
#include "host/catalogue/message_file_parser.h"

#include <charconv>
#include <cstdint>

#include "host/catalogue/printf_format.h"

namespace quillmere::catalogue {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_key_character(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '-';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte a one-letter escape stands for; -1 when the letter is none.
int simple_escape(char c) {
  switch (c) {
    case '\\':
    case '{':
    case '}':
      return c;
    case 'e':
      return 0x1B;
    case 'r':
      return '\r';
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'f':
      return '\f';
    default:
      return -1;
  }
}

enum class NumberValue { kValid, kMalformed, kTooLarge };

// The value of a number option: an optional sign, then decimal digits, the
// whole of it fitting a long.
NumberValue parse_number_value(std::string_view text, long& value) {
  const bool plus = !text.empty() && text.front() == '+';
  // from_chars reads a '-' itself but not a '+'.
  const std::string_view body = plus ? text.substr(1) : text;
  const std::string_view digits =
      !plus && !body.empty() && body.front() == '-' ? body.substr(1) : body;
  // The first character after the sign must be a digit. This refuses an empty value and a lone
  // sign, and also "+-5": there the '+' is removed, the '-' stays in digits, and from_chars would
  // otherwise accept the rest as -5.
  if (digits.empty() || !is_digit(digits.front())) {
    return NumberValue::kMalformed;
  }
  const char* end = body.data() + body.size();
  auto [rest, error] = std::from_chars(body.data(), end, value);
  // Tested before the trailing characters are looked at, so an overlong number followed by junk is
  // called too large, not malformed. The check below then refuses "12x", where from_chars stops at
  // the 'x' before the end.
  if (error == std::errc::result_out_of_range) return NumberValue::kTooLarge;
  if (error != std::errc() || rest != end) return NumberValue::kMalformed;
  return NumberValue::kValid;
}

// How the text between the braces read.
enum class BracedText { kClean, kFaulty, kUnterminated };

class EntryParser {
 public:
  EntryParser(std::string_view file_name, std::string_view text,
              ParsedEntries& out)
      : file_name_(file_name),
        text_(text),
        out_(out),
        index_(kMaxEntryNumber + 1, -1) {}

  void run() {
    // Every branch must move pos_ forward, or the loop would not end. parse_entry does so even for
    // an unterminated text, as it then goes back only to the start of a line after the one where
    // the entry began.
    while (!at_end()) {
      skip_blanks();
      if (at_end()) break;
      if (at_line_break()) {
        consume_line_break();
      } else if (peek() == '#') {
        skip_line();
      } else {
        parse_entry();
      }
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  bool at_line_break() const {
    return peek() == '\n' || (peek() == '\r' && pos_ + 1 < text_.size() &&
                              text_[pos_ + 1] == '\n');
  }
  void consume_line_break() {
    // CR LF is one break of two bytes. line_ and line_start_ must change together, because
    // read_braced_text returns to line_start_ without touching line_. The caller must have checked
    // at_line_break() first.
    pos_ += peek() == '\r' ? 2 : 1;
    ++line_;
    line_start_ = pos_;
  }
  // Blanks between tokens; a lone CR counts as one.
  void skip_blanks() {
    while (!at_end() &&
           (is_blank(peek()) || (peek() == '\r' && !at_line_break()))) {
      ++pos_;
    }
  }
  void skip_line() {
    while (!at_end() && !at_line_break()) ++pos_;
    if (!at_end()) consume_line_break();
  }
  // Returns a view into text_, empty when the first character is not accepted, and leaves the
  // cursor on the first character it refused.
  std::string_view read_while(bool (*accept)(char)) {
    const std::size_t start = pos_;
    while (!at_end() && accept(peek())) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // The rest of a token for an error message: up to a blank or the end of
  // the line, at most 24 characters.
  std::string token_here() const {
    std::size_t end = pos_;
    while (end < text_.size() && end - pos_ < 24 && !is_blank(text_[end]) &&
           text_[end] != '\n' && text_[end] != '\r') {
      ++end;
    }
    return visible_text(text_.substr(pos_, end - pos_));
  }

  void error(int line, const std::string& fault) {
    out_.errors.push_back(std::string(file_name_) + ":" + std::to_string(line) +
                          ": " + fault);
  }

  void parse_entry();
  bool read_number(std::string_view keyword, int& number);
  bool read_option_kind(int number, EntryKind& kind);
  BracedText read_braced_text(const std::string& label, std::string& text);
  bool read_escape(std::string& text);
  bool read_hex_escape(std::string& text);
  bool finish_line(const std::string& label);
  bool convert_value(Entry& entry, const std::string& label);
  void store(Entry entry, const std::string& label);

  std::string_view file_name_;
  std::string_view text_;
  ParsedEntries& out_;
  std::vector<int32_t> index_;  // number -> position in out_.entries, or -1
  std::size_t pos_ = 0;
  int line_ = 1;
  std::size_t line_start_ = 0;  // where line_ begins
};

void EntryParser::parse_entry() {
  Entry entry;
  entry.line = line_;
  const std::string_view keyword = read_while(is_letter);
  if (keyword != "message" && keyword != "option") {
    // Steps back over the letters already read so that the error shows the whole token: "mesage2"
    // is quoted in full, not just as "2".
    pos_ -= keyword.size();
    error(line_,
          "expected 'message <n> {text}' or 'option <n> <kind> {value}'"
          ", found '" +
              token_here() + "'");
    return skip_line();
  }
  if (!read_number(keyword, entry.number)) return skip_line();
  entry.kind = EntryKind::kMessage;
  if (keyword == "option" && !read_option_kind(entry.number, entry.kind)) {
    return skip_line();
  }
  const std::string label = entry_label(entry.kind, entry.number);
  skip_blanks();
  if (at_end() || peek() != '{') {
    error(line_, label + ": expected '{', found '" +
                     (at_end() ? std::string() : token_here()) + "'");
    return skip_line();
  }
  ++pos_;
  const BracedText braced = read_braced_text(label, entry.text);
  // The cursor already stands at the start of the next entry or at the end of the text. Skipping a
  // line here would lose that next entry.
  if (braced == BracedText::kUnterminated) return;
  // finish_line must come first in the condition. With the operands swapped, a faulty text would
  // leave the rest of its line unread, and run() would take a trailing remark there for a new
  // entry.
  const bool clean = finish_line(label) && braced == BracedText::kClean;
  // Conversion comes before storing, so an entry with a bad value does not claim its number and a
  // later entry may still use it.
  if (clean && convert_value(entry, label)) store(std::move(entry), label);
}

bool EntryParser::read_number(std::string_view keyword, int& number) {
  const std::size_t blanks_at = pos_;
  skip_blanks();
  const std::string token = at_end() ? std::string() : token_here();
  const std::string_view digits = read_while(is_digit);
  // Holds when at least one blank stood before the digits. In "message87" the digits begin right
  // at blanks_at, so the entry is refused.
  const bool separated = pos_ - digits.size() > blanks_at;
  // The number must end at a blank, a brace or the end of the line: "87{" is accepted and "87a" is
  // not.
  const bool ends_well = at_end() || is_blank(peek()) || peek() == '{' ||
                         at_line_break() || peek() == '\r';
  if (!separated || digits.empty() || !ends_well) {
    error(line_, "'" + std::string(keyword) +
                     "' must be followed by a blank and a number from 0 to "
                     "9999, found '" +
                     token + "'");
    return false;
  }
  number = 0;
  // Stops adding digits once the value has left the range, so a long run cannot overflow the int.
  // For "123456789" it stops at 12345, which the test below refuses. Leading zeros do no harm:
  // "0087" gives 87.
  for (char c : digits) {
    if (number <= kMaxEntryNumber) number = number * 10 + (c - '0');
  }
  if (number > kMaxEntryNumber) {
    error(line_, std::string(keyword) + " number " + token +
                     " is out of range (0 to 9999)");
    return false;
  }
  return true;
}

bool EntryParser::read_option_kind(int number, EntryKind& kind) {
  skip_blanks();
  // Taken before read_while moves the cursor, so that the error can quote the token from its
  // start.
  const std::string token = at_end() ? std::string() : token_here();
  const std::string_view word = read_while(is_letter);
  if (word == "number") {
    kind = EntryKind::kNumberOption;
  } else if (word == "key") {
    kind = EntryKind::kKeyOption;
  } else if (word == "text") {
    kind = EntryKind::kTextOption;
  } else {
    error(line_, "option " + std::to_string(number) + ": unknown kind '" +
                     token + "' (expected number, key or text)");
    return false;
  }
  return true;
}

// Reads up to and including the closing brace; every fault is reported.
// An unescaped '{' is refused: on a later line of the text it means the
// text is unterminated (the '{' is taken to open the next entry).
BracedText EntryParser::read_braced_text(const std::string& label,
                                         std::string& text) {
  // Kept because line_ moves on with the text. It names the line where an unterminated text began
  // and tells a '{' on that line from one further down.
  const int start_line = line_;
  bool clean = true;
  while (!at_end()) {
    const char c = peek();
    if (c == '}') {
      ++pos_;
      return clean ? BracedText::kClean : BracedText::kFaulty;
    }
    if (at_line_break()) {
      consume_line_break();
      // A line break inside the text is stored as a single CR, whether the file uses LF or CR LF,
      // so both kinds of file give the same text.
      text += '\r';
    } else if (c == '\\') {
      ++pos_;
      // read_escape is called before clean is looked at. The other way round, the first fault
      // would stop later escapes from being consumed and reported.
      clean = read_escape(text) && clean;
    } else if (c == '{' && line_ == start_line) {
      error(line_, label + ": '{' inside the text (write \\{ for a brace)");
      clean = false;
      ++pos_;
    } else if (c == '{') {
      // Most likely the text was never closed and this line holds the next
      // entry: say so, and read on from the start of this line.
      error(start_line, label +
                            ": unterminated text (missing '}' before the "
                            "'{' on line " +
                            std::to_string(line_) + ")");
      pos_ = line_start_;
      return BracedText::kUnterminated;
    } else if (c == '\0') {
      // Texts are handed out as C strings, where a NUL would cut off what follows it.
      error(line_, label + ": the text holds a NUL byte");
      clean = false;
      ++pos_;
    } else {
      text += c;
      ++pos_;
    }
  }
  error(start_line, label + ": unterminated text (missing '}')");
  return BracedText::kUnterminated;
}

// After a backslash.
bool EntryParser::read_escape(std::string& text) {
  if (at_end()) return false;  // reported as unterminated
  // The break is left unread so that read_braced_text consumes it and the line count stays right.
  if (at_line_break()) {
    error(line_, "unknown escape '\\' at the end of a line");
    return false;
  }
  const char c = peek();
  if (c == 'x') {
    ++pos_;
    return read_hex_escape(text);
  }
  const int byte = simple_escape(c);
  ++pos_;
  if (byte < 0) {
    error(line_,
          "unknown escape '\\" + visible_text(std::string_view(&c, 1)) + "'");
    return false;
  }
  text += static_cast<char>(byte);
  return true;
}

// After "\x": two hex digits, a byte other than NUL.
bool EntryParser::read_hex_escape(std::string& text) {
  const int high = at_end() ? -1 : hex_value(peek());
  // The second digit is looked at only when the first is valid and another character exists, which
  // keeps the access within text_.
  const int low =
      high < 0 || pos_ + 1 >= text_.size() ? -1 : hex_value(text_[pos_ + 1]);
  if (high < 0 || low < 0) {
    // Show what stood there, as far as it looks like part of the escape.
    std::size_t end = pos_;
    while (end < text_.size() && end - pos_ < 2 &&
           (is_letter(text_[end]) || is_digit(text_[end]))) {
      ++end;
    }
    // Nothing after the 'x' has been consumed at this point. In "\x4}" the '4' is then read as
    // plain text and the '}' still closes the text, so the fault stays within this entry.
    error(line_, "escape '\\x" + visible_text(text_.substr(pos_, end - pos_)) +
                     "' needs two hex digits");
    return false;
  }
  pos_ += 2;
  if (high == 0 && low == 0) {
    error(line_,
          "escape '\\x00' is not allowed: a NUL byte would end the text");
    return false;
  }
  // "\x1B" gives 1 * 16 + 11 = 27, the same byte as "\e".
  text += static_cast<char>(high * 16 + low);
  return true;
}

// After the closing brace: blanks and an optional comment, then the end of
// the line.
bool EntryParser::finish_line(const std::string& label) {
  skip_blanks();
  // The last line of a file needs no line break.
  if (at_end()) return true;
  if (at_line_break()) {
    consume_line_break();
    return true;
  }
  if (peek() == '#') {
    skip_line();
    return true;
  }
  error(line_, label + ": unexpected text after '}': '" + token_here() + "'");
  // The line is consumed on failure too, so the caller can go straight on to the next entry
  // whatever the result.
  skip_line();
  return false;
}

// Checks the value by kind and fills number_value for number options; messages and text options
// pass unchanged. Errors use entry.line because line_ has already moved beyond the entry. An empty
// value is malformed for a number option, while an empty key name has no character to refuse and
// passes.
bool EntryParser::convert_value(Entry& entry, const std::string& label) {
  if (entry.kind == EntryKind::kNumberOption) {
    switch (parse_number_value(entry.text, entry.number_value)) {
      case NumberValue::kValid:
        break;
      case NumberValue::kMalformed:
        error(entry.line, label + ": '" + visible_text(entry.text) +
                              "' is not a decimal number");
        return false;
      case NumberValue::kTooLarge:
        error(entry.line, label + ": number '" + visible_text(entry.text) +
                              "' is too large");
        return false;
    }
  }
  if (entry.kind == EntryKind::kKeyOption) {
    for (char c : entry.text) {
      if (!is_key_character(c)) {
        error(entry.line, label + ": key name '" + visible_text(entry.text) +
                              "' may hold only letters, digits, '_' and '-'");
        return false;
      }
    }
  }
  return true;
}

void EntryParser::store(Entry entry, const std::string& label) {
  // One table serves messages and options, so "option 5" after "message 5" is a duplicate. The
  // first entry keeps the number, and the later one is reported with the line of the first and
  // dropped.
  const int32_t earlier = index_[std::size_t(entry.number)];
  if (earlier >= 0) {
    const Entry& first = out_.entries[std::size_t(earlier)];
    error(entry.line, label + ": number " + std::to_string(entry.number) +
                          " is already used by " +
                          entry_label(first.kind, first.number) + " at line " +
                          std::to_string(first.line));
    return;
  }
  // The size before push_back is the position the new entry will take, so the slot must be set
  // first. Positions are stored instead of pointers because the vector may move its elements as it
  // grows.
  index_[std::size_t(entry.number)] = int32_t(out_.entries.size());
  out_.entries.push_back(std::move(entry));
}

}  // namespace

// The parser holds views of both arguments and a reference to out, which is enough because it
// lives only for this statement. The result owns its strings and does not depend on text
// afterwards.
ParsedEntries parse_entries(std::string_view file_name, std::string_view text) {
  ParsedEntries out;
  EntryParser(file_name, text, out).run();
  return out;
}

}  // namespace quillmere::catalogue
