// One caller's connection as the board sees it, whatever front it came by
// (telnet, SSH, a web terminal). The board's server knows connections only
// through this interface; each front implements it over its own transport.
//
// What every front gives:
//   send(prepared)   prepared text ('\r' a line end, '\f' a clear screen, NUL
//                    bytes skipped), encoded the front's way;
//   set_echo(on)     hide typed characters (a password) or show them again;
//   line limit       the most characters one typed line keeps;
//   wrap width       where a line typed in character mode wraps (the line
//                    editor's, while it reads the lines);
//   close(message)   the last output, then the end of the connection;
//   remote_address   the caller's IP address as text;
//   terminal()       the caller's terminal as far as the front knows it.
//
// Lines typed reach the front's owner through ConnectionEvents, after the
// connection's stage (if one is set) has seen them.
//
// Character sets. Stored text and prepared text are CP437. A connection
// starts in CP437 (bytes as they are); set_charset(kUtf8) translates its
// output to UTF-8 on the way to the front (after any stage) and tells the
// front to read typed bytes as UTF-8. choose_charset() picks the set from
// what is known of the terminal.
//
// Colour. set_colour(false) takes the terminal's escape sequences out of
// the output (colour_filter.h), first of all: the stage and the
// translation see the text without them, and a clear screen ('\f', which
// fronts send as an ANSI sequence) as a line end.
//
// Stages. A pager (pager.h) sits at the connection,
// between the board and the front's encoder: set_stage() puts one in place,
// after which send() hands prepared text to the stage, which writes what it
// means to go out through StageOutput (now, or later: a pager holding a
// screenful), and every typed line passes the stage first (a pager's answer
// to its prompt is taken there and never reaches the board). Without a stage
// prepared text goes straight to the front.
//
// Key mode. A full-screen editor needs each key as it is typed, not lines:
// set_key_mode(true) asks the front to hand its data bytes on as they come
// (ConnectionEvents::connection_keys: no line assembly, no echo, the
// telnet commands already taken out) until set_key_mode(false). A front
// that cannot (a telnet client in line mode, a front without it) answers
// false and goes on delivering lines. The keys reach the board in CP437,
// as typed lines do: in a UTF-8 session each character is translated (a
// character split between two reads is put together; a sequence that is
// not UTF-8 and a character CP437 lacks become '?'; a combining accent
// composes with the character before it in the same read where CP437 has
// the composed letter, else is a '?'); control bytes and escape sequences
// pass as they are.
//
// Threading and lifetime: everything runs on the serve loop's thread. A
// front's connections are shared pointers; the ConnectionHub holds each
// until its transport is closed.
#ifndef QUILLMERE_HOST_FRONTS_CONNECTION_H_
#define QUILLMERE_HOST_FRONTS_CONNECTION_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/fronts/colour_filter.h"
#include "host/fronts/line_assembler.h"

namespace quillmere::fronts {

enum class Utf8Support { kUnknown, kNo, kYes };

// The caller's terminal. Each fact has an "unknown" value, which is what a
// front reports until it learns better (from a pty request, a telnet
// negotiation, a web terminal's message).
struct TerminalFacts {
  std::string type;  // "xterm-256color"; empty: unknown
  int columns = 0;   // 0: unknown
  int rows = 0;      // 0: unknown
  Utf8Support utf8 = Utf8Support::kUnknown;
  // The terminal answered a request for the cursor position (the telnet
  // front's character-set probe, cursor_report.h): it speaks ANSI. False
  // when it was never asked (SSH, the web terminal) or did not answer.
  bool answers_cursor_report = false;

