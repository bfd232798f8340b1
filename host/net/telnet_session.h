// One telnet conversation, apart from the socket that carries it: option
// negotiation, echo and line assembly. (Prepared output is translated by
// append_prepared_text, prepared_text.h, straight into the connection's
// queue.)
//
// Bytes from the client go in through receive(); completed lines and the
// bytes to write to the client come out through the Delegate. The session
// never blocks and holds no socket, so tests drive it with plain byte
// strings.
//
// Character mode and line mode. start_negotiation() offers the server's
// echo and suppress-go-ahead. A client that agrees (sends DO ECHO) is in
// character mode: it sends each key as typed and the session echoes
// printable characters, "\b \b" for an erased one and CR LF at a line end.
// A client that refuses or never answers (a line-mode client, a raw socket)
// echoes and edits locally and sends whole lines; the session echoes
// nothing. Hidden input (set_echo(false), for a password) echoes no
// characters in character mode; in line mode the session asks the client
// to stop its local echo (WILL ECHO) and withdraws that (WONT ECHO) when
// echo is set back on.
//
// Wrapping (set_wrap_width): in character mode with echo on, a line typed
// past the width wraps (LineAssembler::set_wrap_width); the session erases
// the word that moves from the screen, echoes the line end, delivers the
// line and then echoes the word again, after the reply to the line.
//
// Key mode (set_key_mode, character mode only): the data bytes go to
// Delegate::session_keys as they come, with no line assembly and no echo
// (the full-screen editor draws the screen itself); an Erase Character
// command arrives as a backspace byte.
//
// The terminal probe (fronts/cursor_report.h), started with the
// negotiation: the client's answers are awaited; a client that agrees to
// character mode gets the character-set probe, and its cursor report tells
// whether the terminal shows UTF-8. The probe is not sent to a line-mode
// client (its terminal's answer would sit in the client's line, on the
// caller's screen, until Enter) nor when CHARSET agreed UTF-8. The facts
// are complete (Delegate::session_ready, once) at the first of: the report,
// a CHARSET agreement, a refusal of the server's echo, probe_timed_out();
// the probe's test character is erased then. A report that comes later
// still counts (the terminal answered where the cursor was when it was
// asked) and changes the facts; any report marks the terminal as one that
// answers (TerminalFacts::answers_cursor_report). Reports are dropped from
// the typed lines like any escape sequence.
//
// Not thread-safe. The delegate may call set_echo(),
// set_line_limit() and stop_input() from its callbacks, never receive().
#ifndef QUILLMERE_HOST_NET_TELNET_SESSION_H_
#define QUILLMERE_HOST_NET_TELNET_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/fronts/cursor_report.h"
#include "host/fronts/line_assembler.h"
#include "host/net/telnet_codec.h"

namespace quillmere::net {

using fronts::kDefaultLineLimit;
using fronts::kMaxLineLimit;
using fronts::LineAssembler;

class TelnetSession final : private TelnetCodec::Listener {
 public:
  class Delegate {
   public:
    // Encoded bytes for the client, to be written in call order. Valid
    // only during the call.
    virtual void session_output(std::string_view bytes) = 0;
    // A line the user typed: printable characters only, at most the line
    // limit, without its line end.
    virtual void session_line(std::string line) = 0;
    // The client broke the protocol beyond repair; the session is unusable.
    virtual void session_failed(std::string_view what) = 0;
    // Data bytes typed in key mode.
    virtual void session_keys(std::string_view) {}
    // The options told more of the terminal (see terminal()).
    virtual void session_terminal_changed() {}
    // The terminal probe is over: terminal() holds what was learnt.
    virtual void session_ready() {}

   protected:
    ~Delegate() = default;
  };

  // The delegate must outlive the session.
  TelnetSession(Delegate& delegate, std::size_t line_limit);
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  // Offers character mode to the client and starts the terminal probe.
  // Call once, before any other output.
  void start_negotiation();

