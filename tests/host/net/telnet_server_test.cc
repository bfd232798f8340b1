// The server over real TCP on 127.0.0.1, with clients on the same loop.
#include "host/net/telnet_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/net/telnet_test_client.h"

namespace quillmere::net {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::kDo;
using testing::kOptionBinary;
using testing::kOptionCharset;
using testing::kOptionEcho;
using testing::kOptionSga;
using testing::kOptionTerminalType;
using testing::kOptionWindowSize;
using testing::kWill;
using testing::kWont;
using testing::negotiation;
using ::testing::Not;
using testing::run_until;
using Client = testing::TelnetTestClient;
using Mode = testing::TelnetTestClient::Mode;

// Server and clients share io_, so bytes move only while a test runs the loop. The handlers do no
// more than record and call a hook, and the recorded vectors can be read between runs without a
// lock.
class TelnetServerTest : public ::testing::Test {
 protected:
  ~TelnetServerTest() override {
    // The server goes first because its handlers capture this: left to the implicit order, the
    // vectors and hooks declared below server_ would be destroyed while it still ran.
    server_.reset();
    // A context that ran out of work counts as stopped, and poll() would then return without
    // running anything.
    io_.restart();
    io_.poll();  // lets the aborted operations finish
  }

  // Starts a server on an ephemeral port with `options` (port and idle
  // time-out overridden unless given here).
  void start(ServerOptions options = quiet_options()) {
    ServerHandlers handlers;
    handlers.on_open = [this](const std::shared_ptr<fronts::Connection>& c) {
      opened_.push_back(std::static_pointer_cast<TelnetConnection>(c));
      if (on_open_) on_open_(*opened_.back());
    };
    // The line is recorded before the hook runs, so it stays in lines_ even when the hook closes
    // the connection or throws.
    handlers.on_line = [this](fronts::Connection& c, std::string line) {
      lines_.push_back(line);
      if (on_line_) on_line_(static_cast<TelnetConnection&>(c), line);
    };
    handlers.on_close = [this](fronts::Connection& c) {
      closed_ids_.push_back(c.id());
    };
    // The view is copied into a string because it need not outlive the call.
    handlers.on_notice = [this](std::string_view text) {
      notices_.emplace_back(text);
    };
    // When a test calls start() twice, the new server is built before the assignment destroys the
    // old one. Port 0 lets both exist for that moment.
    server_ = std::make_unique<TelnetServer>(io_, std::move(options),
                                             std::move(handlers));
    // start() returns a value that is true on failure. An ASSERT that fails in a helper returns
    // from the helper alone and marks the test as failed.
    ASSERT_FALSE(server_->start());
    ASSERT_NE(server_->port(), 0);
  }

  // Port 0 lets the system pick a free port, so tests can run side by side. Tests that take these
  // options as they are expect no idle close, however long they wait.
  static ServerOptions quiet_options() {
    ServerOptions options;
    options.port = 0;
    options.idle_timeout = std::chrono::seconds(0);
    return options;
  }

  // Call after start(), since the port is read from server_ here. The client belongs to the test
  // body and so is destroyed before the fixture's destructor runs.
  std::unique_ptr<Client> connect(Mode mode) {
    return std::make_unique<Client>(io_, server_->port(), mode);
  }

  // Runs the loop until `done`; a test that waits in vain fails here.
  void wait_for(const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(run_until(io_, done)) << "gave up waiting for " << what;
  }

  // Counts entries in opened_, which keeps closed connections too: a test that expects a new
  // caller must raise the count or clear the vector first.
  void wait_for_opened(std::size_t count) {
    wait_for([&] { return opened_.size() >= count; }, "the connection");
  }

  // Searches everything the client has received so far, so text that arrived earlier ends the wait
  // at once.
  void wait_for_text(const Client& client, const std::string& text) {
    wait_for([&] { return client.text().find(text) != std::string::npos; },
             text.c_str());
  }

