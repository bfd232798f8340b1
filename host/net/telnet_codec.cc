// The libtelnet adapter: see telnet_codec.h.
//
// libtelnet runs the option negotiation (the Q method, which never answers
// an answer, so two servers cannot loop) from the table below and reports
// the outcome as events. For the server's ECHO option it reports the
// client's agreement as a DO event and the option going off as a DONT
// event, or as a WONT event when the client confirms our own WONT; a
// refusal of our offer changes nothing and reports nothing.
#include "host/net/telnet_codec.h"

// libtelnet.h uses size_t without declaring it.
#include <libtelnet.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace quillmere::net {
namespace {

// us: whether the server may enable the option on its side; him: whether it
// lets the client enable it on the client's side.
// What a client's COMPRESS2 subnegotiation is read as: TRANSMIT-BINARY has
// no subnegotiation, so libtelnet reports it as one of an option never
// agreed, which the codec ignores.
constexpr unsigned char kInertOption = TELNET_TELOPT_BINARY;

constexpr unsigned char kOptionCharset = 42;  // RFC 2066

constexpr telnet_telopt_t kSupportedOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {kOptionCharset, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

// CHARSET subnegotiation commands.
constexpr char kCharsetRequest = 1;
constexpr char kCharsetAccepted = 2;
constexpr char kCharsetRejected = 3;
constexpr std::string_view kAskForUtf8 = "\x01;UTF-8";

bool names_utf8(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  });
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace

TelnetCodec::TelnetCodec(Listener& listener)
    : listener_(listener),
      telnet_(telnet_init(kSupportedOptions, &TelnetCodec::dispatch, 0, this)) {
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec() { telnet_free(telnet_); }

void TelnetCodec::receive(std::span<const char> bytes) {
  std::string_view rest(bytes.data(), bytes.size());
  while (!rest.empty()) {
    if (sb_byte_pending_ &&
        static_cast<unsigned char>(rest.front()) == TELNET_TELOPT_COMPRESS2) {
      const char inert = static_cast<char>(kInertOption);
      feed({&inert, 1});
      sb_byte_pending_ = false;
      rest.remove_prefix(1);
      continue;
    }
    int scan = refusal_scan_;
    const std::size_t refusal = end_of_echo_refusal(rest, scan);
    const std::size_t cut = std::min(end_of_next_sb_byte(rest), refusal);
    if (cut != refusal) {
      scan = refusal_scan_;
      (void)end_of_echo_refusal(rest.substr(0, cut), scan);
    }
    refusal_scan_ = scan;
    feed(rest.substr(0, cut));
    sb_byte_pending_ = static_cast<unsigned char>(rest[cut - 1]) == TELNET_SB &&
                       !fed_data_last_;
    rest.remove_prefix(cut);
    if (cut == refusal) {
      if (!server_echoes_) echo_refused_ = true;
      listener_.on_telnet_negotiated();
    }
  }
}

// libtelnet keeps a refusal of an offer to itself, so DONT ECHO is looked
// for in the stream (IAC IAC is a data byte), and the stream is cut after
// it so that the refusal counts at its place among libtelnet's events.
// `scan` carries where the search is (0 data, 1 after IAC, 2 after IAC
// DONT) across calls. The length up to the end of the first DONT ECHO, or
// bytes.size() + 1 when there is none.
std::size_t TelnetCodec::end_of_echo_refusal(std::string_view bytes,
                                             int& scan) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (scan == 0) {
      const void* iac =
          std::memchr(bytes.data() + i, TELNET_IAC, bytes.size() - i);
      if (iac == nullptr) break;
      i = std::size_t(static_cast<const char*>(iac) - bytes.data());
      scan = 1;
      continue;
    }
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (scan == 1) {
      scan = byte == TELNET_DONT ? 2 : 0;
      continue;
    }
    scan = 0;
    if (byte == TELNET_TELOPT_ECHO) return i + 1;
  }
  return bytes.size() + 1;
}

// The piece's bytes stay where they are: libtelnet's data events point into
// them, which tells whether its last byte was read as data.
void TelnetCodec::feed(std::string_view piece) {
  fed_end_ = piece.data() + piece.size();
  fed_data_last_ = false;
  telnet_recv(telnet_, piece.data(), piece.size());
}

// libtelnet reads a subnegotiation's option as the byte right after the SB
// byte that opens it, and which SB bytes open one depends on its own
// reading of the commands around them (inside a subnegotiation too, where
// versions differ). So the stream is handed over in pieces that end at an
// SB byte followed by COMPRESS2 (or at the stream's end), and libtelnet
// itself says how it read that byte: as data (a CP437 '\xFA' in BINARY
// text), and the 'V' after it is typed text; as anything else, and the
// COMPRESS2 byte is hidden from it.
std::size_t TelnetCodec::end_of_next_sb_byte(std::string_view bytes) {
  std::size_t from = 0;
  while (true) {
    const void* sb =
        std::memchr(bytes.data() + from, TELNET_SB, bytes.size() - from);
    if (sb == nullptr) return bytes.size();
    const std::size_t at =
        std::size_t(static_cast<const char*>(sb) - bytes.data());
    if (at + 1 == bytes.size() ||
        static_cast<unsigned char>(bytes[at + 1]) == TELNET_TELOPT_COMPRESS2) {
      return at + 1;
    }
    from = at + 1;
  }
}

void TelnetCodec::send_data(std::string_view bytes) {
  if (bytes.empty()) return;
  telnet_send(telnet_, bytes.data(), bytes.size());
}

