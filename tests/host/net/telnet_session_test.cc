/*
 * Drives the telnet session with no socket or clock: bytes go in through receive(), and a
 * recording delegate collects the output, lines and terminal facts that come back. Three rigs hand
 * over the session in different states: one with the terminal probe already timed out, for lines
 * and echo, one with the probe pending, for facts learned from options, and one for the probe
 * itself. Each starts the negotiation in its constructor, so a test only plays the client. The
 * table tests cut their streams in two at each position, with a new rig for each cut, because TCP
 * may split the bytes anywhere.
 */
#include "host/net/telnet_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/host/net/telnet_test_client.h"

namespace quillmere::net {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kDo;
using testing::kDont;
using testing::kIac;
using testing::kOptionEcho;
using testing::kOptionSga;
using testing::kWill;
using testing::kWont;
using testing::negotiation;
using testing::terminal_offers;

// A plain telnet command is IAC (0xFF) and one command byte, with no option byte after it as in a
// negotiation.
const std::string kEraseCharacter = "\xff\xf7";
const std::string kEraseLine = "\xff\xf8";
const std::string kNoOperation = "\xff\xf1";

// A session with a delegate that records what comes out of it.
class SessionRig final : private TelnetSession::Delegate {
 public:
  // The terminal probe's time is up at once, as if the client's answers
  // were late: these tests are about lines and echo.
  explicit SessionRig(std::size_t limit = kDefaultLineLimit)
      : session(*this, limit) {
    session.start_negotiation();
    // Must follow start_negotiation(). With the time already up, agreeing to character mode later
    // puts no probe bytes into the output, which can then be compared with the echo alone.
    session.probe_timed_out();
  }

  void receive(std::string_view bytes) {
    // Passes a pointer and a length, so NUL bytes in the stream go through like others.
    session.receive({bytes.data(), bytes.size()});
  }
  // Empties output as it returns it; each check thus sees only what was sent since the last call.
  std::string take_output() { return std::exchange(output, {}); }

  // Members are built in order, so output and lines do not exist yet while this one is
  // constructed. The delegate may be called only from the constructor's body on, where the
  // negotiation starts.
  TelnetSession session;
  std::string output;
  std::vector<std::string> lines;
  // Called after each line is recorded, as the host's handler would be.
  std::function<void(const std::string&)> on_line;

