// The board on real TCP connections to 127.0.0.1: the logon dialogue and
// the module through the telnet front, hang-ups, the shutdown's goodbye
// and the channel limit. The host is the harness's; server and clients
// share one io_context on the test's thread.
#include "host/server/board_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <functional>

#include "host/accounts/password.h"
#include "host/accounts/password_pool.h"
#include "tests/host/accounts/job_gate.h"
#include "tests/host/accounts/log_capture.h"
#include "tests/support/harness.h"

namespace quillmere::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs `io` until `done` holds, at most `limit`; whether it held.
bool RunUntil(asio::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // The loop runs in slices of 5 ms with `done` tested between them, so a condition that already
  // holds returns without running any handler. A limit that passes gives false, not a test
  // failure; callers wrap the call in an assertion.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // An io_context that ran out of work stays stopped and run_for would return at once; restart
    // clears that state.
    io.restart();
    io.run_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A plain socket client that refuses the server's echo and answers no
// other telnet negotiation (a client in line mode) and keeps the text it
// receives, telnet commands removed.
class Client {
 public:
  Client(asio::io_context& io, uint16_t port) : socket_(io) {
    // The blocking connect succeeds without the loop running, because the system completes the
    // handshake for a listening socket before the server accepts it. The server and the read
    // started below make progress only inside RunUntil or a direct poll.
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // DONT ECHO: the board starts at once, without the terminal probe.
    asio::write(socket_, asio::buffer(std::string_view("\xff\xfe\x01")));
    read();
  }
  void type(const std::string& line) {
    std::string bytes = line + "\r\n";
    // The write blocks until the bytes are handed over, so the local string lives long enough.
    asio::write(socket_, asio::buffer(bytes));
  }
  // Closing cancels the pending read. Its handler then gets an error on the next run of the loop,
  // so closed() turns true after the client's own hang-up as well as the server's.
  void hang_up() { socket_.close(); }
  // Hands over the text and empties the store, so later searches see just what arrived afterwards.
  std::string take() { return std::exchange(text_, ""); }
  const std::string& text() const { return text_; }
  bool closed() const { return closed_; }

 private:
  // Keeps one read outstanding: its handler stores the bytes and starts the next read, until an
  // error ends the chain. The handler uses `this`, so a client must stay alive for as long as the
  // loop is run.
  void read() {
    socket_.async_read_some(
        asio::buffer(buffer_),
        [this](boost::system::error_code error, std::size_t size) {
          if (error) {
            closed_ = true;
            return;
          }
          keep_text(size);
          read();
        });
  }
  // Drops three-byte telnet commands. FF FB 01 followed by 'H' keeps just 'H': FF sets skip_ to 2,
  // and the next two bytes count it down. Since skip_ is a member, a command split across two
  // reads is still removed in full.
  void keep_text(std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      unsigned char c = static_cast<unsigned char>(buffer_[i]);
      if (skip_ > 0) {
        --skip_;
      } else if (c == 0xFF) {
        skip_ = 2;  // IAC <command> <option>
      } else {
        text_.push_back(static_cast<char>(c));
      }
    }
  }

  tcp::socket socket_;
  std::array<char, 1024> buffer_;
  std::string text_;
  int skip_ = 0;
  bool closed_ = false;
};

class BoardServerTest : public ::testing::Test {
 protected:
  // Builds a complete board with one account, Alice. Derived fixtures vary it through the channel
  // count, the throttle rules and the logon options; the channel count also becomes the server's
  // connection limit.
  explicit BoardServerTest(int channels = 4, accounts::ThrottleRules rules = {},
                           accounts::LogonOptions logon = {})
      : h_({.channels = channels}),
        guard_(h_.accounts(), h_.clock(), rules, security_) {
    core::Account alice;
    alice.user_id = "Alice";
    alice.password_hash = accounts::hash_password("alice-pw-1").value();
    EXPECT_TRUE(h_.accounts().add(alice));
    net::ServerOptions options;
    options.address = "127.0.0.1";
    // Port 0 lets the system choose a free port, which the clients then ask for with port().
    options.port = 0;
    options.max_connections = channels;
    // passwords_ is declared after guard_ and does not exist yet while guard_ is constructed, so
    // the two are joined here, before the server starts.
    guard_.use_runner(&passwords_);
    server_ = std::make_unique<server::BoardServer>(
        h_.host(), io_, h_.accounts(), guard_, logon, options);
    // The result converts to true on failure.
    EXPECT_FALSE(server_->start());
  }
  // The server was built on the host, the loop and the guard, so it goes before them.
  ~BoardServerTest() override { server_.reset(); }

