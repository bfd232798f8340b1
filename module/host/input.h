// The current channel's input line, split into words, and the readers that
// consume it word by word.
//
// The host stores each line a user sends (at most kInputLineMax characters,
// control characters removed) and resets the reading position. parse_input
// splits the line into words separated by blanks; the readers then consume
// words from next_word() on. Consumed words stay consumed for the rest of
// the line: a second parse_input does not go back over them. A module may
// replace the line in place (input_line, input_length and the word arrays)
// and call parse_input again, which then reads the new line from its first
// word.
//
// Texts returned by the readers stay valid until the next line arrives.
#ifndef QUILLMERE_MODULE_HOST_INPUT_H_
#define QUILLMERE_MODULE_HOST_INPUT_H_

#include <cstdint>

namespace host {

// The longest input line the host delivers, and the most words in it.
inline constexpr int kInputLineMax = 255;
inline constexpr int kInputWordsMax = (kInputLineMax + 1) / 2;

// The line: kInputLineMax + 1 writable bytes, NUL-terminated.
char* input_line();
int& input_length();

// The words of the parsed line: input_word_count() words, word i running
// from input_word_starts()[i] up to (not including) input_word_ends()[i].
int& input_word_count();
char** input_word_starts();
char** input_word_ends();

// Index of the first word not yet consumed.
int& next_word();

// Splits the line into words (see above); input_word_count() is 0 only for
// a line without words.
void parse_input();

// Nonzero when every word of the line has been consumed; 0 while unread
// words remain.
int end_of_commands();

// Consumes the next word and returns its first character upper-cased; 0
// when no word remains.
char next_command_char();

// Consumes the next word and returns its decimal value: an optional sign
// and the leading digits (atoi style). 0 when no word remains, the word
// does not start with a number, or the value does not fit the result type.
int16_t next_command_int();
int32_t next_command_long();

// Consumes the next word and returns 'Y' or 'N' when it begins with that
// letter (either case); any other word gives its upper-cased first
// character, no word gives 0.
char next_yes_no();

// Consumes every unread word and returns them as one text, from the first
// unread word to the end of the last, blanks between them as typed. The
// empty text when nothing remains.
const char* rest_of_input();

}  // namespace host

#endif  // QUILLMERE_MODULE_HOST_INPUT_H_
