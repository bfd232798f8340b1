// The small pieces of text work every part of the host's dialogue shares:
// reading an answer, wiping a password, naming the caller.
#ifndef QUILLMERE_HOST_ACCOUNTS_DIALOGUE_TEXT_H_
#define QUILLMERE_HOST_ACCOUNTS_DIALOGUE_TEXT_H_

#include <string>
#include <string_view>

#include "host/core/host.h"

namespace quillmere::accounts {

// `text` without the blanks before and after it.
std::string_view trimmed(std::string_view text);
// The first word of `line` (words are separated by blanks).
std::string_view first_word(std::string_view line);
// Whether `word` is the single letter `letter` (an upper-case letter), in
// either case.
bool is_letter(std::string_view word, char letter);
// Overwrites a password held in `secret` before it is let go.
void wipe(std::string& secret);
// The user id logged on at `channel`; empty when there is none.
std::string user_of(core::Host& host, int channel);

}  // namespace quillmere::accounts

#endif  // QUILLMERE_HOST_ACCOUNTS_DIALOGUE_TEXT_H_
