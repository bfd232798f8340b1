// Telnet conversation logic: see telnet_session.h.
#include "host/net/telnet_session.h"

#include <utility>

namespace quillmere::net {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kEraseOnScreen = "\b \b";
// Translated output above this is not kept for the next send.
constexpr std::size_t kScratchKeep = 64 * 1024;
constexpr char kIac = '\xff';
constexpr std::string_view kEscapedIac = "\xff\xff";

bool changes_on_the_way_out(char c) {
  return c == '\r' || c == '\f' || c == '\0' || c == kIac;
}

}  // namespace

// Runs of ordinary bytes are copied whole; only the bytes that change on
// the way out are looked at one by one. Doing the IAC escaping here too
// saves a second pass over every reply.
void append_prepared_text(std::string_view prepared, std::string& out) {
  out.reserve(out.size() + prepared.size() + prepared.size() / 16);
  const char* p = prepared.data();
  const char* const end = p + prepared.size();
  while (p != end) {
    const char* run = p;
    while (p != end && !changes_on_the_way_out(*p)) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    switch (*p) {
      case '\r':
        out.append(kLineEnd);
        break;
      case '\f':
        out.append(kClearScreen);
        break;
      case kIac:
        out.append(kEscapedIac);
        break;
      default:  // NUL
        break;
    }
    ++p;
  }
}

TelnetSession::TelnetSession(Delegate& delegate, std::size_t line_limit)
    : delegate_(delegate), assembler_(line_limit), codec_(*this) {}

void TelnetSession::start_negotiation() { codec_.offer_character_mode(); }

void TelnetSession::receive(std::span<const char> bytes) {
  codec_.receive(bytes);
}

void TelnetSession::send(std::string_view prepared) {
  scratch_.clear();
  append_prepared_text(prepared, scratch_);
  // Already escaped: it goes out as it is, in order with the codec's own.
  if (!scratch_.empty()) delegate_.session_output(scratch_);
  if (scratch_.capacity() > kScratchKeep) std::string().swap(scratch_);
}

// In character mode hiding needs nothing from the client: the server simply
// stops echoing. In line mode the client echoes, so it is asked to let the
// server echo instead (which it then does not do); the request counts only
// when it went out, not when an earlier offer is still unanswered.
void TelnetSession::set_echo(bool on) {
  if (!on) {
    hidden_ = true;
    if (!character_mode() && codec_.negotiate_echo(true)) {
      asked_for_hidden_input_ = true;
    }
    return;
  }
  hidden_ = false;
  if (asked_for_hidden_input_) {
    asked_for_hidden_input_ = false;
    (void)codec_.negotiate_echo(false);
  }
}

// Echo is gathered and written once per data event, and before each line
// is delivered, so the echo of a line end precedes the reply to that line.
void TelnetSession::on_telnet_data(std::string_view bytes) {
  for (char byte : bytes) {
    if (input_stopped_) break;
    handle_action(assembler_.push(static_cast<unsigned char>(byte)), byte);
  }
  flush_echo();
}

void TelnetSession::handle_action(LineAssembler::Action action, char byte) {
  switch (action) {
    case LineAssembler::Action::kNothing:
      break;
    case LineAssembler::Action::kAppend:
      if (echoing_characters()) echo_.push_back(byte);
      break;
    case LineAssembler::Action::kErase:
      echo_erasures(1);
      break;
    case LineAssembler::Action::kLineEnd:
      deliver_line();
      break;
  }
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
  if (input_stopped_) return;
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