  // Declared first and therefore destroyed last: the server and its connections work on this
  // context.
  boost::asio::io_context io_;
  std::unique_ptr<TelnetServer> server_;
  // Shared ownership keeps a connection object alive after the server has dropped it, which lets
  // tests still ask for its id() and is_open().
  std::vector<std::shared_ptr<TelnetConnection>> opened_;
  std::vector<std::string> lines_;
  std::vector<uint64_t> closed_ids_;
  std::vector<std::string> notices_;
  std::function<void(TelnetConnection&)> on_open_;
  std::function<void(TelnetConnection&, const std::string&)> on_line_;
};

TEST_F(TelnetServerTest, CharacterModeClientIsNegotiatedAndEchoed) {
  start();
  auto client = connect(Mode::kCharacter);
  wait_for_opened(1);
  wait_for([&] { return client->negotiations().size() >= 3; },
           "the negotiation");
  // Three offers of three bytes each (IAC, verb, option) make nine bytes. Only this prefix is
  // compared, because further offers may follow it.
  EXPECT_EQ(client->raw().substr(0, 9), negotiation(kWill, kOptionEcho) +
                                            negotiation(kWill, kOptionSga) +
                                            negotiation(kDo, kOptionSga));
  // Keys typed before the client's answers have been taken in would not be echoed, and the echo
  // check below would fail.
  wait_for([&] { return opened_[0]->character_mode(); }, "character mode");
  // DEL removes the X and the arrow key's ESC [ A is dropped whole, so "hiX", DEL, "!" and the
  // arrow leave "hi!".
  for (char key : std::string("hiX\x7f!\x1b[A")) {
    client->type(std::string(1, key));
    // The condition is never true, so this just runs the loop for 5 ms and lets each key travel by
    // itself; the result is of no interest.
    run_until(
        io_, [] { return false; }, std::chrono::milliseconds(5));
  }
  // The length is given because the string would otherwise end before the NUL. CR NUL is one of
  // the forms in which telnet sends the Enter key.
  client->type(std::string("\r\0", 2));
  wait_for([&] { return !lines_.empty(); }, "the line");
  EXPECT_THAT(lines_, ElementsAre("hi!"));
  // The X is rubbed out on screen by a step back, a blank and another step back. The arrow key
  // leaves no trace in the echo.
  wait_for_text(*client, "hiX\b \b!\r\n");
  EXPECT_EQ(opened_[0]->remote_address(), "127.0.0.1");
}

TEST_F(TelnetServerTest, LineModeAndRawClientsAreServedWithoutEcho) {
  start();
  on_line_ = [](TelnetConnection& c, const std::string& line) {
    // Text given to send() ends its lines with '\r' alone; the wire carries CR LF, as the waits
    // below expect.
    c.send("got " + line + "\r");
  };
  auto line_client = connect(Mode::kLine);
  auto raw_client = connect(Mode::kRaw);
  wait_for_opened(2);
  line_client->type("hello there\r\n");
  raw_client->type("raw line\n");
  wait_for_text(*line_client, "got hello there\r\n");
  wait_for_text(*raw_client, "got raw line\r\n");
  EXPECT_THAT(line_client->text(), Not(HasSubstr("hello there\r\ngot")));
  // Equality is the real proof that nothing was echoed: an echo would stand in front of "got".
  EXPECT_EQ(line_client->text(), "got hello there\r\n");
  EXPECT_EQ(raw_client->text(), "got raw line\r\n");
  EXPECT_FALSE(opened_[0]->character_mode());
  EXPECT_FALSE(opened_[1]->character_mode());
  // The refusals are taken as final: nothing is offered again.
  EXPECT_THAT(
      line_client->negotiations(),
      ElementsAre(negotiation(kWill, kOptionEcho),
                  negotiation(kWill, kOptionSga), negotiation(kDo, kOptionSga),
                  negotiation(kWill, kOptionBinary),
                  negotiation(kDo, kOptionBinary),
                  negotiation(kDo, kOptionTerminalType),
                  negotiation(kDo, kOptionWindowSize),
                  negotiation(kWill, kOptionCharset)));
}

// The host hears of a caller once the terminal probe is over: at once for
// a terminal that answers it, after the probe's wait for one that does not.
TEST_F(TelnetServerTest, TheProbeIsOverBeforeTheHostHearsOfTheCaller) {
  // Both clients connect before the loop runs. The answering one must come out first in opened_,
  // because the silent one is held back for the probe's wait.
  start();
  auto answering = connect(Mode::kCharacter);
  answering->cursor_report = "\x1b[24;4R";  // a CP437 terminal
  auto silent = connect(Mode::kCharacter);
  // Taken before the loop accepts anyone, so the time measured covers the whole probe of each
  // client.
  const auto began = std::chrono::steady_clock::now();
  wait_for_opened(1);
  ASSERT_TRUE(opened_[0]->terminal().answers_cursor_report);
  EXPECT_EQ(opened_[0]->terminal().utf8, fronts::Utf8Support::kNo);
  EXPECT_LT(std::chrono::steady_clock::now() - began, kProbeWait);
  wait_for_opened(2);
  // The 50 ms are slack for the timer; the silent client must still have been held for nearly the
  // full wait.
  EXPECT_GE(std::chrono::steady_clock::now() - began,
            kProbeWait - std::chrono::milliseconds(50));
  EXPECT_FALSE(opened_[1]->terminal().answers_cursor_report);
  EXPECT_EQ(opened_[1]->terminal().utf8, fronts::Utf8Support::kUnknown);
  // Each saw the probe, then its erasure.
  for (Client* client : {answering.get(), silent.get()}) {
    wait_for_text(*client, std::string(fronts::kCharsetProbe) +
                               std::string(fronts::kCharsetProbeErase));
  }
}

TEST_F(TelnetServerTest, PasswordIsNotEchoedInEitherMode) {
  start();
  // Plays a login: "sysop" brings the prompt and hides the input, and whatever line comes next
  // counts as the password and brings the echo back before the greeting.
  on_line_ = [](TelnetConnection& c, const std::string& line) {
    if (line == "sysop") {
      c.send("Password: ");
      c.set_echo(false);
    } else {
      c.set_echo(true);
      c.send("Welcome\r");
    }
  };
  auto character = connect(Mode::kCharacter);
  auto line = connect(Mode::kLine);
  // The line-mode client is ready first: it gets no terminal probe.
  wait_for(
      [&] {
        // The two connections may open in either order, so the test accepts character mode on
        // either; only one of the clients will agree to it.
        return opened_.size() == 2 &&
               (opened_[0]->character_mode() || opened_[1]->character_mode());
      },
      "character mode");
  // The refusal has to be on its way before accept_echo is switched on. Otherwise the client might
  // accept the opening offer and no longer stand for a line-mode client.
  wait_for([&] { return line->negotiations().size() >= 3; },
           "the line-mode client's refusal");
  line->accept_echo = true;  // agrees when asked again, for the password
  // One client finishes its login before the next begins, which fixes the order of lines_ checked
  // below.
  for (Client* client : {character.get(), line.get()}) {
    client->type("sysop\r\n");
    wait_for_text(*client, "Password: ");
    client->type("secret\r\n");
    wait_for_text(*client, "Welcome\r\n");
    EXPECT_THAT(client->text(), Not(HasSubstr("secret")));
  }
  EXPECT_THAT(lines_, ElementsAre("sysop", "secret", "sysop", "secret"));
  // The line-mode client was asked to stop echoing and then given it back.
  EXPECT_THAT(line->negotiations(),
              ::testing::IsSupersetOf({negotiation(kWill, kOptionEcho),
                                       negotiation(kWont, kOptionEcho)}));
  // One offer comes at the start and one for the password; a third would mean the server asked
  // without need.
  EXPECT_EQ(std::count(line->negotiations().begin(), line->negotiations().end(),
                       negotiation(kWill, kOptionEcho)),
            2);
}

TEST_F(TelnetServerTest, ConnectionLimitsTurnClientsAwayWithAMessage) {
  // In each case one limit is 1 and the other 8, so the second client can only run into the limit
  // under test.
  struct LimitCase {
    const char* name;
    int max_connections;
    int max_per_address;
    std::string message;
  };
  // Used just to read the default message texts; the servers are started with quiet_options().
  ServerOptions defaults;
  const LimitCase cases[] = {
      {"all lines busy", 1, 8, defaults.full_message},
      {"too many from one address", 8, 1, defaults.address_limit_message},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a new server on the same fixture. An entry left from the case before would
    // satisfy wait_for_opened(1) before the new client had connected.
    opened_.clear();
    lines_.clear();
    ServerOptions options = quiet_options();
    options.max_connections = c.max_connections;
    options.max_per_address = c.max_per_address;
    start(options);
    auto first = connect(Mode::kCharacter);
    wait_for_opened(1);
    auto second = connect(Mode::kCharacter);
    wait_for([&] { return second->closed(); }, "the second to be closed");
    // Prepared text on the wire: each '\r' is CR LF.
    std::string expected = c.message;
    // Moves on by two to step over the inserted CR LF: in "a\rb" the hit at 1 gives "a\r\nb" and
    // the search resumes at 3. Resuming at 1 would find the same CR for ever.
    for (std::size_t at = 0; (at = expected.find('\r', at)) != expected.npos;
         at += 2) {
      expected.replace(at, 1, "\r\n");
    }
    EXPECT_EQ(second->text(), expected);
    // A client turned away gets the bare message with no telnet offers, and on_open is not called
    // for it.
    EXPECT_THAT(second->negotiations(), IsEmpty());
    EXPECT_EQ(opened_.size(), 1u);
    first->type("still here\r\n");
    wait_for([&] { return !lines_.empty(); }, "the first client's line");
    EXPECT_THAT(lines_, ElementsAre("still here"));
    EXPECT_EQ(server_->connection_count(), 1u);
  }
}

TEST_F(TelnetServerTest, FreedSlotAdmitsTheNextClient) {
  ServerOptions options = quiet_options();
  options.max_connections = 1;
  start(options);
  auto first = connect(Mode::kLine);
  wait_for_opened(1);
  first->hang_up();
  // The slot is free only once the count is back to zero, so connecting earlier could run into the
  // limit again.
  wait_for([&] { return server_->connection_count() == 0; }, "the reap");
  EXPECT_THAT(closed_ids_, ElementsAre(opened_[0]->id()));
  auto second = connect(Mode::kLine);
  wait_for_opened(2);
  // Ids are not reused along with the slot; otherwise closed_ids_ could not tell the two callers
  // apart.
  EXPECT_NE(opened_[1]->id(), opened_[0]->id());
  EXPECT_FALSE(second->closed());
}

TEST_F(TelnetServerTest, IdleConnectionIsClosedWithTheMessage) {
  ServerOptions options = quiet_options();
  options.idle_timeout = std::chrono::seconds(1);
  options.idle_message = "\rIdle too long.\r";
  start(options);
  auto client = connect(Mode::kCharacter);
  wait_for_opened(1);
  wait_for([&] { return client->closed(); }, "the idle close");
  EXPECT_THAT(client->text(), HasSubstr("\r\nIdle too long.\r\n"));
  // Waited for separately, because the client can see the end of the stream before the server
  // reports the close.
  wait_for([&] { return closed_ids_.size() == 1; }, "on_close");
  EXPECT_EQ(closed_ids_[0], opened_[0]->id());
}

TEST_F(TelnetServerTest, TelnetCommandsAloneDoNotKeepAConnectionAwake) {
  ServerOptions options = quiet_options();
  options.idle_timeout = std::chrono::seconds(1);
  options.idle_message = "\rIdle too long.\r";
  start(options);
  auto client = connect(Mode::kCharacter);
  wait_for_opened(1);
  // The loop may run for 3 s against a time-out of 1 s. A NOP arrives every 250 ms, so if commands
  // counted as activity the connection would outlast the loop.
  auto started = std::chrono::steady_clock::now();
  // IAC NOP four times a second, for longer than the time-out.
  while (!client->closed() &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(3)) {
    client->type("\xff\xf1");
    // run_for() returns at once on a stopped context, hence the restart before each round.
    io_.restart();
    io_.run_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(client->closed());
  EXPECT_THAT(client->text(), HasSubstr("Idle too long."));
}

TEST_F(TelnetServerTest, CloseFlushesALargeFinalMessage) {
  start();
  // Large enough that the end marker arrives only if close() goes on writing until its queue is
  // empty.
  const std::string farewell = std::string(300000, 'g') + "END\r";
  on_line_ = [&](TelnetConnection& c, const std::string&) {
    c.close(farewell);
    // Output after close() must be dropped; the exact comparison with the client's text below
    // would show it.
    c.send("never sent");
  };
  auto client = connect(Mode::kLine);
  wait_for_opened(1);
  // Both lines go out in one write, so the second may already be waiting when the handler closes
  // the connection.
  client->type("bye\r\nmore input\r\n");
  wait_for([&] { return client->closed(); }, "the close");
  EXPECT_EQ(client->text(), std::string(300000, 'g') + "END\r\n");
  EXPECT_THAT(lines_, ElementsAre("bye"));  // nothing after close()
  wait_for([&] { return server_->connection_count() == 0; }, "the reap");
  EXPECT_THAT(closed_ids_, ElementsAre(opened_[0]->id()));
  EXPECT_FALSE(opened_[0]->is_open());
}

// After its last output the server only shuts down its sending side and
// waits for the client to close: closing at once, with input unread, could
// reset the connection and destroy output the client has not read yet.
TEST_F(TelnetServerTest, ClosingWaitsForTheClientUntilTheLinger) {
  ServerOptions options = quiet_options();
  // Well above the 20 ms of the draining check below, yet short enough to sit out when the client
  // stays.
  options.close_linger = std::chrono::milliseconds(300);
  start(options);
  on_line_ = [](TelnetConnection& c, const std::string&) { c.close("Bye\r"); };
  for (bool client_closes : {true, false}) {
    SCOPED_TRACE(client_closes ? "client closes" : "client stays");
    auto client = connect(Mode::kLine);
    // Keeps the client's side open after the server's end of stream, so that ended() can be seen
    // while the server still waits.
    client->close_on_end = false;
    client->type("quit\r\n");
    wait_for([&] { return client->ended(); }, "the end of the stream");
    EXPECT_EQ(client->text(), "Bye\r\n");
    run_until(
        io_, [] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(server_->connection_count(), 1u);  // still draining
    if (client_closes) client->hang_up();
    // With client_closes false nobody hangs up, and the count can drop only because the linger has
    // run out.
    wait_for([&] { return server_->connection_count() == 0; }, "the close");
  }
  EXPECT_EQ(closed_ids_.size(), 2u);
}

TEST_F(TelnetServerTest, ClientThatNeverReadsIsDroppedAtTheOutputLimit) {
  ServerOptions options = quiet_options();
  options.output_limit = 256 * 1024;
  start(options);
  auto client = connect(Mode::kRaw);
  client->pause_reading();
  wait_for_opened(1);
  TelnetConnection& connection = *opened_[0];
  const std::string page(16 * 1024, 'p');
  std::size_t sent = 0;
  // The condition does the sending as well: each call queues up to 8 pages of 16 KiB, 128 KiB or
  // half the limit, and the loop runs in between. is_open() is checked before each page because a
  // send may itself drop the connection.
  wait_for(
      [&] {
        for (int i = 0; i < 8 && connection.is_open(); ++i) {
          connection.send(page);
          sent += page.size();
          EXPECT_LE(connection.queued_output(), options.output_limit);
        }
        return !closed_ids_.empty();
      },
      "the drop");
  EXPECT_FALSE(connection.is_open());
  // More than the limit was handed over in total, so the drop did not come before the limit could
  // be reached.
  EXPECT_GT(sent, options.output_limit);
}

TEST_F(TelnetServerTest, HandlerThatThrowsClosesOnlyItsConnection) {
  start();
  on_line_ = [](TelnetConnection& c, const std::string& line) {
    // The exception must end at the server: the client is told "internal error", while the
    // exception's own text goes to on_notice.
    if (line == "boom") throw std::runtime_error("bad input");
    c.send("ok\r");
  };
  auto failing = connect(Mode::kLine);
  auto healthy = connect(Mode::kLine);
  wait_for_opened(2);
  failing->type("boom\r\n");
  wait_for([&] { return failing->closed(); }, "the failing close");
  EXPECT_THAT(failing->text(), HasSubstr("internal error"));
  EXPECT_THAT(notices_, ::testing::Contains(HasSubstr("bad input")));
  healthy->type("fine\r\n");
  wait_for_text(*healthy, "ok\r\n");
}

TEST_F(TelnetServerTest, StartReportsAddressesItCannotUse) {
  start();
  ServerOptions taken = quiet_options();
  // The first server is still listening on this port, so binding it again has to fail.
  taken.port = server_->port();
  TelnetServer second(io_, taken, {});
  EXPECT_TRUE(second.start());
  EXPECT_EQ(second.port(), 0);
  ServerOptions bad = quiet_options();
  bad.address = "not an address";
  TelnetServer third(io_, bad, {});
  EXPECT_TRUE(third.start());
}

TEST_F(TelnetServerTest, DestroyingTheServerClosesClientsWithoutHandlers) {
  start();
  auto client = connect(Mode::kLine);
  wait_for_opened(1);
  // Destroys the server while a connection is open. The client sees the end, but on_close stays
  // silent, and opened_ keeps the connection object alive for the is_open() check.
  server_.reset();
  wait_for([&] { return client->closed(); }, "the client to see the end");
  EXPECT_THAT(closed_ids_, IsEmpty());
  EXPECT_FALSE(opened_[0]->is_open());
}

}  // namespace
}  // namespace quillmere::net
