// Composing through the host's editor and the one posting routine through
// which every new, edited, copied and moved message is stored.
#ifndef QUILLMERE_MODULE_WRITING_COMPOSE_H_
#define QUILLMERE_MODULE_WRITING_COMPOSE_H_

#include <cstdint>

namespace quimet {

// Posting modes of post_message.
inline constexpr int kPostNew = 0;
inline constexpr int kPostCopy = 1;
inline constexpr int kPostMove = 2;

// Starts a new message (new_sub_board 1: the description of a new
// sub-board) and asks for the addressee.
void begin_message(int new_sub_board);

// The answer at prompt 114: a new message or a reply.
void choose_new_or_reply();

// The addressee typed at prompt 116.
void take_addressee();

// 1 when the user may not name an addressee (already reported), else 0.
int addressee_refused();

// Starts editing the message in the channel area.
void begin_edit();

// Hands the user to the host's editor with `editor_flags`.
void open_editor(uint16_t editor_flags);

// The completion routine handed to the editor; always 1.
int16_t editor_completion(uint16_t host_flags);

// 1 when the text is empty or holds only white space.
int text_is_blank();

// The answer at prompts 105 and 106: abandon the text or go back to it.
void confirm_abandon();

// The answer at prompt 117: post anonymously or not.
void choose_anonymous();

// Stores the message in the channel area (mode kPostNew, kPostCopy or
// kPostMove; `anonymous` 1 posts it anonymously).
void post_message(int mode, int anonymous);

// Ends composing; `count_reply` 1 raises the answered message's reply count.
void end_composing(int count_reply);

}  // namespace quimet

#endif  // QUILLMERE_MODULE_WRITING_COMPOSE_H_
