// The message-file reader, given any text as a message file.
//
// Besides not crashing, the reader must keep its promises: the entries it
// keeps have numbers in range, each once, in file order, with values of
// their kind; a load gives a file or errors, never both; and writing the
// kept entries out again (escaped the way a sysop would) reads back to the
// same entries without an error.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/catalogue/message_file.h"
#include "host/catalogue/message_file_parser.h"
#include "host/catalogue/open_message_files.h"
#include "module/messages/catalogue.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

using namespace quillmere::catalogue;
using quillmere::fuzz::shown;

// Turns the fuzz input into one message file and pushes it through the reader and both loaders,
// comparing their results with each other. The entries from parse_entries are the reference: they
// are checked on their own, then against what each loader stores, then against a second reading of
// the text rebuilt from them. A load may fail, but it must then say why. The rebuilt text must
// load wherever the input did.
constexpr std::string_view kFileName = "FUZZ.MCV";

const char* kind_word(EntryKind kind) {
  switch (kind) {
    case EntryKind::kNumberOption:
      return "number";
    case EntryKind::kKeyOption:
      return "key";
    case EntryKind::kTextOption:
      return "text";
    case EntryKind::kMessage:
      break;
  }
  return "";
}

// The text as it stands between the braces of a file: every brace and
// backslash escaped, every byte outside printable ASCII as an escape.
std::string escaped(std::string_view text) {
  // Bytes are taken as unsigned char, so the shift below gives an index from 0 to 15 even for high
  // bytes. Byte 0xE9 comes out as \xE9 and a newline as \x0A, always with two digits.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Writes one entry to a line, since escaping leaves no raw newline in the text. The entries' line
// numbers are not preserved, as the comment takes the first line and the input's own layout is
// gone.
std::string written_out(const std::vector<Entry>& entries) {
  std::string file = "# written out again\n";
  for (const Entry& entry : entries) {
    if (entry.kind == EntryKind::kMessage) {
      file += "message " + std::to_string(entry.number);
    } else {
      file += "option " + std::to_string(entry.number) + " " +
              kind_word(entry.kind);
    }
    file += " {" + escaped(entry.text) + "}\n";
  }
  return file;
}

bool is_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void check_kept_entries(const ParsedEntries& parsed) {
  // One slot more than the highest number, because kMaxEntryNumber is itself allowed.
  std::vector<bool> used(kMaxEntryNumber + 1, false);
  int last_line = 0;
  for (const Entry& entry : parsed.entries) {
    const std::string label = entry_label(entry.kind, entry.number);
    // The range must be checked before the number is used as an index into the table of used
    // numbers.
    FUZZ_CHECK(entry.number >= 0 && entry.number <= kMaxEntryNumber,
               label + " kept out of range");
    FUZZ_CHECK(!used[std::size_t(entry.number)], label + " kept twice");
    used[std::size_t(entry.number)] = true;
    // Equal line numbers pass, so several entries may start on one line.
    FUZZ_CHECK(entry.line >= last_line, label + " out of file order");
    last_line = entry.line;
    FUZZ_CHECK(entry.text.find('\0') == std::string::npos,
               label + " kept with a NUL byte");
    if (entry.kind == EntryKind::kNumberOption) {
      // std::from_chars accepts a minus sign but no plus, so a leading plus is dropped first:
      // "+12" is parsed as "12" and must match a number_value of 12.
      const std::string_view digits =
          entry.text.starts_with('+') ? std::string_view(entry.text).substr(1)
                                      : std::string_view(entry.text);
      long value = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // Comparing the end pointer makes the whole text count: "12x" would parse as 12 but stop one
      // character early. Empty text fails with an error.
      FUZZ_CHECK(error == std::errc() && end == digits.data() + digits.size() &&
                     value == entry.number_value,
                 label + " kept number value " +
                     std::to_string(entry.number_value) + " for " +
                     shown(entry.text));
    }
    // Only the characters are checked here; an empty key name passes.
    if (entry.kind == EntryKind::kKeyOption) {
      for (char c : entry.text) {
        FUZZ_CHECK(is_key_character(c),
                   label + " kept key name " + shown(entry.text));
      }
    }
  }
}

// Compares kind, number, text and value in order, but not the line, which may change when the
// entries are rewritten. The sizes are compared first because the loop indexes both lists by the
// first one's length.
void check_same_entries(const std::vector<Entry>& first,
                        const std::vector<Entry>& again) {
  FUZZ_CHECK(first.size() == again.size(),
             "written out and read again: " + std::to_string(first.size()) +
                 " entries became " + std::to_string(again.size()));
  for (std::size_t i = 0; i < first.size(); ++i) {
    const Entry& a = first[i];
    const Entry& b = again[i];
    const std::string label = entry_label(a.kind, a.number);
    FUZZ_CHECK(a.kind == b.kind && a.number == b.number,
               label + " read back as " + entry_label(b.kind, b.number));
    FUZZ_CHECK(a.text == b.text, label + " text " + shown(a.text) +
                                     " read back as " + shown(b.text));
    FUZZ_CHECK(a.number_value == b.number_value,
               label + " value changed on reading back");
  }
}

// A load gives the compiled file or errors, and the file holds exactly the
// entries the reader kept.
void check_load(const LoadResult& result, const ParsedEntries& parsed) {
  FUZZ_CHECK(result.ok() == result.errors.empty(),
             "a load gave both a file and errors, or neither");
  // A failed load has no file to look into, so only its error text is checked and the lookups
  // below are skipped.
  if (!result.ok()) {
    FUZZ_CHECK(!fatal_error_text(kFileName, result).empty(),
               "no text for a failed load");
    return;
  }
  FUZZ_CHECK(parsed.errors.empty(), "a file with reading errors loaded");
  check_same_entries(parsed.entries, result.file->entries());
  for (const Entry& entry : result.file->entries()) {
    FUZZ_CHECK(result.file->find(entry.number) != nullptr,
               entry_label(entry.kind, entry.number) + " not found");
    const std::string_view text = result.file->message_text(entry.number);
    // Only messages give their text here; an option's number must give empty text, even though
    // find knows the entry.
    FUZZ_CHECK(
        entry.kind == EntryKind::kMessage ? text == entry.text : text.empty(),
        "message_text of " + entry_label(entry.kind, entry.number));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const ParsedEntries parsed = parse_entries(kFileName, text);
  check_kept_entries(parsed);

  const LoadResult formats = parse_message_text(kFileName, text);
  check_load(formats, parsed);
  const LoadResult declared =
      load_message_text(kFileName, text, quimet::message_catalogue());
  check_load(declared, parsed);

  // The rewrite uses whatever entries were kept, even when the input had errors, so damaged files
  // are tested for the round trip too.
  const std::string again_text = written_out(parsed.entries);
  const ParsedEntries again = parse_entries(kFileName, again_text);
  FUZZ_CHECK(
      again.errors.empty(),
      "the kept entries written out do not read back: " + again.errors.front());
  check_same_entries(parsed.entries, again.entries);
  // Reading back without errors does not imply loading, so a rewritten file is held to each loader
  // only if the input passed that same one.
  if (formats.ok()) {
    FUZZ_CHECK(parse_message_text(kFileName, again_text).ok(),
               "written out again, the file's formats fail");
  }
  if (declared.ok()) {
    FUZZ_CHECK(
        load_message_text(kFileName, again_text, quimet::message_catalogue())
            .ok(),
        "written out again, the file fails the declaration");
  }
  return 0;
}