void TelnetCodec::offer_character_mode() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_WILL, kOptionCharset);
}

bool TelnetCodec::negotiate_echo(bool offer) {
  unsigned long before = output_events_;
  telnet_negotiate(telnet_, offer ? TELNET_WILL : TELNET_WONT,
                   TELNET_TELOPT_ECHO);
  // From the WONT on the client may echo again; the server stops at once
  // rather than echo twice until the confirmation arrives.
  if (!offer) server_echoes_ = false;
  return output_events_ != before;
}

void TelnetCodec::dispatch(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetCodec*>(self)->handle(*event);
}

void TelnetCodec::handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      // An IAC IAC comes as a byte of libtelnet's own, never at fed_end_.
      fed_data_last_ = event.data.buffer + event.data.size == fed_end_;
      listener_.on_telnet_data({event.data.buffer, event.data.size});
      break;
    case TELNET_EV_SEND:
      ++output_events_;
      listener_.on_telnet_output({event.data.buffer, event.data.size});
      break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
      handle_negotiation(event.type, event.neg.telopt);
      break;
    case TELNET_EV_IAC:
      handle_command(event.iac.cmd);
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_IS && event.ttype.name != nullptr) {
        handle_terminal_type(event.ttype.name);
      }
      break;
    case TELNET_EV_SUBNEGOTIATION: {
      std::string_view data(event.sub.buffer, event.sub.size);
      if (event.sub.telopt == TELNET_TELOPT_NAWS) handle_window_size(data);
      if (event.sub.telopt == kOptionCharset) handle_charset(data);
      break;
    }
    case TELNET_EV_ERROR:
      listener_.on_telnet_error(event.error.msg);
      break;
    case TELNET_EV_COMPRESS:
      // receive() hides every COMPRESS2 start from libtelnet; should one
      // slip through, the stream can no longer be read as sent.
      listener_.on_telnet_error("the client started compression unasked");
      break;
    default:
      // Subnegotiations of options never agreed, and recoverable protocol
      // slips (libtelnet resynchronises on its own): nothing to do.
      break;
  }
}

void TelnetCodec::handle_negotiation(int type, unsigned char option) {
  if (option == TELNET_TELOPT_TTYPE && type == TELNET_EV_WILL) {
    telnet_ttype_send(telnet_);
  }
  if (option == kOptionCharset && type == TELNET_EV_DO) {
    telnet_subnegotiation(telnet_, kOptionCharset, kAskForUtf8.data(),
                          kAskForUtf8.size());
  }
  if (option != TELNET_TELOPT_ECHO) return listener_.on_telnet_negotiated();
  // The client's own ECHO is never enabled (the table refuses it), so every
  // ECHO event is about the server's side.
  if (type == TELNET_EV_DO) server_echoes_ = true;
  if (type == TELNET_EV_DONT || type == TELNET_EV_WONT) server_echoes_ = false;
  listener_.on_telnet_negotiated();
}

void TelnetCodec::handle_command(unsigned char command) {
  if (command == TELNET_EC) {
    listener_.on_telnet_command(TelnetCommand::kEraseCharacter);
  } else if (command == TELNET_EL) {
    listener_.on_telnet_command(TelnetCommand::kEraseLine);
  }
}

void TelnetCodec::handle_terminal_type(const char* name) {
  std::string type = fronts::terminal_type_of(name);
  if (type == terminal_.type) return;
  terminal_.type = std::move(type);
  listener_.on_telnet_terminal();
}

// Two 16-bit numbers, high byte first: columns, then rows. Any other length
// is ignored.
void TelnetCodec::handle_window_size(std::string_view data) {
  if (data.size() != 4) return;
  auto number = [&](std::size_t at) {
    return int(static_cast<unsigned char>(data[at])) * 256 +
           int(static_cast<unsigned char>(data[at + 1]));
  };
  // 0 is unknown (RFC 1073), as it is in the terminal facts.
  int columns = fronts::clamped_columns(number(0));
  int rows = fronts::clamped_rows(number(2));
  if (columns == terminal_.columns && rows == terminal_.rows) return;
  terminal_.columns = columns;
  terminal_.rows = rows;
  listener_.on_telnet_terminal();
}

// The client's answer to our request, or a request of its own: a separator
// byte, then the character sets it names, separated by it.
void TelnetCodec::handle_charset(std::string_view data) {
  if (data.empty()) return;
  const char command = data.front();
  data.remove_prefix(1);
  if (command == kCharsetAccepted) {
    set_utf8(names_utf8(data) ? fronts::Utf8Support::kYes
                              : fronts::Utf8Support::kNo);
  } else if (command == kCharsetRejected) {
    set_utf8(fronts::Utf8Support::kNo);
  } else if (command == kCharsetRequest && !data.empty()) {
    const char separator = data.front();
    data.remove_prefix(1);
    bool offered = false;
    while (!offered) {
      std::size_t end = data.find(separator);
      offered = names_utf8(data.substr(0, end));
      if (end == std::string_view::npos) break;
      data.remove_prefix(end + 1);
    }
    std::string answer(1, offered ? kCharsetAccepted : kCharsetRejected);
    if (offered) answer += "UTF-8";
    telnet_subnegotiation(telnet_, kOptionCharset, answer.data(),
                          answer.size());
    if (offered) set_utf8(fronts::Utf8Support::kYes);
  }
}

void TelnetCodec::set_utf8(fronts::Utf8Support utf8) {
  if (terminal_.utf8 == utf8) return;
  terminal_.utf8 = utf8;
  listener_.on_telnet_terminal();
}

}  // namespace quillmere::net
