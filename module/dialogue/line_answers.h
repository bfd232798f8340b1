// The answers that mean the same at every prompt, for the input routine:
// an empty line, a word beginning with "?" (help) and the word "x" (back one
// level). Each acts on the user's current sub-state; help and exit drop the
// rest of the input line, so they end the processing of the line.
//
// Also the view of the next unread word that the input routine and its
// routing use to recognise these literal words.
//
// Single-threaded: used only from inside the input routine, with the user's
// channel current and the line parsed.
#ifndef QUILLMERE_MODULE_DIALOGUE_LINE_ANSWERS_H_
#define QUILLMERE_MODULE_DIALOGUE_LINE_ANSWERS_H_

#include <string>

namespace quimet {

// The next unread word of the input line as its own text (the empty text
// when every word has been consumed). Does not consume it.
std::string next_word_text();

// True when the next unread word begins with "?" / is the word "x" (the
// host's text comparison, so "X" counts too).
bool next_word_asks_help();
bool next_word_is_exit();

// An empty line at the current sub-state. At 116 the editor opens with the
// addressee unchanged; at 46 and 47 reading goes on at `cursor`; at 103 the
// current sub-board is left without a Director and prompt 84 is shown.
// Anywhere else the prompt's hidden default answer, when it has one,
// replaces the line as if the user had typed it (the next pass of the
// command loop handles it); without one the prompt is shown again.
void answer_empty_line();

// "?" at the current sub-state: the full menu, or after it the menu's help
// text and short prompt; the sub-board listing at the sub-board number
// prompts; the explanation at the search prompts; elsewhere the prompt
// again. Drops the rest of the line.
void answer_help();

// "x" at the current sub-state: leave the module from the main menu, else
// back one level (the menu above, or the last menu shown, or on with the
// reading a sub-task interrupted). Drops the rest of the line.
void answer_exit();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_DIALOGUE_LINE_ANSWERS_H_
