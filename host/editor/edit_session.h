// One user's session in the host's line editor: the subject question (when
// the caller offers the subject), then the text, typed line by line, with
// the editor's commands on lines of their own:
//
//   /S     save the text and finish        /L     list the text, numbered
//   /A     abandon the text                /D n   delete line n
//   /?     explain the commands
//
// Commands are recognised in either case, with blanks around them. Every
// other line is added to the end of the text, each line ending in a
// carriage return. The text never grows past the longest text the caller
// allows: a line that would not fit is refused with a notice and the text
// stays as it was. Control characters (ESC among them) are dropped from
// every line typed, so none reaches a stored text or subject.
//
// Wrapping. A line longer than the margin (the caller's columns less one,
// at most 79) is split at word boundaries into several lines of the text,
// as if typed one by one; a word longer than the margin is split where the
// margin falls. The split line is added whole or refused whole, so the
// longest text holds as for any line. Where the caller's terminal is
// echoed by the host (character mode), lines wrap as they are typed
// instead: typing_width() is where the connection wraps them, so that a
// typed line ends on the screen at the margin, after its prompt.
//
// States:
//
//   kSubject ──any line──> kText ──/S──> kDone (saved)
//     (only when a subject is offered)  └─/A──> kDone (abandoned)
//
// The session only edits text and answers with the texts to show; it
// knows nothing of channels or modules (editor.cc hands it the lines).
#ifndef QUILLMERE_HOST_EDITOR_EDIT_SESSION_H_
#define QUILLMERE_HOST_EDITOR_EDIT_SESSION_H_

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::editor {

struct EditorStart {
  int longest_text = 0;  // the text never holds more characters
  std::string text;      // the text to start from (cut to longest_text)
  bool offer_subject = false;
  std::string subject;    // shown, and kept on an empty answer
  int subject_limit = 0;  // longest subject accepted
  int margin = 79;        // longest line of the text (see wrap_margin)
};

// The widest line when the caller's window has `columns` (0: unknown): one
// less than the columns, so the cursor never wraps on its own, and at most
// 79, the width the board's texts are written for.
int wrap_margin(int columns);

// `line` split at blanks into pieces of at most `margin` characters (a
// word longer than the margin is cut where the margin falls). The blank a
// line is broken at is dropped. An empty line is one empty piece.
std::vector<std::string> wrap_line(std::string_view line, int margin);

enum class EditOutcome { kEditing, kSaved, kAbandoned };

class EditSession {
 public:
  explicit EditSession(EditorStart start);

  // Appends the opening to `out`: the subject question, or the
  // introduction and the first line prompt.
  void open(std::string& out);

  // One line typed by the user; appends the answer (notices, listings, the
  // next prompt) to `out`. kSaved or kAbandoned ends the session: later
  // lines are ignored and give kSaved or kAbandoned again.
  EditOutcome take_line(std::string_view line, std::string& out);

  // The text so far: lines, each ended by a carriage return (a text given
  // at the start may end without one). At most longest_text characters.
  const std::string& text() const { return text_; }
  // The subject: the one given at the start or the one typed.
  const std::string& subject() const { return subject_; }
  // Lines in the text.
  int line_count() const;

  // The most characters the line now being typed holds before its last
  // word moves to a new line (see the file comment): the margin less the
  // width of the line's prompt, and never less than kNarrowestTyping (or
  // the margin, when that is less), so that a window reported absurdly
  // narrow still takes words. 0 while the subject is asked and once the
  // session ended: those lines do not wrap.
  int typing_width() const;
  static constexpr int kNarrowestTyping = 10;

  // A new margin for the lines from now on (the caller's window changed);
  // the lines already in the text stay as they are.
  void set_margin(int margin) { margin_ = std::max(margin, 1); }

 private:
  enum class Stage { kSubject, kText, kDone };

  struct LineSpan {
    std::size_t start;
    std::size_t length;  // with its carriage return, when it has one
  };

  void take_subject(std::string_view line, std::string& out);
  void introduce(std::string& out) const;
  void prompt(std::string& out) const;
  std::string prompt_text() const;
  EditOutcome command(char letter, std::string_view argument, std::string& out);
  void add_line(const std::string& line, std::string& out);
  void list(std::string& out) const;
  void delete_line(std::string_view argument, std::string& out);
  LineSpan line_span(int n) const;  // n from 1 to line_count()
  std::size_t room() const;

  int longest_text_;
  int subject_limit_;
  int margin_;
  std::string text_;
  std::string subject_;
  Stage stage_;
  EditOutcome ended_ = EditOutcome::kEditing;
};

// `line` without control characters (bytes below 0x20 and DEL).
std::string without_control_characters(std::string_view line);

}  // namespace quillmere::editor

#endif  // QUILLMERE_HOST_EDITOR_EDIT_SESSION_H_