  bool operator==(const TerminalFacts&) const = default;
};

// What a caller may claim of its terminal, whatever the front: a window
// size of 0 stays unknown, others are clamped to what a screen can be; a
// terminal type keeps at most kLongestTerminalType printable ASCII
// characters (it is logged, listed and compared).
inline constexpr int kFewestColumns = 20, kMostColumns = 480;
inline constexpr int kFewestRows = 4, kMostRows = 250;
inline constexpr std::size_t kLongestTerminalType = 40;
int clamped_columns(long long columns);
int clamped_rows(long long rows);
std::string terminal_type_of(std::string_view claimed);

// "xterm 80x24 UTF-8", "? ?x? charset ?": for the log and the who list.
std::string describe(const TerminalFacts& facts);

// Whether the terminal type names a terminal of the BBS world, which shows
// CP437 and ANSI ("ansi", "ansi-bbs", "pcansi", "syncterm"...).
bool is_ansi_bbs_terminal(std::string_view type);

// Whether the terminal shows ANSI colour and cursor sequences: it answered
// a cursor position request, or its type names an ANSI-BBS terminal, an
// xterm, a VT100 or later, the Linux console, screen, tmux, rxvt, PuTTY or
// their kind. An unknown type that never answered does not.
bool understands_ansi(const TerminalFacts& facts);

// The character set for a session: the account's choice when it made one;
// else what the front learnt (a telnet CHARSET agreement, a web terminal);
// else CP437 for an ANSI-BBS terminal type, UTF-8 for any other.
Charset choose_charset(const TerminalFacts& facts,
                       std::optional<Charset> account_choice = std::nullopt);

// Who the caller is, when the front logged it on itself (SSH authenticates
// before the session opens): the board then skips its User-ID prompt.
struct FrontLogon {
  enum class Kind {
    kNone,    // the board's logon dialogue asks
    kSignUp,  // the caller asked to sign up (User-ID NEW)
    kUser,    // logged on as user_id
  };
  Kind kind = Kind::kNone;
  std::string user_id;
};

class Connection;

// The side of a connection's events its owner (the ConnectionHub) takes.
// Ended: the connection stops delivering lines (hang-up, close, time-out,
// error). Closed: its transport is closed; nothing more happens. Both come
// once, from inside the connection's own calls and handlers, so the
// receiver must only note them and act later.
class ConnectionEvents {
 public:
  virtual void connection_line(Connection& connection, std::string line) = 0;
  virtual void connection_ended(Connection& connection) = 0;
  virtual void connection_closed(Connection& connection) = 0;
  // The terminal facts changed (a window-change, say). Optional.
  virtual void connection_terminal_changed(Connection&) {}
  // Data bytes typed while in key mode (see the file comment). Optional.
  virtual void connection_keys(Connection&, std::string_view) {}

 protected:
  ~ConnectionEvents() = default;
};

// Where a stage writes what is to go out: the front's encoder.
class StageOutput {
 public:
  virtual void write(std::string_view prepared) = 0;

 protected:
  ~StageOutput() = default;
};

// A translation or pager at the connection; see the file comment.
class ConnectionStage {
 public:
  virtual ~ConnectionStage() = default;
  // Prepared output on its way to the caller.
  virtual void output(std::string_view prepared, StageOutput& out) = 0;
  // A typed line on its way to the board; false when the stage took it.
  virtual bool input(std::string& line, StageOutput& out) = 0;
};

class Connection : private StageOutput {
 public:
  Connection(uint64_t id, std::string remote_address)
      : id_(id), remote_address_(std::move(remote_address)) {}
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Which front ("telnet", "ssh"): for the log.
  virtual std::string_view front() const = 0;

  // Used by the hub once the connection is registered: starts its I/O (and
  // its idle timer).
  virtual void start() = 0;
  // Used by the hub when it goes away: closes the transport at once and
  // reports nothing more.
  virtual void detach() = 0;

  // Queues prepared text (through the stage, if any). Ignored once the
  // connection is closing.
  void send(std::string_view prepared) {
    if (!colour_) {
      uncoloured_.clear();
      colour_filter_.filter(prepared, uncoloured_);
      // The front would clear the screen with an ANSI sequence: a line end
      // instead.
      std::replace(uncoloured_.begin(), uncoloured_.end(), '\f', '\r');
      prepared = uncoloured_;
    }
    if (stage_ != nullptr) {
      stage_->output(prepared, *this);
    } else {
      write_translated(prepared);
    }
  }