  // Waits for a prompt at the very end of the text, the sign that the board has finished writing
  // and expects input. The size test comes first because a shorter text would make the unsigned
  // subtraction wrap around.
  bool SeeEnding(Client& client, std::string_view ending) {
    return RunUntil(io_, [&] {
      return client.text().size() >= ending.size() &&
             client.text().compare(client.text().size() - ending.size(),
                                   ending.size(), ending) == 0;
    });
  }

  // ASSERT_TRUE leaves this helper alone; after a failed logon the test body goes on with the
  // failure recorded.
  void LogOn(Client& client) {
    ASSERT_TRUE(SeeEnding(client, "User-ID (or NEW): ")) << client.text();
    client.type("Alice");
    ASSERT_TRUE(SeeEnding(client, "Password: ")) << client.text();
    client.type("alice-pw-1");
    ASSERT_TRUE(SeeEnding(client, "Select: ")) << client.text();
  }

  // Declaration order is construction order: h_ supplies the clock for security_, guard_ takes
  // security_, and the pool and the server take io_.
  Harness h_;
  asio::io_context io_;
  accounts::SecurityLog security_{h_.clock()};
  accounts::LogonGuard guard_;
  accounts::PasswordPool passwords_{io_, accounts::PoolOptions{.threads = 2}};
  std::unique_ptr<server::BoardServer> server_;
};

TEST_F(BoardServerTest, LogsOnAndEntersTheModuleOverTcp) {
  Client client(io_, server_->port());
  LogOn(client);
  // Taking the text also clears the menu, so the search below runs over the module's output alone.
  EXPECT_THAT(client.take(), HasSubstr("\r\n   W  Who is online\r\n"));
  client.type("1");
  ASSERT_TRUE(RunUntil(io_, [&] {
    return client.text().find("Your choice:") != std::string::npos;
  })) << client.text();
  EXPECT_EQ(h_.user(0).module_state, 1);
  client.type("x");
  EXPECT_TRUE(SeeEnding(client, "Select: ")) << client.text();
  EXPECT_EQ(h_.user(0).module_state, 0);
}

TEST_F(BoardServerTest, AHangUpInsideTheModuleFreesTheChannel) {
  LogCapture log;
  Client client(io_, server_->port());
  LogOn(client);
  client.type("1");
  ASSERT_TRUE(RunUntil(io_, [&] { return h_.in_module(0); }));
  client.hang_up();
  // channel_of is negative for a user who is not on. The server learns of the closed socket only
  // while the loop runs, hence the wait.
  EXPECT_TRUE(RunUntil(io_, [&] { return h_.host().channel_of("Alice") < 0; }));
  EXPECT_FALSE(h_.host().channel(0)->open);
  EXPECT_THAT(log.text(), HasSubstr("logoff: Alice on channel 0"));
  // The account may log on again at once.
  Client again(io_, server_->port());
  LogOn(again);
}

TEST_F(BoardServerTest, ClosingEveryoneSaysWhyAndHangsUsersUp) {
  Client client(io_, server_->port());
  LogOn(client);
  server_->close_everyone("\rThe board is going down.\r");
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);  // hung up at once
  // The goodbye and the close still have to travel through the loop, although the channel was
  // given up inside the call.
  ASSERT_TRUE(RunUntil(io_, [&] { return client.closed(); }));
  EXPECT_THAT(client.text(), HasSubstr("The board is going down."));
}

