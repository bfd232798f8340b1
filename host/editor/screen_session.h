// One user's session in the host's full-screen editor, for ANSI terminals
// of a known size. It takes keys (key_decoder.h) instead of lines and
// answers with the ANSI text that brings the caller's screen up to date.
//
// The screen: the text in rows 1 to rows-1, the status line (the line and
// column, the characters used of the most the text allows, the keys) in the
// last row, in reverse video. The keys:
//
//   characters       inserted at the cursor; a word typed past the margin
//                    (as for the line editor: wrap_margin) moves to a new
//                    line, a longer word is split where the margin falls
//   Enter            splits the line at the cursor; on a line holding only
//                    /S the text is saved, only /A it is abandoned
//   arrows, Home, End   move the cursor; Backspace and Delete remove a
//                    character or join two lines
//   Ctrl-Y           deletes the cursor's line
//   Ctrl-Z           saves;  Ctrl-C, or Esc then A, abandons
//   Ctrl-L           draws the whole screen again
//
// The text handed over is what the line editor hands over for the same
// lines: each line ended by a carriage return (empty lines at the end
// dropped), never longer than the longest text: a key that would make it
// longer is refused with a notice on the status line. When the caller
// offers the subject, it is asked first on a line of its own, as the line
// editor asks it.
//
// The session edits and draws only; it knows nothing of channels or
// modules (editor.cc hands it the keys).
#ifndef QUILLMERE_HOST_EDITOR_SCREEN_SESSION_H_
#define QUILLMERE_HOST_EDITOR_SCREEN_SESSION_H_

#include <string>
#include <vector>

#include "host/editor/edit_session.h"
#include "host/editor/key_decoder.h"

namespace quillmere::editor {

// The smallest window the full-screen editor works in; smaller or unknown
// sizes get the line editor.
inline constexpr int kLeastScreenColumns = 20;
inline constexpr int kLeastScreenRows = 5;

class ScreenSession {
 public:
  // `columns` and `rows`: the caller's window, at least the least above.
  ScreenSession(EditorStart start, int columns, int rows);

  // Appends the opening: the subject question, or the whole screen.
  void open(std::string& out);

  // One key; appends what updates the screen. kSaved or kAbandoned ends
  // the session (the screen is cleared for what follows); later keys are
  // ignored and give the same outcome again.
  EditOutcome take_key(const Key& key, std::string& out);

  // The text as it would be saved now; see the file comment.
  std::string text() const;
  const std::string& subject() const { return subject_; }

 private:
  enum class Stage { kSubject, kText, kDone };
  struct Snapshot {
    std::vector<std::string> lines;
    int row;
    int column;
  };

  void take_subject_key(const Key& key, std::string& out);
  EditOutcome edit(const Key& key);
  EditOutcome enter();
  void insert(char c);
  void backspace();
  void delete_forward();
  void delete_line();
  void join_with_next(int row);
  void rewrap(int row);
  void move(const Key& key);
  std::size_t saved_size() const;
  EditOutcome finish(EditOutcome outcome, std::string& out);

  void draw(std::string& out, bool everything);
  std::string status() const;
  int text_rows() const { return rows_ - 1; }

  int longest_text_;
  int subject_limit_;
  int columns_;
  int rows_;
  int margin_;
  Stage stage_;
  EditOutcome ended_ = EditOutcome::kEditing;
  std::string subject_;
  std::string typed_subject_;
  std::vector<std::string> lines_;  // at least one
  int row_ = 0;                     // the cursor, in lines_
  int column_ = 0;
  int top_ = 0;                     // the first line shown
  bool escape_ = false;             // Esc pressed: A abandons
  std::string notice_;              // shown on the status line once
  std::vector<std::string> shown_;  // the rows as last drawn, status last
};

}  // namespace quillmere::editor

#endif  // QUILLMERE_HOST_EDITOR_SCREEN_SESSION_H_