 private:
  void session_output(std::string_view bytes) override { output.append(bytes); }
  void session_line(std::string line) override {
    lines.push_back(std::move(line));
    // The hook gets a reference into lines, so it must not change that vector while it still uses
    // its argument. It runs inside receive(), just as a host's handler would.
    if (on_line) on_line(lines.back());
  }
  void session_failed(std::string_view what) override {
    ADD_FAILURE() << "session failed: " << what;
  }
};

// Agrees to the three opening offers in the order they are sent: echo by the server, then
// suppress-go-ahead in both directions.
const std::string kCharacterModeAnswers = negotiation(kDo, kOptionEcho) +
                                          negotiation(kDo, kOptionSga) +
                                          negotiation(kWill, kOptionSga);
const std::string kLineModeAnswers = negotiation(kDont, kOptionEcho) +
                                     negotiation(kDont, kOptionSga) +
                                     negotiation(kWont, kOptionSga);

TEST(TelnetSessionTest, OffersEchoAndSuppressGoAhead) {
  std::string offered;
  // A delegate of its own, because SessionRig also times out the probe and this test wants the
  // output of start_negotiation() alone.
  struct Capture final : TelnetSession::Delegate {
    std::string* out;
    void session_output(std::string_view bytes) override { out->append(bytes); }
    void session_line(std::string) override {}
    void session_failed(std::string_view) override {}
  } capture;
  // Has to be set before the negotiation starts, since session_output() writes through it.
  capture.out = &offered;
  TelnetSession session(capture, kDefaultLineLimit);
  session.start_negotiation();
  EXPECT_EQ(offered, negotiation(kWill, kOptionEcho) +
                         negotiation(kWill, kOptionSga) +
                         negotiation(kDo, kOptionSga) + terminal_offers());
  // Making the offers is not enough: character mode waits for the client's agreement.
  EXPECT_FALSE(session.character_mode());
}

// Typing with every kind of line end, editing, escape sequences and telnet
// commands mixed in; the same stream follows each mode's answers.
const std::string kTyping =
    "ab\bc\r\0"s             // CR NUL, backspace
    "x\x1b[Ay\x1b[1;5D\r\n"  // arrow keys, CR LF
    "p\xff\xffq\x7f"
    "r\n" +  // IAC IAC, delete, LF
    "z" +
    kEraseCharacter + "w" + kNoOperation +    // erase character
    "\r\n" + "gone" + kEraseLine + "k\r\n" +  // erase line
    "\xff\xfa\x18"
    "\x00xterm\xff\xf0"s +  // a subnegotiation
    std::string(200, 'L') +
    "\r\n";  // over the limit

// How kTyping turns out: "ab", backspace, "c" gives "ac"; the arrow keys vanish and leave "xy";
// the doubled IAC is one 0xFF and the delete takes the q, giving "p\xffr"; erase character takes
// the z and leaves "w"; erase line takes "gone" and leaves "k"; the subnegotiation types nothing;
// and the 200 L are cut to the line limit.
const std::vector<std::string> kTypedLines = {
    "ac", "xy", "p\xffr", "w", "k", std::string(kDefaultLineLimit, 'L')};

// What a character-mode client sees while typing kTyping.
const std::string kTypingEcho =
    "ab\b \bc\r\n"
    "xy\r\n"
    "p\xff\xffq\b \br\r\n"
    "z\b \bw\r\n"
    "gone\b \b\b \b\b \b\b \bk\r\n" +
    std::string(kDefaultLineLimit, 'L') + "\r\n";

// echo is the exact output expected after the opening offers, so an empty string demands that the
// session sends nothing at all.
struct StreamCase {
  const char* name;
  std::string stream;
  std::string echo;
};

// The same typing must give the same lines in each case; only the client that agreed gets an echo.
// A client that answers nothing is treated like one that refused.
const StreamCase kStreamCases[] = {
    {"character mode", kCharacterModeAnswers + kTyping, kTypingEcho},
    {"line mode", kLineModeAnswers + kTyping, ""},
    {"no answers", kTyping, ""},
};

TEST(TelnetSessionTest, SameLinesAndEchoWhereverTheStreamIsSplit) {
  for (const StreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    // Runs up to and including the size, so both ends are covered, where one of the two pieces is
    // empty.
    for (std::size_t split = 0; split <= c.stream.size(); ++split) {
      SCOPED_TRACE("split at " + std::to_string(split));
      SessionRig rig;
      // Throws away the opening offers, which are not part of the expected echo.
      rig.take_output();
      std::string_view stream = c.stream;
      rig.receive(stream.substr(0, split));
      rig.receive(stream.substr(split));
      ASSERT_EQ(rig.lines, kTypedLines);
      ASSERT_EQ(rig.take_output(), c.echo);
    }
    // One byte per call cuts every sequence at all its places at once, which a single split cannot
    // do.
    SessionRig one_by_one;
    one_by_one.take_output();
    for (char byte : c.stream) one_by_one.receive({&byte, 1});
    EXPECT_EQ(one_by_one.lines, kTypedLines);
    EXPECT_EQ(one_by_one.take_output(), c.echo);
  }
}

// In character mode the word that moves is erased, the line end echoed and
// the line delivered, and the word shown again after the reply to the
// line; hidden input and line mode never wrap.
TEST(TelnetSessionTest, WrapsTypedLinesOnlyWhereItEchoes) {
  SessionRig rig;
  rig.receive(kCharacterModeAnswers);
  rig.session.set_wrap_width(10);
  // Writes straight into output, so the marker shows where the line was delivered relative to the
  // echo around it.
  rig.on_line = [&](const std::string&) { rig.output += "<reply>"; };
  rig.take_output();
  rig.receive("hello world\r\n");
  EXPECT_THAT(rig.lines, ElementsAre("hello", "world"));
  // "hello worl" fills the ten columns and the d no longer fits. Four rub-outs remove "worl", the
  // line end follows, "hello" is delivered and answered, and only then is "world" shown on the new
  // line.
  EXPECT_EQ(rig.take_output(),
            "hello worl\b \b\b \b\b \b\b \b\r\n<reply>world\r\n<reply>");
  rig.lines.clear();
  rig.session.set_echo(false);
  // 26 characters against a width of 10: a break here would cut a password in two and deliver its
  // first part as a whole line.
  rig.receive("a password longer than ten\r\n");
  EXPECT_THAT(rig.lines, ElementsAre("a password longer than ten"));
  rig.session.set_echo(true);
  rig.lines.clear();
  // 12 characters, so the break comes back together with the echo, with no need to set the width
  // again.
  rig.receive("echoed again\r\n");
  EXPECT_THAT(rig.lines, ElementsAre("echoed", "again"));

  SessionRig line_mode;
  line_mode.receive(kLineModeAnswers);
  line_mode.session.set_wrap_width(10);
  line_mode.receive("a whole line from the client\r\n");
  EXPECT_THAT(line_mode.lines, ElementsAre("a whole line from the client"));
}

TEST(TelnetSessionTest, CharacterModeHidesThePasswordAfterItsPrompt) {
  SessionRig rig;
  rig.receive(kCharacterModeAnswers);
  ASSERT_TRUE(rig.session.character_mode());
  rig.on_line = [&](const std::string& line) {
    if (line == "sysop") rig.session.set_echo(false);
  };
  rig.take_output();
  // Both lines in one packet: the second is typed after echo went off.
  rig.receive("sysop\r\nsecret\b\bt\r\n");
  // The two backspaces take "et" off "secret" and the t is added, giving "secrt": editing works on
  // hidden input although nothing of it is shown.
  EXPECT_THAT(rig.lines, ElementsAre("sysop", "secrt"));
  // The hook switches the echo off while receive() is still at work, and that already holds for
  // the rest of the packet: the password leaves nothing but its line end.
  EXPECT_EQ(rig.take_output(), "sysop\r\n\r\n");
  rig.session.set_echo(true);
  EXPECT_THAT(rig.take_output(), IsEmpty());  // nothing to renegotiate
  rig.receive("ok\r\n");
  EXPECT_EQ(rig.take_output(), "ok\r\n");
}

TEST(TelnetSessionTest, LineModeAsksTheClientToStopEchoingForThePassword) {
  SessionRig rig;
  rig.receive(kLineModeAnswers);
  rig.take_output();
  rig.session.set_echo(false);
  // Although the client refused the opening offer, hiding asks once more, because a line-mode
  // client echoes on its own screen and only it can stop that.
  EXPECT_EQ(rig.take_output(), negotiation(kWill, kOptionEcho));
  rig.receive(negotiation(kDo, kOptionEcho) + "secret\r\n");
  EXPECT_EQ(rig.take_output(), "\r\n");  // the line end only
  rig.session.set_echo(true);
  EXPECT_EQ(rig.take_output(), negotiation(kWont, kOptionEcho));
  // Agreeing to the echo for a password must not turn a line-mode client into a character-mode one
  // for good.
  EXPECT_FALSE(rig.session.character_mode());
  rig.receive(negotiation(kDont, kOptionEcho) + "next\r\n");
  // The client's DONT merely confirms the WONT and gets no reply; answering confirmations could
  // keep both sides talking without end. The typed "next" is not echoed either.
  EXPECT_THAT(rig.take_output(), IsEmpty());
  EXPECT_THAT(rig.lines, ElementsAre("secret", "next"));
}

TEST(TelnetSessionTest, HidingAsksNothingMoreWhenItCannotHelp) {
  {
    SCOPED_TRACE("the client refuses again");
    SessionRig rig;
    rig.receive(kLineModeAnswers);
    rig.session.set_echo(false);
    rig.receive(negotiation(kDont, kOptionEcho));
    rig.take_output();
    // The echo was refused and so was never on, which leaves nothing to take back: no WONT is
    // sent.
    rig.session.set_echo(true);
    EXPECT_THAT(rig.take_output(), IsEmpty());
  }
  {
    SCOPED_TRACE("the first offer is still unanswered");
    SessionRig rig;
    rig.take_output();
    // An offer is already on its way, so hiding does not send a second one, and showing again does
    // not withdraw the first.
    rig.session.set_echo(false);
    rig.session.set_echo(true);
    EXPECT_THAT(rig.take_output(), IsEmpty());
    // A late agreement to the first offer still gives character mode.
    rig.receive(negotiation(kDo, kOptionEcho) + "a");
    // The agreement to echo is enough here; the suppress-go-ahead offers are still unanswered.
    EXPECT_TRUE(rig.session.character_mode());
    EXPECT_EQ(rig.take_output(), "a");
  }
}

TEST(TelnetSessionTest, ClientCanTakeTheEchoBack) {
  SessionRig rig;
  rig.receive(kCharacterModeAnswers);
  rig.take_output();
  // The refusal and the typing share one packet, so the echo has to be off from the very next
  // byte.
  rig.receive(negotiation(kDont, kOptionEcho) + "abc\r\n");
  EXPECT_FALSE(rig.session.character_mode());
  // Here the option was on, so the change is confirmed with WONT, and no part of "abc" follows it.
  EXPECT_EQ(rig.take_output(), negotiation(kWont, kOptionEcho));
  EXPECT_THAT(rig.lines, ElementsAre("abc"));
}

TEST(TelnetSessionTest, NoLineOrEchoAfterInputStops) {
  SessionRig rig;
  rig.receive(kCharacterModeAnswers);
  rig.take_output();
  // Stops the input from inside the line handler, while receive() still holds "b\r\nc"; the rest
  // of that buffer has to be discarded.
  rig.on_line = [&](const std::string&) { rig.session.stop_input(); };
  rig.receive("a\r\nb\r\nc");
  EXPECT_THAT(rig.lines, ElementsAre("a"));
  EXPECT_EQ(rig.take_output(), "a\r\n");
}

TEST(TelnetSessionTest, FloodWithoutLineEndEchoesAndKeepsOnlyTheLimit) {
  SessionRig rig;
  rig.receive(kCharacterModeAnswers);
  rig.take_output();
  const std::string chunk(4096, 'x');
  // Summed over all chunks, because the limit applies to the line as a whole and not to each call
  // of receive().
  std::size_t echoed = 0;
  for (int i = 0; i < 256; ++i) {  // 1 MB
    rig.receive(chunk);
    echoed += rig.take_output().size();
    ASSERT_LE(echoed, kDefaultLineLimit);
  }
  EXPECT_THAT(rig.lines, IsEmpty());
  rig.receive("\r\n");
  // The bytes past the limit are dropped, yet the line end still works and delivers the part that
  // was kept.
  EXPECT_THAT(rig.lines, ElementsAre(std::string(kDefaultLineLimit, 'x')));
}

TEST(TelnetSessionTest, LineLimitIsPerSession) {
  SessionRig rig(4);
  rig.receive("abcdef\r\n");
  // A new limit applies from the next line on: "abcdef" was cut to 4 characters, "ghij" is cut to
  // 2.
  rig.session.set_line_limit(2);
  rig.receive("ghij\r\n");
  EXPECT_THAT(rig.lines, ElementsAre("abcd", "gh"));
  EXPECT_EQ(rig.session.line_limit(), 2u);
}

// Only keys count as the caller's activity: telnet commands and
// negotiation alone type nothing, so they cannot hold a line idle forever.
TEST(TelnetSessionTest, OnlyKeysCountAsTyped) {
  // CR and LF count one each, so "ab\r\n" makes 4. The erase commands count because they edit the
  // line as a key would, and a doubled IAC is a single typed 255.
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t keys;
  } cases[] = {
      {"no operation", kNoOperation + kNoOperation, 0},
      {"negotiation", kCharacterModeAnswers, 0},
      {"are you there", "\xff\xf6", 0},
      {"data", "ab\r\n", 4},
      {"erase keys", kEraseCharacter + kEraseLine, 2},
      {"escaped 255", "\xff\xff", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    rig.receive(c.bytes);
    EXPECT_EQ(rig.session.keys_received(), c.keys);
  }
}

}  // namespace
}  // namespace quillmere::net