// The password worker's jobs wait at a gate the test opens.
class HeldCheckBoardServerTest : public BoardServerTest {
 protected:
  HeldCheckBoardServerTest() {
    passwords_.set_hold([this] { gate_.pass(); });
  }
  ~HeldCheckBoardServerTest() override {
    // gate_ is destroyed before the base class's members, the password pool among them. Opening it
    // first lets jobs that wait there move on, and the server goes while the gate still exists.
    gate_.open();
    server_.reset();
  }

  // Types Alice's id and password and waits until the check is on the
  // worker.
  void StartLogOn(Client& client) {
    ASSERT_TRUE(SeeEnding(client, "User-ID (or NEW): ")) << client.text();
    client.type("Alice");
    ASSERT_TRUE(SeeEnding(client, "Password: ")) << client.text();
    client.type("alice-pw-1");
    // Arrivals are counted over the whole test, so this helper fits a test's first password check;
    // a second one has to wait for 2.
    ASSERT_TRUE(RunUntil(io_, [&] { return gate_.arrivals() == 1; }));
    // Empties the text so that anything found later was sent after the check began.
    client.take();
  }

  JobGate gate_;
};

TEST_F(HeldCheckBoardServerTest, AnotherClientIsAnsweredWhileALogonIsChecked) {
  Client checked(io_, server_->port());
  StartLogOn(checked);
  Client other(io_, server_->port());
  ASSERT_TRUE(SeeEnding(other, "User-ID (or NEW): "));
  other.type("NEW");
  ASSERT_TRUE(RunUntil(io_, [&] {
    return other.text().find("Choose a User-ID") != std::string::npos;
  })) << other.text();
  // The other client was answered while the logon was still pending.
  EXPECT_EQ(checked.text(), "");
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);
  gate_.open();
  ASSERT_TRUE(SeeEnding(checked, "Select: ")) << checked.text();
  EXPECT_THAT(checked.text(), HasSubstr("Welcome, Alice!"));
  // The waiting caller kept channel 0 throughout, so the logon completes there and not on the
  // other client's channel.
  EXPECT_EQ(h_.host().channel_of("Alice"), 0);
}

TEST_F(HeldCheckBoardServerTest, AHangUpWhileCheckedLeavesNothingBehind) {
  LogCapture log;
  Client gone(io_, server_->port());
  StartLogOn(gone);
  gone.hang_up();
  // The channel is given up although the password job still waits at the gate, so its result will
  // arrive with no caller left.
  ASSERT_TRUE(RunUntil(io_, [&] { return !h_.host().channel(0)->open; }));
  Client next(io_, server_->port());
  ASSERT_TRUE(SeeEnding(next, "User-ID (or NEW): "));
  // Reusing channel 0 is the point of the test: a result matched by channel number alone would log
  // on the wrong caller.
  ASSERT_TRUE(h_.host().channel(0)->open);  // the same channel again
  next.type("Alice");
  ASSERT_TRUE(SeeEnding(next, "Password: ")) << next.text();
  next.type("alice-pw-1");
  // The stale check goes through; once the worker holds the next caller's
  // own check, the stale result is in the loop's queue ahead of it.
  gate_.let_one();
  ASSERT_TRUE(RunUntil(io_, [&] { return gate_.arrivals() == 2; }));
  io_.restart();
  // poll runs the handlers that are ready and does not wait, so the stale result is delivered
  // while the next caller's check is still held. Although that result is for a right password,
  // Alice must not be logged on by it.
  io_.poll();
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);
  EXPECT_THAT(next.text(), Not(HasSubstr("Welcome, Alice!")));
  gate_.open();
  ASSERT_TRUE(SeeEnding(next, "Select: ")) << next.text();
  EXPECT_EQ(h_.host().channel_of("Alice"), 0);
  std::string text = next.text();
  // find and rfind agree when the text occurs no more than once, so a second welcome from the
  // stale result would show.
  EXPECT_EQ(text.find("Welcome, Alice!"), text.rfind("Welcome, Alice!"));
  EXPECT_THAT(log.text(), Not(HasSubstr("refused logon")));
}

class FullBoardServerTest : public BoardServerTest {
 protected:
  // One channel and a connection limit of one, so the second client is already too many.
  FullBoardServerTest() : BoardServerTest(1) {}
};

