// Showing one message: four header lines in the header colour, the text in
// the text colour, caret-bracket escapes converted where the sub-board
// allows it, the reader's last_read raised, and the output sent.
#include "module/reading/display.h"

#include <cstddef>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/clock.h"
#include "module/host/output.h"
#include "module/host/text.h"
#include "module/host/users.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/store/user_record.h"

namespace quimet {
namespace {

constexpr char kEscape = '\x1b';

// "\x1b[%d;%dm" for a colour setting 0..15: intensity 1 from 8 up, colour
// 30 + (v mod 8). The text lives in the rotating scratch buffer.
const char* colour_escape(int v) {
  return format_temp("\x1b[%d;%dm", v >= 8 ? 1 : 0, 30 + v % 8);
}

// The first header line: " <escape>#: <number>[ (<replies>)]  <label>".
void print_number_line(const MessageRecord& m) {
  const int16_t replies = m.reply_count;
  const char* reply_count = replies > 0 ? format_temp(" (%d)", replies) : "";
  print_text(" %s#: %s%s  %s\r", colour_escape(header_colour),
             host::long_text(m.number), reply_count, board_label());
}

void print_stamp_line(const MessageRecord& m) {
  print_text("    %s  %s\r", host::date_text(m.date), host::time_text(m.time));
}

// "Re: [(Reply to #<n>) ]<subject>[ (<note>)]".
void print_subject_line(const MessageRecord& m) {
  const int32_t reply_to = m.reply_to;
  const char* reply =
      reply_to != 0 ? format_temp("(Reply to #%s) ", host::long_text(reply_to))
                    : "";
  const char* note = m.note[0] != '\0' ? format_temp(" (%s)", m.note) : "";
  print_text("Re: %s%s%s\r", reply, m.subject, note);
}

// The real author of an anonymous message is shown to privileged readers
// and to the sub-board's Director only; everybody else sees "Anonymous".
bool reader_sees_real_author(int board) {
  return is_privileged() || is_director(board);
}

void print_author_line(const MessageRecord& m, int board) {
  const bool anonymous = (m.message_flags & kAnonymous) != 0;
  const char* real_author = anonymous && reader_sees_real_author(board)
                                ? format_temp(" (%s)", m.real_author)
                                : "";
  print_text("Fm: %s%s to %s\r", m.from, real_author, m.to);
}

// The display never lowers the mark, and message 0 (the description) is
// never above it.
void raise_last_read(int board, int32_t number) {
  if (!board_number_valid(board)) return;
  UserBoardRecord& record = area().user_record;
  if (number > record.last_read[board]) record.last_read[board] = number;
}

bool is_letter(char c) {
  return (host::char_class[static_cast<unsigned char>(c)] &
          host::kCharLetter) != 0;
}

// Cursor up, down, forward, back, position, save and restore: the only
// sequences besides the attribute ones that screen codes allow.
bool is_screen_letter(char c) {
  switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 's':
    case 'u':
      return true;
    default:
      return false;
  }
}

// The first letter at or after `from`, within one NUL-ended text of the
// output; NUL when the text ends first.
char first_letter_from(const char* text, std::size_t from, std::size_t size) {
  for (std::size_t i = from; i < size && text[i] != '\0'; ++i) {
    if (is_letter(text[i])) return text[i];
  }
  return '\0';
}

// Converts the caret pair at `p` (text[p] == '^', text[p + 1] == '[').
void convert_pair_at(host::PreparedOutput& out, std::size_t p,
                     bool screen_codes) {
  if (p + 2 < out.size() && out.data()[p + 2] == '[') out.erase(p + 1, 1);
  const char letter = first_letter_from(out.data(), p + 2, out.size());
  if (letter == 'm' || (screen_codes && is_screen_letter(letter))) {
    out.data()[p] = kEscape;
  }
}

}  // namespace

void display_message(int16_t clear_screen) {
  ChannelArea& a = area();
  const int board = a.current_board;
  const MessageRecord& m = a.message;
  print_text(clear_screen != 0 ? "\r\f" : "\r");
  print_number_line(m);
  print_stamp_line(m);
  print_subject_line(m);
  print_author_line(m, board);
  print_text("%s%s", colour_escape(text_colour), m.text());
  const int16_t flags = board_number_valid(board) ? table().flags[board] : 0;
  if ((flags & (kColourCodes | kScreenCodes)) != 0) convert_escapes();
  raise_last_read(board, m.number);
  const int channel = host::current_channel();
  host::send_output(channel);
  host::send_direct(channel, "\r");
}

// Walks the whole prepared output. A NUL left by a prompt's captured default
// reply ends the search for a sequence's letter but not the walk, so a
// message shown later in the same line is converted like any other.
void convert_escapes() {
  const int board = area().current_board;
  const int16_t flags = board_number_valid(board) ? table().flags[board] : 0;
  const bool screen_codes = (flags & kScreenCodes) != 0;
  host::PreparedOutput& out = host::output_buffer();
  for (std::size_t p = 0; p + 1 < out.size(); ++p) {
    if (out.data()[p] == '^' && out.data()[p + 1] == '[') {
      convert_pair_at(out, p, screen_codes);
    }
  }
}

}  // namespace quimet
