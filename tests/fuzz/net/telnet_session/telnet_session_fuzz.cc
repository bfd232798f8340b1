// One telnet conversation, given any bytes a client can send: the session
// (codec, negotiation, echo, line assembly) and the prepared text the host
// answers each line with, translated as the connection queues it.
//
// The input: a byte for the line limit (times 17), a byte of flags (bit 0:
// offer character mode first), the line counts at which the host hides the
// echo, shows it again, stops input and changes the limit (0: never), the
// new limit, a byte for the size of the pieces the stream arrives in, a
// reply (a length byte and the prepared text the host sends after each
// line), and the rest is what the client sends.
//
// What must hold: every line is printable CP437 and within the limit in force;
// no line comes after input was stopped; the stream gives the same lines,
// at the same places in the output, and the same output whether it arrives
// whole, in pieces or byte by byte; and everything sent to the client is
// valid telnet that decodes to each reply as the terminal should see it;
// and no client can make the server inflate its stream.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/fronts/line_assembler.h"
#include "host/net/prepared_text.h"
#include "host/net/telnet_session.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

using namespace quillmere::net;
using quillmere::fuzz::InputReader;
using quillmere::fuzz::shown;

constexpr std::size_t kLimitStep = 17;

struct Script {
  std::size_t limit = kDefaultLineLimit;
  bool negotiate = false;
  std::size_t hide_at = 0;
  std::size_t show_at = 0;
  std::size_t stop_at = 0;
  std::size_t relimit_at = 0;
  std::size_t new_limit = 0;
  std::size_t piece = 1;
  std::string reply;
  std::string_view stream;
};

Script read_script(InputReader& input) {
  Script s;
  s.limit = std::size_t(input.byte()) * kLimitStep;
  s.negotiate = (input.byte() & 1) != 0;
  s.hide_at = input.byte();
  s.show_at = input.byte();
  s.stop_at = input.byte();
  s.relimit_at = input.byte();
  s.new_limit = std::size_t(input.byte()) * kLimitStep;
  s.piece = std::size_t(input.byte() % 64) + 2;
  s.reply = std::string(input.text());
  s.stream = input.rest();
  return s;
}

// What one run of the conversation gave.
struct Transcript {
  std::string output;
  // Each line with the size of the output when it was delivered.
  std::vector<std::pair<std::string, std::size_t>> lines;
  std::string failure;  // empty: none
  std::size_t failed_at = 0;

  bool operator==(const Transcript&) const = default;
};

// Plays the host: answers every line with the reply, as the connection
// queues prepared text, and changes the session's settings on cue.
class Host final : public TelnetSession::Delegate {
 public:
  explicit Host(const Script& script)
      : script_(script), session_(*this, script.limit) {}

  Transcript run(std::size_t piece) {
    if (script_.negotiate) session_.start_negotiation();
    const std::string_view stream = script_.stream;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const std::string_view part = stream.substr(at, piece);
      session_.receive(std::span<const char>(part.data(), part.size()));
    }
    return std::move(transcript_);
  }

 private:
  void session_output(std::string_view bytes) override {
    transcript_.output.append(bytes);
  }

  void session_line(std::string line) override {
    FUZZ_CHECK(!stopped_, "a line after input was stopped: " + shown(line));
    FUZZ_CHECK(line.size() <= session_.line_limit(),
               "a line over the limit: " + shown(line));
    for (unsigned char c : line) {
      // Stored text is CP437: no control codes, every other byte may be.
      FUZZ_CHECK(c >= 0x20 && c != 0x7F, "an unprintable line: " + shown(line));
    }
    transcript_.lines.emplace_back(line, transcript_.output.size());
    const std::size_t count = transcript_.lines.size();
    append_prepared_text(script_.reply, transcript_.output);
    if (count == script_.hide_at) session_.set_echo(false);
    if (count == script_.show_at) session_.set_echo(true);
    if (count == script_.relimit_at) session_.set_line_limit(script_.new_limit);
    if (count == script_.stop_at) {
      session_.stop_input();
      stopped_ = true;
    }
  }

  void session_failed(std::string_view what) override {
    FUZZ_CHECK(transcript_.failure.empty(), "the session failed twice");
    // A client cannot make the server inflate its stream (COMPRESS2 is
    // never agreed), so libtelnet never reports compression.
    FUZZ_CHECK(
        what.find("compress") == std::string_view::npos &&
            what.find("inflate") == std::string_view::npos,
        "the client's stream was taken as compressed: " + std::string(what));
    transcript_.failure = what.empty() ? "(no text)" : std::string(what);
    transcript_.failed_at = transcript_.output.size();
    stopped_ = true;
  }

  const Script& script_;
  TelnetSession session_;
  Transcript transcript_;
  bool stopped_ = false;
};

