// Reads the text of a message file into entries (message_file.h has the
// format's public side). Internal to the catalogue: callers use the load
// functions of message_file.h.
//
// The reader goes through the whole text and collects every error it
// finds, going on after each one where it can (at the next line, or after
// the faulty escape), so a sysop sees all faults of a file at once. An
// entry with an error is not kept.
//
// The format, one entry per line or spanning lines inside its braces:
//
//   # a comment (outside an entry, first non-blank character '#')
//   message <n> {<text>}
//   option  <n> number|key|text {<value>}    # a comment may follow '}'
//
// Inside braces: a line break (LF or CR LF) becomes one CR; escapes \\ \{
// \} \e \r \n \t \f \xHH (not \x00, which would end the text); a brace
// is always written escaped. An unescaped '{' on a later line of a text
// is reported as the text being unterminated, and reading goes on at the
// start of that line, where the next entry most likely begins. The number
// is 0..9999 and unique across messages and options. A number option holds
// an optionally signed decimal that fits a long; a key option letters,
// digits, '_' and '-', or nothing; a text option anything.
#ifndef QUILLMERE_HOST_CATALOGUE_MESSAGE_FILE_PARSER_H_
#define QUILLMERE_HOST_CATALOGUE_MESSAGE_FILE_PARSER_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/catalogue/message_file.h"

namespace quillmere::catalogue {

struct ParsedEntries {
  std::vector<Entry> entries;       // in file order, numbers unique
  std::vector<std::string> errors;  // "<file>:<line>: <fault>", file order
};

// Reads `text`, the whole content of the file `file_name` (the name is
// used only in the errors).
ParsedEntries parse_entries(std::string_view file_name, std::string_view text);

}  // namespace quillmere::catalogue

#endif  // QUILLMERE_HOST_CATALOGUE_MESSAGE_FILE_PARSER_H_
