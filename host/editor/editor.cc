// The host's editors as modules reach them (module/host/editor.h): the
// hand-off of a user to an EditSession (the line editor) or a ScreenSession
// (the full-screen editor), the capture of the channel's lines or keys
// while the session runs, and the completion call when it ends.
//
// The full-screen editor is used when the account chose it, the terminal
// is of a known size no smaller than the editor needs and not a dumb one,
// and the connection can hand on keys (key mode); otherwise the line
// editor. Both hand the module the same text and subject within the same
// limits.
//
// One capture object serves every channel: the host calls it inside a
// host call with the typing channel current, and the sessions are kept by
// channel number. A session ends in one of three ways:
//   save or abandon   the buffers receive the text and subject, the capture is
//              removed and the completion routine runs once, inside the
//              same host call (so the module's records are committed);
//   hang-up    the session is dropped; nothing is written back and the
//              completion routine is not called;
//   editor_done (from the completion routine, or a module giving up the
//              user) the capture is removed and the session forgotten.
#include "module/host/editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "host/core/host.h"
#include "host/editor/edit_session.h"
#include "host/editor/key_decoder.h"
#include "host/editor/screen_session.h"
#include "module/host/input.h"

namespace quillmere::editor {
namespace {

using core::Host;

// The full-screen editor and the keys it is reading.
struct ScreenEdit {
  ScreenSession session;
  KeyDecoder keys;
};

// A running edit (one of the two editors) and the module's buffers it ends
// into.
struct ActiveEdit {
  std::optional<EditSession> lines;
  std::optional<ScreenEdit> screen;
  char* text;
  int longest_text;
  char* subject;  // null: the subject was not offered
  int subject_size;
  host::EditorCompletion completion;
  int input_limit;  // the channel's line limit before the edit

  std::string edited_text() const {
    return screen ? screen->session.text() : lines->text();
  }
  const std::string& edited_subject() const {
    return screen ? screen->session.subject() : lines->subject();
  }
};

// The edits going on, by host and channel (a process may run several
// hosts).
using EditKey = std::pair<const Host*, int>;
std::map<EditKey, ActiveEdit>& active_edits() {
  static std::map<EditKey, ActiveEdit> edits;
  return edits;
}

void write_back(const ActiveEdit& edit) {
  const std::string text = edit.edited_text();
  const std::size_t length =
      std::min(text.size(), static_cast<std::size_t>(edit.longest_text));
  std::memcpy(edit.text, text.data(), length);
  edit.text[length] = '\0';
  if (edit.subject == nullptr) return;
  const std::string& subject = edit.edited_subject();
  const std::size_t room = static_cast<std::size_t>(edit.subject_size - 1);
  const std::size_t subject_length = std::min(subject.size(), room);
  // The whole field is written, so no longer subject shows past the end.
  std::memset(edit.subject, 0, room + 1);
  std::memcpy(edit.subject, subject.data(), subject_length);
}

class EditorCapture final : public core::LineCapture {
 public:
  void on_line(std::string_view line) override;
  void on_keys(std::string_view bytes) override;
  void on_hangup() override;
};

EditorCapture& editor_capture() {
  static EditorCapture capture;
  return capture;
}

// Ends the edit `found` of the active host's current channel: the buffers
// receive the text, the channel is given back (its line limit, lines
// instead of keys) and the completion runs once. The edit is taken out
// before the completion runs, which may hand the user to a new edit at
// once.
void end_edit(std::map<EditKey, ActiveEdit>::iterator found,
              EditOutcome outcome) {
  Host& host = Host::active();
  const int channel = host.current_channel_number();
  ActiveEdit ended = std::move(found->second);
  active_edits().erase(found);
  write_back(ended);
  core::Channel& ch = host.current();
  ch.input_limit = ended.input_limit;
  ch.wrap_width = 0;
  if (ended.screen && ch.sink != nullptr) (void)ch.sink->set_key_mode(false);
  host.remove_capture(channel);
  ended.completion(outcome == EditOutcome::kAbandoned ? host::kEditorAbandoned
                                                      : uint16_t{0});
}

void EditorCapture::on_line(std::string_view line) {
  Host& host = Host::active();
  const int channel = host.current_channel_number();
  auto found = active_edits().find({&host, channel});
  if (found == active_edits().end()) {
    host.remove_capture(channel);
    return;
  }
  // The full-screen editor reads keys; a line can only be one sent before
  // the connection went over to keys.
  if (!found->second.lines) return;
  std::string answer;
  // The margin follows the caller's window as it changes.
  found->second.lines->set_margin(wrap_margin(host.current().columns));
  const EditOutcome outcome = found->second.lines->take_line(line, answer);
  host.current().output.append(answer);
  host.current().wrap_width = found->second.lines->typing_width();
  if (outcome != EditOutcome::kEditing) end_edit(found, outcome);
}

// Keys after the one that ends the edit are dropped: they were typed into
// the editor's screen, not for what comes after it.
void EditorCapture::on_keys(std::string_view bytes) {
  Host& host = Host::active();
  auto found = active_edits().find({&host, host.current_channel_number()});
  if (found == active_edits().end() || !found->second.screen) return;
  ScreenEdit& screen = *found->second.screen;
  std::string answer;
  EditOutcome outcome = EditOutcome::kEditing;
  for (const char byte : bytes) {
    for (std::optional<Key> key =
             screen.keys.push(static_cast<unsigned char>(byte));
         key && outcome == EditOutcome::kEditing; key = screen.keys.pending()) {
      outcome = screen.session.take_key(*key, answer);
    }
    if (outcome != EditOutcome::kEditing) break;
  }
  host.current().output.append(answer);
  if (outcome != EditOutcome::kEditing) end_edit(found, outcome);
}

void EditorCapture::on_hangup() {
  Host& host = Host::active();
  active_edits().erase({&host, host.current_channel_number()});
}

std::string no_screen_editor_here() {
  return "\rThe full-screen editor needs an ANSI terminal of at least " +
         std::to_string(kLeastScreenColumns) + "x" +
         std::to_string(kLeastScreenRows) +
         " that sends each key as it is typed;\rthe line editor takes your "
         "text here.\r";
}

// Whether the user at `ch` gets the full-screen editor (see the file
// comment); puts the connection in key mode when so.
bool use_screen_editor(core::Channel& ch) {
  if (!ch.full_screen_editor || ch.columns < kLeastScreenColumns ||
      ch.rows < kLeastScreenRows || ch.sink == nullptr) {
    return false;
  }
  std::string type = ch.terminal_type;
  for (char& c : type) c = static_cast<char>(std::tolower(c));
  if (type == "dumb") return false;
  return ch.sink->set_key_mode(true);
}

}  // namespace
}  // namespace quillmere::editor