namespace quillmere::net {
namespace {

using testing::kOptionCharset;
using testing::kOptionTerminalType;
using testing::kOptionWindowSize;

// Builds IAC SB, option, data, IAC SE. The data goes in unchanged, so a 255 inside it has to be
// doubled by the caller, as the window size cases do.
std::string subnegotiation(char option, const std::string& data) {
  // The suffix on the first literal matters: adding a char to a plain literal would move a pointer
  // instead of joining text.
  return "\xff\xfa"s + option + data + "\xff\xf0";
}

// A session that records the terminal facts it reports.
class FactsRig final : private TelnetSession::Delegate {
 public:
  FactsRig() : session(*this, kDefaultLineLimit) {
    // The probe is left pending. No stream in kFactsCases agrees to echo, so no probe bytes get
    // into the output that the test compares.
    session.start_negotiation();
  }
  void receive(std::string_view bytes) {
    session.receive({bytes.data(), bytes.size()});
  }
  TelnetSession session;
  std::string output;
  std::vector<std::string> lines;
  // Counts the reports of changed facts, so a test can also show that there was none.
  int changes = 0;

 private:
  void session_output(std::string_view bytes) override { output.append(bytes); }
  void session_line(std::string line) override { lines.push_back(line); }
  void session_failed(std::string_view what) override {
    ADD_FAILURE() << "session failed: " << what;
  }
  void session_terminal_changed() override { ++changes; }
};

// One exchange and its outcome: facts is compared as a whole, so a case also proves that the
// fields it does not name keep their defaults.
struct FactsCase {
  const char* name;
  std::string stream;  // the client's side
  fronts::TerminalFacts facts;
  std::string answer;  // what the server must have sent besides its offers
};

// A terminal type subnegotiation starts with 1 to ask and 0 to answer; the server asks once the
// client has agreed to the option.
const std::string kAskTerminalType =
    subnegotiation(kOptionTerminalType, "\x01");
// The byte after the 1 is the separator for the names that follow. A client may choose another,
// like the blank in the case where it offers both CP437 and utf-8.
const std::string kAskUtf8 = subnegotiation(kOptionCharset, "\x01;UTF-8");

// A window size is two 16-bit numbers, high byte first: 00 50 00 18 is 80 by 24, and 00 84 00 2b
// is 132 by 43. Doubled 255 bytes count once, so 00 ff ff 00 30 is 255 by 48. Some sizes come with
// no WILL before them and count all the same. Charset names match whatever their case, as "utf-8"
// shows, and a request without UTF-8 is rejected but leaves the fact unknown.
const FactsCase kFactsCases[] = {
    {"terminal type",
     negotiation(kWill, kOptionTerminalType) +
         subnegotiation(kOptionTerminalType, "\0XTERM-256color"s),
     {"XTERM-256color", 0, 0},
     kAskTerminalType},
    {"window size",
     negotiation(kWill, kOptionWindowSize) +
         subnegotiation(kOptionWindowSize, "\x00\x50\x00\x18"s),
     {"", 80, 24},
     ""},
    {"window size with IAC doubled",
     subnegotiation(kOptionWindowSize, "\x00\xff\xff\x00\x30"s),
     {"", 255, 48},
     ""},
    {"window changes, the last holds",
     subnegotiation(kOptionWindowSize, "\x00\x50\x00\x18"s) +
         subnegotiation(kOptionWindowSize, "\x00\x84\x00\x2b"s),
     {"", 132, 43},
     ""},
    {"0x0 is unknown", subnegotiation(kOptionWindowSize, "\0\0\0\0"s), {}, ""},
    {"65535x65535 is clamped",
     subnegotiation(kOptionWindowSize, "\xff\xff\xff\xff\xff\xff\xff\xff"s),
     {"", TelnetCodec::kMaxColumns, TelnetCodec::kMaxRows},
     ""},
    {"1x1 is clamped",
     subnegotiation(kOptionWindowSize, "\0\x01\0\x01"s),
     {"", TelnetCodec::kMinColumns, TelnetCodec::kMinRows},
     ""},
    {"a short window size is ignored",
     subnegotiation(kOptionWindowSize, "\0\x50"s),
     {},
     ""},
    {"UTF-8 accepted",
     negotiation(kDo, kOptionCharset) +
         subnegotiation(kOptionCharset, "\x02UTF-8"),
     {"", 0, 0, fronts::Utf8Support::kYes},
     kAskUtf8},
    {"UTF-8 rejected",
     negotiation(kDo, kOptionCharset) + subnegotiation(kOptionCharset, "\x03"),
     {"", 0, 0, fronts::Utf8Support::kNo},
     kAskUtf8},
    {"the client asks, offering UTF-8",
     subnegotiation(kOptionCharset, "\x01 CP437 utf-8"),
     {"", 0, 0, fronts::Utf8Support::kYes},
     subnegotiation(kOptionCharset, "\x02UTF-8")},
    {"the client asks for CP437 only",
     subnegotiation(kOptionCharset, "\x01;CP437"),
     {},
     subnegotiation(kOptionCharset, "\x03")},
    {"everything refused",
     negotiation(kWont, kOptionTerminalType) +
         negotiation(kWont, kOptionWindowSize) +
         negotiation(kDont, kOptionCharset) + negotiation(kDont, '\0') +
         negotiation(kWont, '\0'),
     {},
     ""},
};

TEST(TelnetOptionsTest, TerminalFactsWhereverTheStreamIsSplit) {
  for (const FactsCase& c : kFactsCases) {
    SCOPED_TRACE(c.name);
    // The typed line at the end shows that the parser is back to plain text after each case, even
    // after malformed or refused options.
    const std::string stream = c.stream + "typed\r\n";
    for (std::size_t split = 0; split <= stream.size(); ++split) {
      SCOPED_TRACE("split at " + std::to_string(split));
      FactsRig rig;
      // Drops the opening offers, so that output holds only the replies to this stream.
      rig.output.clear();
      rig.receive(std::string_view(stream).substr(0, split));
      rig.receive(std::string_view(stream).substr(split));
      ASSERT_EQ(rig.session.terminal(), c.facts);
      ASSERT_EQ(rig.output, c.answer);
      ASSERT_EQ(rig.lines, std::vector<std::string>{"typed"});
      // A change must be reported exactly when the facts end up different from the defaults. Just
      // the presence is checked, since two window sizes in one stream may report twice.
      ASSERT_EQ(rig.changes > 0, c.facts != fronts::TerminalFacts{});
    }
  }
}

// A client's COMPRESS2 subnegotiation never starts inflation (the session
// would fail), while a typed CP437 '\xFA' followed by 'V' (BINARY text) is
// kept as typed; wherever the stream is split.
TEST(TelnetSessionTest, CompressionNeverStartsAndTypedTextKeepsItsBytes) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> lines;
  };
  // 0xFA opens a subnegotiation only right after an IAC that is itself a command. In
  // "x\xff\xff\xfaV" the second 0xFF completes an escaped 255, so the 0xFA behind it is text. In
  // the last case the middle five bytes are a real subnegotiation and vanish, and the typed bytes
  // on both sides join to "\xfa\xfaV".
  const Case cases[] = {
      {"typed 0xFA V", "\xfaV\xfaVV\r\n", {"\xfaV\xfaVV"}},
      {"after a typed IAC", "x\xff\xff\xfaV\r\n", {"x\xff\xfaV"}},
      {"COMPRESS2 subnegotiation", "\xff\xfaV\xff\xf0ok\r\n"s, {"ok"}},
      {"COMPRESS2 after typed 0xFA",
       "\xfa\xff\xfaV\xff\xf0\xfaV\r\n"s,
       {"\xfa\xfaV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t split = 0; split <= c.stream.size(); ++split) {
      SCOPED_TRACE("split at " + std::to_string(split));
      // session_failed() of this rig fails the test, and that is how a started inflation would
      // show.
      SessionRig rig;
      std::string_view stream = c.stream;
      rig.receive(stream.substr(0, split));
      rig.receive(stream.substr(split));
      ASSERT_EQ(rig.lines, c.lines);
    }
  }
}

// A terminal type of 10 KB is cut; a subnegotiation that never ends is
// dropped at libtelnet's bound and typing goes on; neither fails the
// session.
TEST(TelnetOptionsTest, OversizedSubnegotiationsAreBounded) {
  FactsRig rig;
  rig.receive(
      subnegotiation(kOptionTerminalType, "\0"s + std::string(10240, 'v')));
  EXPECT_EQ(rig.session.terminal().type,
            std::string(TelnetCodec::kMaxTerminalType, 'v'));
  // Opens a window size subnegotiation and leaves it open; the 64 KB that follow are its data
  // until the bound is reached.
  rig.receive("\xff\xfa\x1f"s);
  for (int i = 0; i < 64; ++i) rig.receive(std::string(1024, 'n'));
  rig.receive("\xff\xf0ok\r\n"s);
  EXPECT_EQ(rig.session.terminal().columns, 0);
  // Just the number of lines is checked here, because bytes sent after the drop may count as
  // typing in front of "ok".
  EXPECT_EQ(rig.lines.size(), 1u);
  rig.receive("after\r\n");
  EXPECT_EQ(rig.lines.back(), "after");
}

}  // namespace
}  // namespace quillmere::net

