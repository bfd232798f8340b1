// Composing through the host's editor and the one posting routine through
// which every new, edited, copied and moved message is stored.
//
// The message being written is the channel's ChannelArea message; its
// record position (record_position) names the stored message an edit
// rewrites. The dialogue runs through the prompts 114 (new or reply), 116
// (addressee), 105/106 (abandon?), 117 (anonymous?) and sub-state 149
// while the user is in the host's editor:
//
//   begin_message ──> 116 ──take_addressee──> 149 ──editor_completion──┐
//   choose_new_or_reply (R) ─────────────────> 149                     │
//   begin_edit ──> 116 (description) or 149                            │
//        ┌─────────────────────────────────────────────────────────────┘
//        ├─ abandoned with text ──> 105/106 ──confirm_abandon── Y:
//        end_composing │                                                  └──
//        N: 149 again ├─ blank text ──> 107, end_composing ├─ anonymity allowed
//        ──> 117 ──choose_anonymous──> post_message └─ otherwise ──>
//        post_message ──> end_composing
//
// `editing` (area flag) is set from begin_edit until end_composing, which
// every way out of composing passes through.
//
// Single-threaded: used only from inside a call from the host, with the
// writer's channel current.
#ifndef QUILLMERE_MODULE_WRITING_COMPOSE_H_
#define QUILLMERE_MODULE_WRITING_COMPOSE_H_

#include <cstdint>

#include "module/messages/message_names.h"

namespace quimet {

// Posting modes of post_message.
inline constexpr int kPostNew = 0;
inline constexpr int kPostCopy = 1;
inline constexpr int kPostMove = 2;

// Editor flags handed to the host's editor.
inline constexpr uint16_t kEditorNewMessage = 0x0C;
inline constexpr uint16_t kEditorKeywordList = 0x20;
inline constexpr uint16_t kEditorEdit = 0x40;
inline constexpr uint16_t kEditorReply = 0x48;
inline constexpr uint16_t kEditorResume = 0x00;

// Starts a new message (new_sub_board 1: the description of a new
// sub-board) and asks for the addressee (prompt 116).
void begin_message(int new_sub_board);

// The answer at prompt 114: N a new message, R a reply to the message in
// the channel area, anything else message 115.
void choose_new_or_reply();

// The addressee typed at prompt 116 (cut to 29 characters), then the
// editor. An empty line keeps the addressee shown.
void take_addressee();

// 1 when the user may not name an addressee (already reported, or status
// event 1 posted for the host to report), else 0.
int addressee_refused();

// Starts editing the message in the channel area (its position in
// record_position): prompt 116 for a description, else the editor.
void begin_edit();

// Hands the user to the host's editor with `editor_flags` (and the keyword
// list first when a description is written). Drops the unread rest of the
// input line and sets the sub-state to 149.
void open_editor(uint16_t editor_flags);

// The completion routine handed to the editor; always 1.
int16_t editor_completion(uint16_t host_flags);

// 1 when the text is empty or holds only white space.
int text_is_blank();

// The answer at prompts 105 and 106: Y abandons, N goes back to the editor
// (without the subject for an edit or a reply), anything else message 76.
void confirm_abandon();

// The answer at prompt 117: post anonymously (Y) or not (N).
void choose_anonymous();

// Stores the message in the channel area (mode kPostNew, kPostCopy or
// kPostMove; `anonymous` 1 posts it anonymously), reports it and ends
// composing.
void post_message(int mode, int anonymous);

// The storing part of post_message, without the end of composing: numbers
// the message, keeps the sub-board's counters, writes the record and then
// reports it (108 to 111). Returns 1 when the record was stored. Returns 0
// when nothing was stored; the table is then as it was before the call,
// and the reason, when it is the user's to know, is already printed (an
// edited message that has gone meanwhile: 129; a new sub-board whose
// number was taken or retired meanwhile: 90 or 91; a sub-board that has
// handed out the highest message number, or a write the record engine
// refused: 152).
int store_message(int mode, int anonymous);

// Ends composing; `count_reply` 1 raises the answered message's reply count.
void end_composing(int count_reply);

// 1 when the record at the channel's record_position is still the message
// in the channel area (same sub-board and number); the record file is then
// positioned on it (its bytes are in message_buffer). 0 when it has gone.
int message_still_stored();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_WRITING_COMPOSE_H_