namespace host {

using quillmere::core::Host;
using quillmere::editor::active_edits;
using quillmere::editor::ActiveEdit;
using quillmere::editor::EditorStart;
using quillmere::editor::EditSession;
using quillmere::editor::ScreenEdit;
using quillmere::editor::ScreenSession;

void start_editor(int longest_text, char* text, int subject_size, char* subject,
                  EditorCompletion completion, uint16_t /*flags*/) {
  Host& host = Host::active();
  const int channel = host.current_channel_number();
  quillmere::core::Channel* ch = host.channel(channel);
  if (ch == nullptr || text == nullptr || completion == nullptr) return;
  const int longest = std::max(longest_text, 0);
  const bool offer_subject = subject != nullptr && subject_size > 1;
  EditorStart start;
  start.longest_text = longest;
  start.text.assign(text, strnlen(text, static_cast<std::size_t>(longest)));
  start.offer_subject = offer_subject;
  start.margin = quillmere::editor::wrap_margin(ch->columns);
  if (offer_subject) {
    start.subject.assign(
        subject, strnlen(subject, static_cast<std::size_t>(subject_size - 1)));
    start.subject_limit = subject_size - 1;
  }
  ActiveEdit edit{std::nullopt,
                  std::nullopt,
                  text,
                  longest,
                  offer_subject ? subject : nullptr,
                  subject_size,
                  completion,
                  ch->input_limit};
  std::string opening;
  if (quillmere::editor::use_screen_editor(*ch)) {
    edit.screen.emplace(
        ScreenEdit{ScreenSession(std::move(start), ch->columns, ch->rows), {}});
    edit.screen->session.open(opening);
  } else {
    // A caller who chose the full-screen editor is told why it is not the
    // one that opens.
    if (ch->full_screen_editor) {
      opening += quillmere::editor::no_screen_editor_here();
    }
    edit.lines.emplace(std::move(start));
    edit.lines->open(opening);
    // A line pasted while editing is kept whole, up to the longest line the
    // host takes, and wrapped into lines of the text; a line typed where
    // the host echoes wraps as it is typed.
    ch->input_limit = host::kInputLineMax;
    ch->wrap_width = edit.lines->typing_width();
  }
  ch->output.append(opening);
  active_edits().insert_or_assign({&host, channel}, std::move(edit));
  host.install_capture(channel, &quillmere::editor::editor_capture());
}

void editor_done(int channel) {
  Host& host = Host::active();
  quillmere::core::Channel* ch = host.channel(channel);
  if (ch != nullptr && ch->capture == &quillmere::editor::editor_capture()) {
    host.remove_capture(channel);
  }
  auto found = active_edits().find({&host, channel});
  if (found == active_edits().end()) return;
  if (ch != nullptr) {
    ch->input_limit = found->second.input_limit;
    ch->wrap_width = 0;
    if (found->second.screen && ch->sink != nullptr) {
      (void)ch->sink->set_key_mode(false);
    }
  }
  active_edits().erase(found);
}

}  // namespace host
