// The composing dialogue and the one posting routine: starting a new
// message, a reply or an edit, the addressee and its check, the hand-off to
// the host's editor and back, the questions asked after the editor
// (abandon? anonymous?), and the storing of new, edited, copied and moved
// messages and of a new sub-board's description.
//
// A posting writes the record before it gives its notice (108 to 111), so
// that a write the record engine refuses is never reported as stored; the
// table changes of such a posting are taken back. Everything runs inside
// one host call, whose record changes the host commits together.
#include "module/writing/compose.h"

#include <cassert>
#include <cstring>
#include <limits>

#include "module/frame/module_state.h"
#include "module/frame/output.h"
#include "module/host/clock.h"
#include "module/host/editor.h"
#include "module/host/frame.h"
#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/records.h"
#include "module/host/text.h"
#include "module/host/users.h"
#include "module/layouts/text_field.h"
#include "module/prompts/prompts.h"
#include "module/reading/navigation.h"
#include "module/store/board_table.h"
#include "module/store/channel_area.h"
#include "module/store/message_record.h"
#include "module/store/user_record.h"
#include "module/writing/create_board.h"

namespace quimet {
namespace {

constexpr char kAllUsers[] = "All users";
constexpr char kAnonymousAuthor[] = "Anonymous";

// The notice of each reported posting mode: new, copy, move, edit in place.
constexpr Message kPostingNotice[] = {kMessageStored, kCopyStored, kMoveStored,
                                      kEditStored};
constexpr int kReportedEdit = 3;

// Above these the host's gate words refuse a chosen addressee.
constexpr uint16_t kGateStatusAbove = 12;  // user word: host status event 1
constexpr uint16_t kGateAccountAbove = 7;  // user word: message 131
constexpr uint16_t kGateHostAbove = 1;     // host word: message 130
constexpr int kGateStatusCode = 1;

bool editing() { return (area().area_flags & kEditing) != 0; }

int16_t board_flags() {
  const int f = area().current_board;
  return board_number_valid(f) ? table().flags[f] : int16_t{0};
}

void copy_name(char (&field)[kNameSize], const char* text) {
  set_text_field(field, text);
}

// A description is being written: the edit of message 0, or the new
// sub-board's description, numbered -1 until it is posted.
bool writing_description() {
  const ChannelArea& a = area();
  return (editing() && a.message.number == 0) || a.message.number == -1;
}

void print_keyword_list() {
  const char* const* k = keyword_texts;
  print_message(kSettingKeywords, k[1], k[2], k[3], k[4], k[5], k[6], k[7],
                k[8], k[9], k[10], k[11], k[12], k[13]);
}

void hand_to_editor(uint16_t editor_flags, bool offer_subject) {
  ChannelArea& a = area();
  (void)host::rest_of_input();
  host::current_user().sub_state = kInEditor;
  host::start_editor(max_text, a.message.text(), kSubjectSize,
                     offer_subject ? a.message.subject : nullptr,
                     editor_completion, editor_flags);
}

// ---- Posting -------------------------------------------------------------

// An edit rewrites its message in place; copies and moves never do.
bool in_place_edit(int mode) { return editing() && mode == kPostNew; }

// A new sub-board's number may have been created or retired by another
// sysop since it was chosen; then nothing of that sub-board may change.
bool number_still_free(int f) {
  if (board_exists(f) != 0) {
    print_message(kBoardExistsAlready);
    return false;
  }
  if ((table().flags[f] & kRetired) != 0) {
    print_message(kBoardNotYetPurged);
    return false;
  }
  return true;
}

// A sub-board retired while the text was being written takes nothing
// more, new or edited: the daily purge would delete it after it had been
// reported as stored.
bool board_still_live(int f) {
  if (board_exists(f) != 0) return true;
  print_message(kBoardRetiredMeanwhile);
  return false;
}

// Sub-board f has handed out the highest number a message can carry; a
// further number would overflow, so the sub-board takes no new message.
bool numbers_used_up(int f) {
  return table().high_message[f] == std::numeric_limits<int32_t>::max();
}

// The author fields of a new message (mode new) or the reset reply link of
// a copy or a move.
void set_author(int mode, int anonymous) {
  MessageRecord& m = area().message;
  const char* user_id = host::current_account().user_id;
  if (mode == kPostNew) {
    if (anonymous == 1) {
      copy_name(m.from, kAnonymousAuthor);
      m.message_flags = static_cast<int16_t>(m.message_flags | kAnonymous);
    } else {
      copy_name(m.from, user_id);
      m.message_flags = static_cast<int16_t>(m.message_flags & ~kAnonymous);
    }
    copy_name(m.real_author, user_id);
  } else {
    m.reply_to = 0;
  }
}

// Numbers the message: a new sub-board's description becomes message 0
// without a creation stamp and creates the sub-board; anything else takes
// the next number of the sub-board and is counted.
void assign_number(int f) {
  MessageRecord& m = area().message;
  if (m.number < 0) {
    m.number = 0;
    m.created_date = 0;
    m.created_time = 0;
    create_sub_board();
    return;
  }
  BoardTable& t = table();
  t.high_message[f] = t.high_message[f] + 1;
  m.number = t.high_message[f];
  t.message_count[f] = t.message_count[f] + 1;
  m.created_date = host::current_date();
  m.created_time = host::current_time();
}

// An edited description sets the sub-board up again from its keywords. A
// sysop may have retired the sub-board while the description was in the
// editor; the retirement stands.
void reapply_setting_keywords(int f) {
  const bool retired = (table().flags[f] & kRetired) != 0;
  apply_setting_keywords();
  if (retired)
    table().flags[f] = static_cast<int16_t>(table().flags[f] | kRetired);
}

// Everything of the message and the table a posting changes before the
// write. An in-place edit keeps its number, author fields, reply link,
// reply count and creation stamp, and the counters; an edited description
// sets the sub-board up again from its keywords.
void prepare_posting(int f, int mode, int anonymous, bool in_place) {
  MessageRecord& m = area().message;
  m.board = static_cast<int16_t>(f);
  if (!in_place) {
    set_author(mode, anonymous);
    m.reply_count = 0;
    assign_number(f);
  }
  m.date = host::current_date();
  m.time = host::current_time();
  if (in_place && m.number == 0) reapply_setting_keywords(f);
}

int stored_length(const MessageRecord& m) {
  return kMessageHeaderSize + 1 + static_cast<int>(std::strlen(m.text()));
}

bool write_message(bool in_place) {
  MessageRecord& m = area().message;
  seal_message(m);
  std::memset(m.reserved_192, 0, sizeof m.reserved_192);
  if (in_place) return host::update_record_sized(&m, stored_length(m)) != 0;
  return host::insert_record_sized(&m, stored_length(m)) != 0;
}

void log_unstored(int f, int32_t number) {
  const char* where =
      format_temp("sub-board %d, message %s", f, host::long_text(number));
  host::console_notice("A message could not be stored:", where);
}

}  // namespace

void begin_message(int new_sub_board) {
  ChannelArea& a = area();
  std::memset(&a.message, 0, static_cast<std::size_t>(message_record_length()));
  std::strcpy(a.message.to, kAllUsers);
  if (find_message(0) != 0) copy_name(a.message.to, message_buffer->to);
  if (new_sub_board == 1) {
    a.message.number = -1;
    print_message(kDescriptionComesNext);
  }
  show_prompt(kAddresseePrompt);
}

void choose_new_or_reply() {
  ChannelArea& a = area();
  switch (host::next_command_char()) {
    case 'N':
      begin_message(0);
      break;
    case 'R':
      a.message.reply_to = a.message.number;
      copy_name(a.message.to, a.message.from);
      std::memset(a.message.note, 0, sizeof a.message.note);
      open_editor(kEditorReply);
      break;
    default:
      error_reprompt(kAnswerNewOrReply);
      break;
  }
}

void take_addressee() {
  if (host::end_of_commands() == 0) {
    if (addressee_refused() != 0) return;
    // No earlier addressee may linger after the typed one's end.
    std::memset(area().message.to, 0, kNameSize);
    read_line_input(area().message.to);
  }
  open_editor(editing() ? kEditorEdit : kEditorNewMessage);
}

int addressee_refused() {
  if (is_privileged()) return 0;
  if ((board_flags() & kPostingUnchecked) != 0) return 0;
  const uint16_t user_gate = host::current_user().user_gate_word;
  if (user_gate > kGateStatusAbove) {
    host::post_status(host::current_channel(), kGateStatusCode);
    (void)host::rest_of_input();
    return 1;
  }
  if (host::host_gate_word() > kGateHostAbove ||
      user_gate > kGateAccountAbove) {
    error_reprompt(user_gate > kGateAccountAbove ? kAddresseeNotForAccount
                                                 : kAddresseeNotNow);
    return 1;
  }
  return 0;
}

void begin_edit() {
  ChannelArea& a = area();
  a.area_flags |= kEditing;
  print_message(kEditingBegins);
  if (a.message.number == 0) {
    show_prompt(kAddresseePrompt);
    return;
  }
  host::send_output(host::current_channel());
  open_editor(kEditorEdit);
}

void open_editor(uint16_t editor_flags) {
  if (writing_description()) {
    print_keyword_list();
    host::send_output(host::current_channel());
    editor_flags |= kEditorKeywordList;
  }
  hand_to_editor(editor_flags, true);
}

int16_t editor_completion(uint16_t host_flags) {
  host::select_message_file(message_file);
  host::select_record_file(messages_file);
  host::current_user().module_state = module_number;
  host::editor_done(host::current_channel());
  if ((host_flags & host::kEditorAbandoned) != 0) {
    if (area().message.text()[0] != '\0') {
      show_prompt(editing() ? kAbandonChangesPrompt : kAbandonMessagePrompt);
    } else {
      end_composing(0);
    }
  } else if (text_is_blank() != 0) {
    print_message(kTextBlank);
    end_composing(0);
  } else if ((board_flags() & kAnonymousAllowed) != 0) {
    show_prompt(kAnonymousPrompt);
  } else {
    post_message(kPostNew, 0);
  }
  host::send_output(host::current_channel());
  return 1;
}

int text_is_blank() {
  for (const char* p = area().message.text(); *p != '\0'; ++p) {
    if ((host::char_class[static_cast<unsigned char>(*p)] & host::kCharWhite) ==
        0) {
      return 0;
    }
  }
  return 1;
}

void confirm_abandon() {
  switch (host::next_yes_no()) {
    case 'Y':
      end_composing(0);
      break;
    case 'N': {
      const ChannelArea& a = area();
      hand_to_editor(kEditorResume, !editing() && a.message.reply_to == 0);
      break;
    }
    default:
      error_reprompt(kAnswerYesOrNo);
      break;
  }
}

void choose_anonymous() {
  switch (host::next_yes_no()) {
    case 'Y':
      post_message(kPostNew, 1);
      break;
    case 'N':
      post_message(kPostNew, 0);
      break;
    default:
      error_reprompt(kAnswerYesOrNo);
      break;
  }
}

void end_composing(int count_reply) {
  ChannelArea& a = area();
  a.area_flags = static_cast<int16_t>(a.area_flags & ~kEditing);
  const int32_t answered = a.message.reply_to;
  if (count_reply == 1 && answered != 0 && find_message(answered) != 0) {
    message_buffer->reply_count =
        static_cast<int16_t>(message_buffer->reply_count + 1);
    (void)host::update_record_sized(message_buffer,
                                    stored_length(*message_buffer));
  }
  (void)resume_reading();
}

int message_still_stored() {
  ChannelArea& a = area();
  if (host::get_record_at(message_buffer, a.record_position, 0) == 0) return 0;
  return message_buffer->board == a.message.board &&
                 message_buffer->number == a.message.number
             ? 1
             : 0;
}

int store_message(int mode, int anonymous) {
  assert(mode == kPostNew || mode == kPostCopy || mode == kPostMove);
  ChannelArea& a = area();
  const int f = a.current_board;
  if (!board_number_valid(f)) return 0;
  if (a.message.number >= 0 && !board_still_live(f)) return 0;
  const bool in_place = in_place_edit(mode);
  if (in_place && message_still_stored() == 0) {
    print_message(kNoSuchMessage, host::long_text(a.message.number));
    return 0;
  }
  if (!in_place && a.message.number < 0 && !number_still_free(f)) return 0;
  if (!in_place && a.message.number >= 0 && numbers_used_up(f)) {
    host::console_notice("A sub-board has no message numbers left:",
                         format_temp("sub-board %d", f));
    print_message(kPostingNotStored);
    return 0;
  }
  const BoardTable before = table();
  prepare_posting(f, mode, anonymous, in_place);
  if (!write_message(in_place)) {
    table() = before;
    log_unstored(f, a.message.number);
    print_message(kPostingNotStored);
    return 0;
  }
  print_message(kPostingNotice[in_place ? kReportedEdit : mode],
                host::long_text(a.message.number));
  host::send_output(host::current_channel());
  save_board_table();
  if (in_place)
    a.area_flags = static_cast<int16_t>(a.area_flags & ~kReturnToReading);
  print_text("\r");
  host::send_output(host::current_channel());
  return 1;
}

void post_message(int mode, int anonymous) {
  const bool in_place = in_place_edit(mode);
  const int stored = store_message(mode, anonymous);
  end_composing(stored == 1 && !in_place ? 1 : 0);
}

}  // namespace quimet