  // The probe's time is up (the connection's timer): the facts stay as
  // far as they are known.
  void probe_timed_out();
  // Whether the probe still waits for an answer.
  bool probing() const {
    return probe_ == Probe::kAwaitingMode || probe_ == Probe::kAwaitingReport;
  }

  // Processes bytes from the client: negotiation is answered, typed
  // characters are echoed where the mode asks for it, and each completed
  // line goes to Delegate::session_line. Lines and echo stop as soon as
  // stop_input() is called, even in the middle of `bytes`.
  void receive(std::span<const char> bytes);

  // Turns the echo of typed characters back on (true) or hides them
  // (false, for a password). Lines are delivered either way.
  void set_echo(bool on);
  bool echo() const { return !hidden_; }

  // Whether the client agreed that the server echoes (character mode).
  bool character_mode() const { return codec_.server_echoes(); }

  // The client's terminal as its options (TelnetCodec) and the probe told
  // it: a CHARSET agreement to UTF-8 holds over the probe's finding.
  fronts::TerminalFacts terminal() const;

  // The most characters of a line that are kept (see LineAssembler).
  void set_line_limit(std::size_t limit) { assembler_.set_limit(limit); }
  std::size_t line_limit() const { return assembler_.limit(); }

  // Where typed lines wrap (0: nowhere); see the file comment.
  void set_wrap_width(std::size_t width);

  // Key mode on or off; on only in character mode (a line-mode client
  // edits locally and sends whole lines). Whether the mode is as asked.
  // The partial line typed before is dropped.
  bool set_key_mode(bool on);
  bool key_mode() const { return key_mode_; }

  // How typed bytes are read (see LineAssembler::set_charset).
  void set_charset(fronts::Charset charset) { assembler_.set_charset(charset); }

  // From now on received bytes still answer negotiation but deliver no
  // lines and echo nothing (the connection is closing).
  void stop_input() { input_stopped_ = true; }

  // How many keys the user has typed: data bytes and the erase commands,
  // not negotiation or other telnet commands (a client that sends only
  // IAC NOP types nothing). The idle time-out counts from the last key.
  uint64_t keys_received() const { return keys_received_; }

 private:
  // TelnetCodec::Listener
  void on_telnet_data(std::string_view bytes) override;
  void on_telnet_output(std::string_view bytes) override;
  void on_telnet_command(TelnetCommand command) override;
  void on_telnet_error(std::string_view what) override;
  void on_telnet_terminal() override {
    delegate_.session_terminal_changed();
    advance_probe();
  }
  void on_telnet_negotiated() override { advance_probe(); }

  // Where the probe is: not started (no negotiation), waiting for the
  // client's answer to character mode, waiting for the cursor report, over.
  enum class Probe { kOff, kAwaitingMode, kAwaitingReport, kDone };

  void advance_probe();
  void finish_probe();
  void take_cursor_report(const fronts::CursorReport& report);
  void take_reports(std::string_view bytes);
  void handle_action(LineAssembler::Action action);
  void deliver_line();
  void deliver_wrapped_line();
  void apply_wrap_width();
  void echo_erasures(std::size_t count);
  void flush_echo();
  bool echoing_characters() const { return character_mode() && !hidden_; }

  Delegate& delegate_;
  LineAssembler assembler_;
  TelnetCodec codec_;
  std::string echo_;  // echo gathered while one data event is processed
  bool hidden_ = false;
  // In line mode: set_echo(false) asked the client to let the server echo,
  // so set_echo(true) must hand the echo back.
  bool asked_for_hidden_input_ = false;
  bool input_stopped_ = false;
  std::size_t wrap_width_ = 0;
  bool key_mode_ = false;
  uint64_t keys_received_ = 0;
  fronts::CursorReportReader reports_;
  Probe probe_ = Probe::kOff;
  bool probe_sent_ = false;
  bool probe_answered_ = false;
  fronts::Utf8Support probed_utf8_ = fronts::Utf8Support::kUnknown;
  bool answered_ = false;  // a cursor report came
};

}  // namespace quillmere::net

#endif  // QUILLMERE_HOST_NET_TELNET_SESSION_H_