namespace quillmere::net {
namespace {

using testing::kDo;
using testing::kDont;
using testing::kOptionCharset;
using testing::kOptionEcho;
using testing::kOptionSga;
using testing::kWill;
using testing::negotiation;

// A session whose probe runs: what it sent, the lines, and when it was
// ready.
class ProbeRig final : private TelnetSession::Delegate {
 public:
  ProbeRig() : session(*this, kDefaultLineLimit) {
    session.start_negotiation();
    // Removes the opening offers, so the output checked later starts with the probe.
    output.clear();
  }
  void receive(std::string_view bytes) {
    session.receive({bytes.data(), bytes.size()});
  }
  TelnetSession session;
  std::string output;
  std::vector<std::string> lines;
  // A counter and not a flag, so that a second report of readiness does not go unnoticed.
  int ready = 0;
  int changes = 0;
  // The lines delivered before the session was ready.
  std::size_t lines_before_ready = 0;

 private:
  void session_output(std::string_view bytes) override { output.append(bytes); }
  void session_line(std::string line) override {
    lines.push_back(line);
    if (ready == 0) ++lines_before_ready;
  }
  void session_failed(std::string_view what) override {
    ADD_FAILURE() << "session failed: " << what;
  }
  void session_terminal_changed() override { ++changes; }
  void session_ready() override { ++ready; }
};

const std::string kAgreesToCharacterMode = negotiation(kDo, kOptionEcho) +
                                           negotiation(kDo, kOptionSga) +
                                           negotiation(kWill, kOptionSga);
const std::string kProbe(fronts::kCharsetProbe);
const std::string kErase(fronts::kCharsetProbeErase);

// One client's stream and the state it must lead to before any time-out.
struct ProbeCase {
  const char* name;
  std::string stream;
  bool ready;  // before any time-out
  fronts::Utf8Support utf8;
  // True only if a cursor report came in. It is separate from utf8, which an agreed CHARSET can
  // settle without a report.
  bool answered;
  std::string sent;  // the probe's bytes the client got, in order
  std::vector<std::string> lines;
};

// The column in the report decides and the row does not matter: 2 means the test character took
// one cell (UTF-8), 3 or 4 that its bytes were shown as several glyphs, and 1 tells nothing though
// it counts as an answer. An agreed CHARSET outranks the report. Typing during the probe is echoed
// at once, so "ab" stands before the erasure while the line still comes out as "abc". Reports with
// a missing, extra or overlong number are swallowed and leave the probe waiting.
const ProbeCase kProbeCases[] = {
    {"a UTF-8 terminal",
     kAgreesToCharacterMode + "\x1b[24;2R",
     true,
     fronts::Utf8Support::kYes,
     true,
     kProbe + kErase,
     {}},
    {"a CP437 terminal",
     kAgreesToCharacterMode + "\x1b[1;4R",
     true,
     fronts::Utf8Support::kNo,
     true,
     kProbe + kErase,
     {}},
    {"a terminal showing two glyphs",
     kAgreesToCharacterMode + "\x1b[9;3R",
     true,
     fronts::Utf8Support::kNo,
     true,
     kProbe + kErase,
     {}},
    {"the cursor did not move",
     kAgreesToCharacterMode + "\x1b[3;1R",
     true,
     fronts::Utf8Support::kUnknown,
     true,
     kProbe + kErase,
     {}},
    {"typing around the report",
     kAgreesToCharacterMode + "ab\x1b[24;2Rc\r\nd\r\n",
     true,
     fronts::Utf8Support::kYes,
     true,
     kProbe + "ab" + kErase + "c\r\nd\r\n",
     {"abc", "d"}},
    {"a line-mode client gets no probe",
     negotiation(kDont, kOptionEcho) + "typed\r\n",
     true,
     fronts::Utf8Support::kUnknown,
     false,
     "",
     {"typed"}},
    {"CHARSET agreed first: no probe",
     negotiation(kDo, kOptionCharset) +
         subnegotiation(kOptionCharset, "\x02UTF-8") + kAgreesToCharacterMode,
     true,
     fronts::Utf8Support::kYes,
     false,
     "",
     {}},
    {"CHARSET agreed while the probe waits",
     kAgreesToCharacterMode + negotiation(kDo, kOptionCharset) +
         subnegotiation(kOptionCharset, "\x02UTF-8"),
     true,
     fronts::Utf8Support::kYes,
     false,
     kProbe + kErase,
     {}},
    {"CHARSET agreed beats a CP437 answer",
     negotiation(kDo, kOptionCharset) + kAgreesToCharacterMode +
         subnegotiation(kOptionCharset, "\x02UTF-8") + "\x1b[1;4R",
     true,
     fronts::Utf8Support::kYes,
     true,
     kProbe + kErase,
     {}},
    {"no answer yet",
     kAgreesToCharacterMode + "x",
     false,
     fronts::Utf8Support::kUnknown,
     false,
     kProbe + "x",
     {}},
    {"nothing answered at all",
     "",
     false,
     fronts::Utf8Support::kUnknown,
     false,
     "",
     {}},
    {"bogus and overlong reports are typed nothing",
     kAgreesToCharacterMode + "\x1b[24;R\x1b[;2R\x1b[12345;2R\x1b[1;2;3R" +
         "\x1b[?1;2R\x1b[" + std::string(500, '1') + ";2R\x1b[1\r\n",
     false,
     fronts::Utf8Support::kUnknown,
     false,
     kProbe + "\r\n",
     {""}},
};

// What the client got besides its echo: the probe's bytes in place.
std::string probe_bytes(const std::string& output) {
  std::string sent;
  for (std::size_t i = 0; i < output.size();) {
    // Takes each IAC for the start of a subnegotiation, which holds for the streams above. A
    // three-byte negotiation in the output would make it skip everything up to the next IAC SE.
    if (output[i] == kIac) {  // an answer to the CHARSET agreement
      std::size_t end = output.find("\xff\xf0", i);
      // Two more bytes step over the IAC SE itself; without an end, the rest of the output is
      // skipped.
      i = end == std::string::npos ? output.size() : end + 2;
      continue;
    }
    sent.push_back(output[i++]);
  }
  return sent;
}

TEST(TelnetProbeTest, TheReportDecidesWhereverTheStreamIsSplit) {
  for (const ProbeCase& c : kProbeCases) {
    SCOPED_TRACE(c.name);
    for (std::size_t split = 0; split <= c.stream.size(); ++split) {
      SCOPED_TRACE("split at " + std::to_string(split));
      ProbeRig rig;
      rig.receive(std::string_view(c.stream).substr(0, split));
      rig.receive(std::string_view(c.stream).substr(split));
      // Checked before the time-out below, so it shows whether the stream alone made the session
      // ready.
      ASSERT_EQ(rig.ready, c.ready ? 1 : 0);
      ASSERT_EQ(rig.session.terminal().utf8, c.utf8);
      ASSERT_EQ(rig.session.terminal().answers_cursor_report, c.answered);
      ASSERT_EQ(probe_bytes(rig.output), c.sent);
      ASSERT_EQ(rig.lines, c.lines);
      // Ready once, whatever comes after.
      rig.session.probe_timed_out();
      // The result is 1 either way: a session still waiting becomes ready now, and one that was
      // ready must not report it again.
      ASSERT_EQ(rig.ready, 1);
    }
  }
}

// No answer in time: ready with the facts unknown (the board's default by
// terminal type), the test character erased; a report that comes later
// still tells the character set.
TEST(TelnetProbeTest, ATimeOutLeavesTheDefaultAndALateReportCounts) {
  ProbeRig rig;
  rig.receive(kAgreesToCharacterMode);
  EXPECT_EQ(rig.ready, 0);
  rig.session.probe_timed_out();
  EXPECT_EQ(rig.ready, 1);
  EXPECT_EQ(rig.output, kProbe + kErase);
  EXPECT_EQ(rig.session.terminal().utf8, fronts::Utf8Support::kUnknown);
  // Remembered so that the next check counts only what the late report adds, whatever was reported
  // up to the time-out.
  const int changes = rig.changes;
  // Column 4 means no UTF-8. The report is cut out of the typing, so the line is just "late".
  rig.receive("\x1b[5;4Rlate\r\n");
  EXPECT_EQ(rig.changes, changes + 1);
  EXPECT_EQ(rig.session.terminal().utf8, fronts::Utf8Support::kNo);
  EXPECT_TRUE(rig.session.terminal().answers_cursor_report);
  EXPECT_EQ(rig.output, kProbe + kErase + "late\r\n") << "nothing erased again";
  // Only the first report answers the probe.
  rig.receive("\x1b[5;2R");
  EXPECT_EQ(rig.session.terminal().utf8, fronts::Utf8Support::kNo);
  EXPECT_EQ(rig.lines, std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace quillmere::net
