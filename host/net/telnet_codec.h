// The telnet protocol for one connection: the only place that uses
// libtelnet.
//
// A TelnetCodec parses the bytes received from a client into data and
// commands, answers the client's option negotiation, and encodes what the
// server sends (escaping IAC bytes). The options it speaks:
//   ECHO (server)          the server echoes what the user types;
//   SUPPRESS-GO-AHEAD      both sides;
//   TRANSMIT-BINARY        both sides: 8-bit text each way;
//   TERMINAL-TYPE (client) the client's terminal type, asked for once it
//                          agrees (cut to kMaxTerminalType printable
//                          characters);
//   NAWS (client)          the window's columns and rows, as they change (0
//                          stays unknown; others clamped to the ranges
//                          below);
//   CHARSET (server)       the server asks for UTF-8; the client accepts
//                          or rejects it (or asks itself, and UTF-8 is
//                          accepted when it offers it).
// Every other option the client offers or asks for is refused. What the
// options tell of the terminal is gathered in terminal().
//
// A subnegotiation that never ends is bounded by libtelnet's buffer (16
// KiB): past it the subnegotiation is dropped and reading goes on.
//
// Results come back through the Listener, synchronously, from inside
// receive() and the sending calls. The listener may call the codec's
// sending calls from its callbacks, but never receive(). Not thread-safe;
// one per connection.
#ifndef QUILLMERE_HOST_NET_TELNET_CODEC_H_
#define QUILLMERE_HOST_NET_TELNET_CODEC_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "host/fronts/connection.h"

// libtelnet's own declarations, kept out of this header.
struct telnet_t;
union telnet_event_t;

namespace quillmere::net {

// The telnet commands a connection acts on.
enum class TelnetCommand {
  kEraseCharacter,  // IAC EC: remove the last character typed
  kEraseLine,       // IAC EL: discard the line being typed
};

class TelnetCodec {
 public:
  class Listener {
   public:
    // Data bytes typed by the user, telnet commands removed. Valid only
    // during the call.
    virtual void on_telnet_data(std::string_view bytes) = 0;
    // Encoded bytes that must go to the client, in this order. Valid only
    // during the call.
    virtual void on_telnet_output(std::string_view bytes) = 0;
    virtual void on_telnet_command(TelnetCommand command) = 0;
    // The stream broke the protocol beyond repair; `what` describes it.
    virtual void on_telnet_error(std::string_view what) = 0;
    // terminal() changed.
    virtual void on_telnet_terminal() {}
    // An option changed, or the client refused the server's echo (see
    // echo_refused()), at its place in the stream.
    virtual void on_telnet_negotiated() {}

   protected:
    ~Listener() = default;
  };

  // The listener must outlive the codec. Throws std::bad_alloc when
  // libtelnet cannot allocate its state, as operator new would.
  explicit TelnetCodec(Listener& listener);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Parses received bytes; any split of the stream gives the same results.
  // A client's subnegotiation of COMPRESS2 is read as one of an option
  // never agreed: libtelnet would otherwise start inflating the client's
  // stream at its end, although the option was never negotiated. A data
  // byte 0xFA (CP437 '·') followed by 'V' is text and stays as typed.
  void receive(std::span<const char> bytes);

  // Sends data bytes, escaping IAC. Other bytes go out unchanged.
  void send_data(std::string_view bytes);

  // Asks for character mode: WILL ECHO, WILL SUPPRESS-GO-AHEAD and
  // DO SUPPRESS-GO-AHEAD.
  void offer_character_mode();

  // Offers (WILL ECHO) or withdraws (WONT ECHO) the server's echo. A
  // request the negotiation already covers (an answer pending, or the
  // option already in that state) sends nothing. Withdrawing turns the
  // option off at once. Returns whether a request went to the client.
  bool negotiate_echo(bool offer);

  // Whether the server's ECHO option is on: the client agreed that the
  // server echoes, and does not echo itself.
  bool server_echoes() const { return server_echoes_; }
  // Whether a DONT ECHO came while the server was not echoing: a line-mode
  // client's answer to the offer. libtelnet keeps such a refusal to itself,
  // so the codec looks for it in the received bytes.
  bool echo_refused() const { return echo_refused_; }

  // What the options told of the client's terminal.
  const fronts::TerminalFacts& terminal() const { return terminal_; }

  static constexpr std::size_t kMaxTerminalType = fronts::kLongestTerminalType;
  static constexpr int kMinColumns = fronts::kFewestColumns;
  static constexpr int kMaxColumns = fronts::kMostColumns;
  static constexpr int kMinRows = fronts::kFewestRows;
  static constexpr int kMaxRows = fronts::kMostRows;

 private:
  static void dispatch(telnet_t* telnet, telnet_event_t* event, void* self);
  void handle(const telnet_event_t& event);
  void handle_negotiation(int type, unsigned char option);
  void handle_command(unsigned char command);
  void handle_terminal_type(const char* name);
  void handle_window_size(std::string_view data);
  void handle_charset(std::string_view data);
  void set_utf8(fronts::Utf8Support utf8);
  static std::size_t end_of_echo_refusal(std::string_view bytes, int& scan);
  // Hands `piece` to libtelnet, noting whether its last byte was data.
  void feed(std::string_view piece);
  // The length of `bytes` up to and including the first SB byte (0xFA)
  // that is followed by COMPRESS2 or ends `bytes`; else bytes.size().
  static std::size_t end_of_next_sb_byte(std::string_view bytes);

  Listener& listener_;
  telnet_t* telnet_;
  // The last byte received was an SB byte that libtelnet did not read as
  // data: a COMPRESS2 byte next would be a subnegotiation's option.
  bool sb_byte_pending_ = false;
  // Of the piece being fed: its end, and whether libtelnet's last data
  // event ended there.
  const char* fed_end_ = nullptr;
  bool fed_data_last_ = false;
  bool server_echoes_ = false;
  bool echo_refused_ = false;
  // Where end_of_echo_refusal() is in the telnet commands: 0 data, 1
  // after IAC, 2 after IAC DONT.
  int refusal_scan_ = 0;
  fronts::TerminalFacts terminal_;
  // Counts output events, so a call can tell whether it sent anything.
  unsigned long output_events_ = 0;
};

}  // namespace quillmere::net

#endif  // QUILLMERE_HOST_NET_TELNET_CODEC_H_
