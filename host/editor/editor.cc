// The host's line editor as modules reach it (module/host/editor.h): the
// hand-off of a user to an EditSession, the capture of the channel's lines
// while the session runs, and the completion call when it ends.
//
// One capture object serves every channel: the host calls it inside a
// host call with the typing channel current, and the sessions are kept by
// channel number. A session ends in one of three ways:
//   /S or /A   the buffers receive the text and subject, the capture is
//              removed and the completion routine runs once, inside the
//              same host call (so the module's records are committed);
//   hang-up    the session is dropped; nothing is written back and the
//              completion routine is not called;
//   editor_done (from the completion routine, or a module giving up the
//              user) the capture is removed and the session forgotten.
#include "module/host/editor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "host/core/host.h"
#include "host/editor/edit_session.h"
#include "module/host/input.h"

namespace quillmere::editor {
namespace {

using core::Host;

// A running edit and the module's buffers it ends into.
struct ActiveEdit {
  EditSession session;
  char* text;
  int longest_text;
  char* subject;  // null: the subject was not offered
  int subject_size;
  host::EditorCompletion completion;
  int input_limit;  // the channel's line limit before the edit
};

// The edits going on, by host and channel (a process may run several
// hosts).
using EditKey = std::pair<const Host*, int>;
std::map<EditKey, ActiveEdit>& active_edits() {
  static std::map<EditKey, ActiveEdit> edits;
  return edits;
}

void write_back(const ActiveEdit& edit) {
  const std::string& text = edit.session.text();
  const std::size_t length =
      std::min(text.size(), static_cast<std::size_t>(edit.longest_text));
  std::memcpy(edit.text, text.data(), length);
  edit.text[length] = '\0';
  if (edit.subject == nullptr) return;
  const std::string& subject = edit.session.subject();
  const std::size_t room = static_cast<std::size_t>(edit.subject_size - 1);
  const std::size_t subject_length = std::min(subject.size(), room);
  // The whole field is written, so no longer subject shows past the end.
  std::memset(edit.subject, 0, room + 1);
  std::memcpy(edit.subject, subject.data(), subject_length);
}

class EditorCapture final : public core::LineCapture {
 public:
  void on_line(std::string_view line) override;
  void on_hangup() override;
};

EditorCapture& editor_capture() {
  static EditorCapture capture;
  return capture;
}

void EditorCapture::on_line(std::string_view line) {
  Host& host = Host::active();
  const int channel = host.current_channel_number();
  auto found = active_edits().find({&host, channel});
  if (found == active_edits().end()) {
    host.remove_capture(channel);
    return;
  }
  std::string answer;
  const EditOutcome outcome = found->second.session.take_line(line, answer);
  host.current().output.append(answer);
  if (outcome == EditOutcome::kEditing) return;
  // The edit is taken out before the completion runs, which may hand the
  // user to a new edit at once.
  ActiveEdit ended = std::move(found->second);
  active_edits().erase(found);
  write_back(ended);
  host.current().input_limit = ended.input_limit;
  host.remove_capture(channel);
  ended.completion(outcome == EditOutcome::kAbandoned ? host::kEditorAbandoned
                                                      : uint16_t{0});
}

void EditorCapture::on_hangup() {
  Host& host = Host::active();
  active_edits().erase({&host, host.current_channel_number()});
}

}  // namespace
}  // namespace quillmere::editor

namespace host {

using quillmere::core::Host;
using quillmere::editor::active_edits;
using quillmere::editor::ActiveEdit;
using quillmere::editor::EditorStart;
using quillmere::editor::EditSession;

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
  ActiveEdit edit{EditSession(std::move(start)),
                  text,
                  longest,
                  offer_subject ? subject : nullptr,
                  subject_size,
                  completion,
                  ch->input_limit};
  // A line pasted while editing is kept whole, up to the longest line the
  // host takes, and wrapped into lines of the text.
  ch->input_limit = host::kInputLineMax;
  std::string opening;
  edit.session.open(opening);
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
  if (ch != nullptr) ch->input_limit = found->second.input_limit;
  active_edits().erase(found);
}

}  // namespace host