  // Colour off: the terminal's escape sequences are taken out of the
  // output (colour_filter.h) before it reaches the stage; on (as a
  // connection starts): output as it is.
  void set_colour(bool on) {
    colour_ = on;
    colour_filter_.reset();
  }
  bool colour() const { return colour_; }

  // The session's character set; see the file comment.
  void set_charset(Charset charset) {
    charset_ = charset;
    key_decoder_.reset();
    input_charset_changed(charset);
  }
  Charset charset() const { return charset_; }

  virtual void set_echo(bool on) = 0;
  virtual bool echo() const = 0;

  // Key mode on or off; whether the connection is now in the mode asked
  // for (turning it off always succeeds).
  virtual bool set_key_mode(bool on) { return !on; }

  // Clamped to 1..kMaxLineLimit.
  virtual void set_line_limit(std::size_t limit) = 0;
  virtual std::size_t line_limit() const = 0;

  // Where typed lines wrap, in characters (0: nowhere; see
  // LineAssembler::set_wrap_width). Only while the front echoes typed
  // characters: never in line mode, where the caller's client sends whole
  // lines, nor while echo is off. A front without echo of its own ignores
  // it.
  virtual void set_wrap_width(std::size_t) {}

  // Sends `message` (prepared text, may be empty) as the last output and
  // closes the connection once it is written. No line is delivered after
  // this call. Ignored unless open.
  virtual void close(std::string_view message = {}) = 0;
  // Whether lines are still delivered and output still accepted.
  virtual bool is_open() const = 0;

  virtual TerminalFacts terminal() const = 0;
  // Fronts that do not log callers on themselves keep the default.
  virtual FrontLogon logon() const { return {}; }

  // Puts `stage` between the board and the front (null removes it).
  void set_stage(std::unique_ptr<ConnectionStage> stage) {
    stage_ = std::move(stage);
  }
  // The stage in place; null when there is none.
  ConnectionStage* stage() const { return stage_.get(); }

  // A number no other connection of the hub has had.
  uint64_t id() const { return id_; }
  // The caller's IP address as text ("127.0.0.1", "::1").
  const std::string& remote_address() const { return remote_address_; }

  // A value the owner keeps with the connection (its channel number); -1
  // until set.
  int tag() const { return tag_; }
  void set_tag(int tag) { tag_ = tag; }

  // Used by the hub: where events go (null: nowhere).
  void set_events(ConnectionEvents* events) { events_ = events; }

 protected:
  // The front's encoder: prepared text onto the transport.
  virtual void write_prepared(std::string_view prepared) = 0;
  // The front reads typed bytes in `charset` from now on.
  virtual void input_charset_changed(Charset charset) = 0;

  // A front calls these for its events.
  void deliver_line(std::string line) {
    if (events_ == nullptr) return;
    if (stage_ != nullptr && !stage_->input(line, *this)) return;
    events_->connection_line(*this, std::move(line));
  }
  // Key-mode bytes as the terminal sent them; the board gets them in CP437
  // (see "Key mode" above).
  void deliver_keys(std::string_view bytes);
  void report_ended() {
    if (events_ != nullptr) events_->connection_ended(*this);
  }
  void report_closed() {
    if (events_ != nullptr) events_->connection_closed(*this);
  }
  void report_terminal_changed() {
    if (events_ != nullptr) events_->connection_terminal_changed(*this);
  }

 private:
  void write(std::string_view prepared) override { write_translated(prepared); }
  // The translation keeps '\r', '\f' and NUL, which the front's encoder
  // reads.
  void write_translated(std::string_view prepared);
  // Appends the CP437 form of one key-mode byte of a UTF-8 session.
  void translate_key(unsigned char byte, std::string& out);

  const uint64_t id_;
  const std::string remote_address_;
  ConnectionEvents* events_ = nullptr;
  std::unique_ptr<ConnectionStage> stage_;
  int tag_ = -1;
  Charset charset_ = Charset::kCp437;
  std::string translated_;  // reused for each UTF-8 output
  bool colour_ = true;
  ColourFilter colour_filter_;
  std::string uncoloured_;            // reused for each output with colour off
  charset::Utf8Decoder key_decoder_;  // a UTF-8 key half read
};

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_CONNECTION_H_