// Where the IAC SE that ends a subnegotiation whose data starts at `from`
// ends (the position of its SE byte), IAC IAC being a data byte in it; npos
// when the stream ends first.
std::size_t end_of_subnegotiation(std::string_view sent, std::size_t from) {
  constexpr char kIac = char(0xFF), kSe = char(0xF0);
  for (std::size_t i = from; i + 1 < sent.size(); ++i) {
    if (sent[i] != kIac) continue;
    if (sent[i + 1] == kSe) return i + 1;
    if (sent[i + 1] != kIac) return std::string_view::npos;
    ++i;
  }
  return std::string_view::npos;
}

// The client's side, read by the rules alone: the server sends data with
// IAC doubled, the negotiation commands IAC WILL/WONT/DO/DONT <option>, and
// subnegotiations IAC SB <option> ... IAC SE (asking for the terminal type
// or the character set), nothing else. Returns the data; `broken` says
// where the stream left those rules.
std::string client_data(std::string_view sent, std::string& broken) {
  constexpr unsigned char kIac = 0xFF, kWill = 0xFB, kDont = 0xFE;
  constexpr unsigned char kSb = 0xFA;
  std::string data;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto c = static_cast<unsigned char>(sent[i]);
    if (c != kIac) {
      data += char(c);
      continue;
    }
    const auto command =
        i + 1 < sent.size() ? static_cast<unsigned char>(sent[i + 1]) : 0;
    if (command == kIac) {
      data += char(kIac);
      i += 1;
    } else if (command >= kWill && command <= kDont && i + 2 < sent.size()) {
      i += 2;
    } else if (command == kSb && i + 2 < sent.size()) {
      const std::size_t end = end_of_subnegotiation(sent, i + 3);
      if (end == std::string_view::npos) {
        broken = "a subnegotiation without its end at byte " +
                 std::to_string(i) + " of " + shown(sent);
        return data;
      }
      i = end;
    } else {
      broken = "IAC " + std::to_string(command) + " at byte " +
               std::to_string(i) + " of " + shown(sent);
      return data;
    }
  }
  return data;
}

// The reply as the terminal should see it.
std::string on_screen(std::string_view prepared) {
  std::string out;
  for (char c : prepared) {
    if (c == '\r') {
      out += "\r\n";
    } else if (c == '\f') {
      out += kClearScreen;
    } else if (c != '\0') {
      out += c;
    }
  }
  return out;
}

void check_same(const Transcript& whole, const Transcript& other,
                const std::string& how) {
  FUZZ_CHECK(whole.lines == other.lines,
             "lines differ when the stream arrives " + how);
  FUZZ_CHECK(whole.output == other.output,
             "output differs when the stream arrives " + how + ": " +
                 shown(whole.output) + " / " + shown(other.output) +
                 " (failures: " + whole.failure + " / " + other.failure + ")");
  FUZZ_CHECK(
      whole.failure == other.failure && whole.failed_at == other.failed_at,
      "failure differs when the stream arrives " + how);
}

void check_client_sees_replies(const Script& script, const Transcript& t) {
  std::string broken;
  const std::string seen = client_data(t.output, broken);
  FUZZ_CHECK(broken.empty(), "the server sent broken telnet: " + broken);
  const std::string reply = on_screen(script.reply);
  std::size_t from = 0;
  for (std::size_t i = 0; i < t.lines.size(); ++i) {
    const std::size_t found = seen.find(reply, from);
    FUZZ_CHECK(found != std::string::npos,
               "reply " + std::to_string(i + 1) + " " + shown(reply) +
                   " is not in what the client sees: " + shown(seen));
    from = found + reply.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  const Script script = read_script(input);

  const Transcript whole =
      Host(script).run(std::max<std::size_t>(script.stream.size(), 1));
  check_same(whole, Host(script).run(script.piece),
             "in pieces of " + std::to_string(script.piece));
  check_same(whole, Host(script).run(1), "byte by byte");
  check_client_sees_replies(script, whole);
  return 0;
}
