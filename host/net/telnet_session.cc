// Telnet conversation logic: see telnet_session.h.
#include "host/net/telnet_session.h"

#include <utility>

namespace quillmere::net {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kEraseOnScreen = "\b \b";

}  // namespace

TelnetSession::TelnetSession(Delegate& delegate, std::size_t line_limit)
    : delegate_(delegate), assembler_(line_limit), codec_(*this) {}

void TelnetSession::start_negotiation() {
  codec_.offer_character_mode();
  probe_ = Probe::kAwaitingMode;
}

void TelnetSession::receive(std::span<const char> bytes) {
  codec_.receive(bytes);
}

fronts::TerminalFacts TelnetSession::terminal() const {
  fronts::TerminalFacts facts = codec_.terminal();
  if (facts.utf8 != fronts::Utf8Support::kYes &&
      probed_utf8_ != fronts::Utf8Support::kUnknown) {
    facts.utf8 = probed_utf8_;
  }
  facts.answers_cursor_report = answered_;
  return facts;
}

// Runs at each negotiation event and terminal change, where it stands in
// the stream, so that any split of the stream gives the same output.
void TelnetSession::advance_probe() {
  if (!probing() || input_stopped_) return;
  if (codec_.terminal().utf8 == fronts::Utf8Support::kYes)
    return finish_probe();
  if (probe_ == Probe::kAwaitingMode) {
    if (codec_.echo_refused()) return finish_probe();
    if (!character_mode()) return;
    codec_.send_data(fronts::kCharsetProbe);
    probe_sent_ = true;
    probe_ = Probe::kAwaitingReport;
  }
}

void TelnetSession::probe_timed_out() {
  if (probing() && !input_stopped_) finish_probe();
}

void TelnetSession::finish_probe() {
  if (probe_sent_) codec_.send_data(fronts::kCharsetProbeErase);
  probe_ = Probe::kDone;
  delegate_.session_ready();
}

// The first report after the probe went out answers it, whenever it comes.
// While the probe waits the facts go with the readiness; later a change is
// told.
void TelnetSession::take_cursor_report(const fronts::CursorReport& report) {
  bool changed = !answered_;
  answered_ = true;
  if (probe_sent_ && !probe_answered_) {
    probe_answered_ = true;
    probed_utf8_ = fronts::utf8_from_probe(report);
    changed = changed || probed_utf8_ != fronts::Utf8Support::kUnknown;
  }
  if (probe_ == Probe::kAwaitingReport && probe_answered_) {
    flush_echo();
    finish_probe();
  } else if (changed) {
    delegate_.session_terminal_changed();
  }
}

void TelnetSession::take_reports(std::string_view bytes) {
  for (char byte : bytes) {
    if (auto report = reports_.push(static_cast<unsigned char>(byte))) {
      take_cursor_report(*report);
    }
  }
}

// In character mode hiding needs nothing from the client: the server simply
// stops echoing. In line mode the client echoes, so it is asked to let the
// server echo instead (which it then does not do); the request counts only
// when it went out, not when an earlier offer is still unanswered.
void TelnetSession::set_echo(bool on) {
  if (!on) {
    hidden_ = true;
    apply_wrap_width();
    if (!character_mode() && codec_.negotiate_echo(true)) {
      asked_for_hidden_input_ = true;
    }
    return;
  }
  hidden_ = false;
  apply_wrap_width();
  if (asked_for_hidden_input_) {
    asked_for_hidden_input_ = false;
    (void)codec_.negotiate_echo(false);
  }
}

// Echo is gathered and written once per data event, and before each line
// is delivered, so the echo of a line end precedes the reply to that line.
void TelnetSession::on_telnet_data(std::string_view bytes) {
  keys_received_ += bytes.size();
  if (key_mode_) {
    take_reports(bytes);
    if (!input_stopped_) delegate_.session_keys(bytes);
    return;
  }
  apply_wrap_width();  // character mode may have begun since
  for (char byte : bytes) {
    if (input_stopped_) break;
    handle_action(assembler_.push(static_cast<unsigned char>(byte)));
    take_reports({&byte, 1});
  }
  flush_echo();
}

bool TelnetSession::set_key_mode(bool on) {
  if (on && !character_mode()) return false;
  if (on != key_mode_) (void)assembler_.erase_line();
  key_mode_ = on;
  return true;
}

void TelnetSession::handle_action(LineAssembler::Action action) {
  switch (action) {
    case LineAssembler::Action::kNothing:
      break;
    case LineAssembler::Action::kAppend:
      if (echoing_characters()) echo_.append(assembler_.echo_text());
      break;
    case LineAssembler::Action::kErase:
      echo_erasures(assembler_.erased());
      break;
    case LineAssembler::Action::kLineEnd:
      deliver_line();
      break;
    case LineAssembler::Action::kWrap:
      deliver_wrapped_line();
      break;
  }
}

void TelnetSession::set_wrap_width(std::size_t width) {
  wrap_width_ = width;
  apply_wrap_width();
}

// The assembler wraps only what the session echoes.
void TelnetSession::apply_wrap_width() {
  assembler_.set_wrap_width(echoing_characters() ? wrap_width_ : 0);
}

// The word that moves goes to the new line after the reply to the line
// (the line editor's next prompt).
void TelnetSession::deliver_wrapped_line() {
  if (echoing_characters()) echo_.append(assembler_.wrap_echo());
  std::string moved(assembler_.echo_text());
  deliver_line();
  if (echoing_characters() && !input_stopped_) echo_.append(moved);
}

void TelnetSession::deliver_line() {
  if (character_mode()) echo_.append(kLineEnd);
  flush_echo();
  delegate_.session_line(assembler_.take_line());
}

void TelnetSession::echo_erasures(std::size_t count) {
  if (!echoing_characters()) return;
  for (std::size_t i = 0; i < count; ++i) echo_.append(kEraseOnScreen);
}

void TelnetSession::flush_echo() {
  if (echo_.empty()) return;
  codec_.send_data(echo_);
  echo_.clear();
}

void TelnetSession::on_telnet_output(std::string_view bytes) {
  delegate_.session_output(bytes);
}

void TelnetSession::on_telnet_command(TelnetCommand command) {
  ++keys_received_;
  if (input_stopped_) return;
  if (key_mode_) {
    if (command == TelnetCommand::kEraseCharacter) {
      delegate_.session_keys("\b");
    }
    return;
  }
  switch (command) {
    case TelnetCommand::kEraseCharacter:
      if (assembler_.erase_character() == LineAssembler::Action::kErase) {
        echo_erasures(1);
      }
      break;
    case TelnetCommand::kEraseLine:
      echo_erasures(assembler_.erase_line());
      break;
  }
  flush_echo();
}

void TelnetSession::on_telnet_error(std::string_view what) {
  input_stopped_ = true;
  delegate_.session_failed(what);
}

}  // namespace quillmere::net