TEST_F(FullBoardServerTest, AClientBeyondTheChannelsIsTurnedAwayWithAMessage) {
  Client first(io_, server_->port());
  ASSERT_TRUE(SeeEnding(first, "User-ID (or NEW): "));
  Client second(io_, server_->port());
  ASSERT_TRUE(RunUntil(io_, [&] { return second.closed(); }));
  EXPECT_THAT(second.text(), HasSubstr("All lines are busy"));
  EXPECT_FALSE(first.closed());
}

// One failure bans the address; or the time allowed before logon is short.
accounts::ThrottleRules BanAtOnce() {
  accounts::ThrottleRules rules;
  rules.ban_after_failures = 1;
  return rules;
}
accounts::LogonOptions ShortLogonTime() {
  accounts::LogonOptions logon;
  logon.logon_timeout = std::chrono::milliseconds(1500);
  return logon;
}

class BanningBoardServerTest : public BoardServerTest {
 protected:
  BanningBoardServerTest() : BoardServerTest(4, BanAtOnce()) {}
};

class HurriedBoardServerTest : public BoardServerTest {
 protected:
  HurriedBoardServerTest() : BoardServerTest(4, {}, ShortLogonTime()) {}
};

TEST_F(BanningBoardServerTest, ABannedAddressIsToldAndClosedBeforeAChannel) {
  LogCapture log;
  Client guesser(io_, server_->port());
  ASSERT_TRUE(SeeEnding(guesser, "User-ID (or NEW): "));
  guesser.type("Alice");
  ASSERT_TRUE(SeeEnding(guesser, "Password: "));
  guesser.type("wrong-pw-1");
  ASSERT_TRUE(SeeEnding(guesser, "User-ID (or NEW): ")) << guesser.text();
  // The same connection's next attempt meets the ban and is kicked.
  guesser.type("Alice");
  ASSERT_TRUE(SeeEnding(guesser, "Password: "));
  // The password is right this time, which shows that the ban and not the check turns the caller
  // away.
  guesser.type("alice-pw-1");
  ASSERT_TRUE(RunUntil(io_, [&] { return guesser.closed(); }));
  EXPECT_THAT(guesser.text(), HasSubstr("Too many failed logons from your "
                                        "address"));
  EXPECT_EQ(h_.host().channel_of("Alice"), -1);
  Client next(io_, server_->port());
  ASSERT_TRUE(RunUntil(io_, [&] { return next.closed(); }));
  EXPECT_THAT(next.text(), HasSubstr("Too many failed logons from your "
                                     "address"));
  // The refusal comes before the logon dialogue, so no prompt was sent.
  EXPECT_THAT(next.text(), Not(HasSubstr("User-ID")));
  EXPECT_THAT(log.text(), HasSubstr("security: banned 127.0.0.1 for 15 "
                                    "minutes after 1 failed logons"));
  EXPECT_THAT(log.text(), HasSubstr("security: kicked 127.0.0.1: the address "
                                    "is banned"));
  EXPECT_THAT(log.text(), HasSubstr("security: refused connection from "
                                    "127.0.0.1: banned for 15 more minutes"));
}

TEST_F(HurriedBoardServerTest, ACallerWhoDoesNotLogOnInTimeIsDisconnected) {
  LogCapture log;
  // Connecting first gives the idler channel 0 and the user channel 1, which the last check relies
  // on.
  Client idler(io_, server_->port());
  Client user(io_, server_->port());
  LogOn(user);
  ASSERT_TRUE(RunUntil(io_, [&] { return idler.closed(); }));
  EXPECT_THAT(idler.text(), HasSubstr("No logon within the time allowed"));
  EXPECT_THAT(log.text(), HasSubstr("security: kicked 127.0.0.1: no logon in "
                                    "time"));
  // The one who logged on stays, past the time allowed.
  RunUntil(
      io_, [] { return false; }, std::chrono::milliseconds(1600));
  EXPECT_FALSE(user.closed());
  EXPECT_EQ(h_.host().channel_of("Alice"), 1);
}

}  // namespace
}  // namespace quillmere::testing
