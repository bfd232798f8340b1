// The SSH front on 127.0.0.1 with its loop on the test's thread: a libssh
// client on a thread of its own logs on and asks for what the board
// refuses; raw TCP clients send garbage, stall, and go past the limits
// that telnet and SSH connections share.
#include "host/ssh/ssh_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <stdlib.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/install/ssh_keys.h"
#include "host/net/telnet_server.h"

namespace quillmere::ssh {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the loop on the calling thread in slices of 5 ms and asks `done` between them, so `done`
// can read what the handlers wrote without a lock. The condition is asked before the clock, so one
// that is met counts even when the limit has just passed.
bool run_until(asio::io_context& io, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // An io_context that ran out of work counts as stopped, and run_for would then return at once
    // without running anything; restart clears that.
    io.restart();
    io.run_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Ann's password is "right"; nobody holds a key.
class FakeLogon final : public SshLogon {
 public:
  // Answers through `done` before it returns. Each call is counted, right or wrong, so a test can
  // also show that no password was asked for.
  void check_password(const std::string& user_id, std::string password,
                      const std::string&, Checked done) override {
    ++checks;
    done(user_id == "Ann" && password == "right"
             ? std::optional<std::string>("Ann")
             : std::nullopt);
  }
  std::optional<std::string> key_owner(const std::string&,
                                       std::string_view) override {
    return std::nullopt;
  }
  int checks = 0;
};

// A TCP client that keeps what it receives. Its state outlives it, so a
// read still pending when it goes (finished by a later poll) finds it.
class RawClient {
 public:
  // The connect blocks although the server accepts on this same thread: the kernel completes
  // connections to a listening socket before accept is called. The read started here makes
  // progress only while the test runs the loop.
  RawClient(asio::io_context& io, uint16_t port)
      : state_(std::make_shared<State>(io)) {
    state_->socket.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    read(state_);
  }
  // Closing cancels the pending read; its handler runs at a later poll, with an error, and finds
  // the state through its own shared pointer.
  ~RawClient() {
    boost::system::error_code ignored;
    state_->socket.close(ignored);
  }
  void send(const std::string& bytes) {
    asio::write(state_->socket, asio::buffer(bytes));
  }
  const std::string& received() const { return state_->received; }
  // True after any read error, whether the peer ended the connection or reset it.
  bool closed() const { return state_->closed; }

 private:
  struct State {
    explicit State(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    std::array<char, 4096> buffer;
    std::string received;
    bool closed = false;
  };
  // Static, so that the handler holds the state and not the client. Each finished read starts the
  // next one, handing the shared pointer on; an error ends the chain, and with it the last claim
  // on the socket and buffer once the client is gone.
  static void read(const std::shared_ptr<State>& state) {
    state->socket.async_read_some(
        asio::buffer(state->buffer),
        [state](boost::system::error_code error, std::size_t size) {
          if (error) {
            state->closed = true;
            return;
          }
          state->received.append(state->buffer.data(), size);
          read(state);
        });
  }
  std::shared_ptr<State> state_;
};

// One loop carries a hub and the two fronts that share it. The handlers run on the test's thread
// while run_until drives the loop, so the members they fill need no lock; a client thread must
// leave those members alone and hand its results over in locals read after the join.
class SshServerTest : public ::testing::Test {
 protected:
  SshServerTest() {
    std::string pattern = ::testing::TempDir() + "ssh-front-XXXXXX";
    folder_ = fs::path(::mkdtemp(pattern.data()));
    fronts::FrontOptions options;
    // TelnetAndSshConnectionsShareThePerAddressLimit counts on this 3: two telnet callers and one
    // SSH caller fill it, and the fourth is turned away.
    options.max_per_address = 3;
    options.idle_timeout = std::chrono::seconds(0);
    fronts::HubHandlers handlers;
    handlers.on_open = [this](const std::shared_ptr<fronts::Connection>& c) {
      opened_.push_back(c);
      c->send("Hello\r");
    };
    handlers.on_line = [this](fronts::Connection& c, std::string line) {
      lines_.push_back(line);
      if (line == "wrap") c.set_wrap_width(10);
      // The connection refuses key mode when it has no pty; the refusal then goes out ahead of the
      // answer to the line.
      if (line == "keys" && !c.set_key_mode(true)) c.send("no key mode\r");
      c.send("got: " + line + "\r");
    };
    handlers.on_keys = [this](fronts::Connection& c, std::string_view keys) {
      keys_.append(keys);
      // Ctrl-Z anywhere in the piece ends key mode. It has been kept in keys_ by then, along with
      // whatever came with it.
      if (keys.find('\x1a') != std::string_view::npos) {
        (void)c.set_key_mode(false);
        c.send("Back to lines\r");
      }
    };
    handlers.on_close = [this](fronts::Connection&) { ++closed_; };
    handlers.on_terminal = [this](fronts::Connection& c) {
      terminals_.push_back(describe(c.terminal()));
    };
    handlers.on_notice = [this](std::string_view text) {
      notices_.emplace_back(text);
    };
    hub_ = std::make_unique<fronts::ConnectionHub>(io_, options, handlers);
  }
  // Both servers were given the hub by reference, so they go first. The poll then runs the
  // handlers that closing left queued, while the other members still exist; without the restart it
  // would do nothing on a stopped loop.
  ~SshServerTest() override {
    server_.reset();
    telnet_.reset();
    hub_.reset();
    io_.restart();
    io_.poll();
    fs::remove_all(folder_);
  }

  // Brings up both fronts on one hub, with a host key made in the test's folder. A failed
  // assertion in here leaves only this function, not the test that called it. The time limit is a
  // parameter so that the stalled caller's test can shorten it to one second.
  void start(std::chrono::seconds logon_timeout = std::chrono::seconds(20)) {
    install::HostKey key =
        install::load_or_make_host_key(folder_ / install::kHostKeyFileName);
    ASSERT_TRUE(key.error.empty()) << key.error;
    SshOptions options;
    // Port 0 lets the system pick a free port; the clients ask server_->port() for it.
    options.port = 0;
    options.logon_timeout = logon_timeout;
    options.attempts = 3;
    server_ = std::make_unique<SshServer>(io_, options, std::move(key.key),
                                          *hub_, logon_);
    ASSERT_FALSE(server_->start());
    net::ServerOptions telnet_options;
    telnet_options.port = 0;
    telnet_ = std::make_unique<net::TelnetServer>(io_, telnet_options, *hub_);
    ASSERT_FALSE(telnet_->start());
  }

  // Runs `client` (blocking libssh calls) on a thread while the loop runs
  // here.
  void with_client(const std::function<void()>& client) {
    // Set on the client's thread and polled on this one, hence atomic.
    std::atomic<bool> done = false;
    std::thread thread([&] {
      client();
      done = true;
    });
    bool finished = run_until(io_, [&] { return done.load(); });
    // Joined before the assertion can return: destroying a thread that is still joinable would end
    // the whole process. The join also makes the client's locals readable here. What the server
    // does after the client's last call, such as reporting the close, still needs a run_until of
    // its own.
    thread.join();
    ASSERT_TRUE(finished) << "the client did not finish";
  }

  // For the client's thread only, since it blocks while the loop must run. The session comes back
  // even when the connect failed, so the caller frees it in either case.
  ssh_session connect(const char* user) {
    ssh_session session = ssh_new();
    int port = server_->port();
    long timeout = 10;
    ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, user);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
    // Keeps libssh from reading the SSH configuration files of the machine the test runs on.
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &kNo);
    if (ssh_connect(session) != SSH_OK) {
      ADD_FAILURE() << "connect: " << ssh_get_error(session);
    }
    return session;
  }

  // What the channel sends until `text` came (or a few seconds passed).
  static std::string read_until(ssh_channel channel, const std::string& text) {
    std::string got;
    char buffer[1024];
    // At most 100 turns of up to 100 ms each, so about ten seconds. A turn that times out reads 0
    // bytes and adds nothing; an error ends the wait early. What came in the same read after
    // `text` is returned too.
    for (int i = 0; i < 100 && got.find(text) == std::string::npos; ++i) {
      int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 100);
      if (n < 0) break;
      got.append(buffer, static_cast<std::size_t>(std::max(n, 0)));
    }
    return got;
  }

  // ssh_options_set takes the address of a value, so this cannot be a plain literal there.
  static constexpr bool kNo = false;
  fs::path folder_;
  asio::io_context io_;
  FakeLogon logon_;
  std::unique_ptr<fronts::ConnectionHub> hub_;
  std::unique_ptr<SshServer> server_;
  std::unique_ptr<net::TelnetServer> telnet_;
  // Strong pointers, so the logon and terminal facts can still be read after the client has hung
  // up.
  std::vector<std::shared_ptr<fronts::Connection>> opened_;
  std::vector<std::string> lines_;
  std::string keys_;  // typed in key mode
  std::vector<std::string> terminals_;
  std::vector<std::string> notices_;
  int closed_ = 0;
};

TEST_F(SshServerTest, LogsOnRefusesWhatIsNotATerminalAndServesTheShell) {
  start();
  struct Seen {
    int wrong = 0, right = 0, exec = 0, subsystem = 0, second_channel = 0,
        forward = 0, pty = 0, shell = 0;
    std::string greeting, answer;
  } seen;
  with_client([&] {
    ssh_session session = connect("Ann");
    seen.wrong = ssh_userauth_password(session, nullptr, "wrong");
    seen.right = ssh_userauth_password(session, nullptr, "right");
    ssh_channel channel = ssh_channel_new(session);
    ssh_channel_open_session(channel);
    // The refusals must leave the session usable: the pty and the shell below are asked for on
    // this very channel.
    seen.exec = ssh_channel_request_exec(channel, "cat /etc/passwd");
    seen.subsystem = ssh_channel_request_subsystem(channel, "sftp");
    ssh_channel second = ssh_channel_new(session);
    seen.second_channel = ssh_channel_open_session(second);
    ssh_channel_free(second);
    seen.forward = ssh_channel_listen_forward(session, nullptr, 8080, nullptr);
    seen.pty = ssh_channel_request_pty_size(channel, "vt100", 100, 30);
    seen.shell = ssh_channel_request_shell(channel);
    seen.greeting = read_until(channel, "Hello");
    // Six bytes: the DEL takes back the X, so the line that reaches the board is "hi!".
    ssh_channel_write(channel, "hiX\x7f!\r", 6);
    ssh_channel_change_pty_size(channel, 120, 40);
    seen.answer = read_until(channel, "got: hi!");
    ssh_channel_close(channel);
    ssh_channel_free(channel);
    ssh_disconnect(session);
    ssh_free(session);
  });
  EXPECT_EQ(seen.wrong, SSH_AUTH_DENIED);
  EXPECT_EQ(seen.right, SSH_AUTH_SUCCESS);
  EXPECT_EQ(seen.exec, SSH_ERROR);
  EXPECT_EQ(seen.subsystem, SSH_ERROR);
  EXPECT_EQ(seen.second_channel, SSH_ERROR);
  EXPECT_NE(seen.forward, SSH_OK);
  EXPECT_EQ(seen.pty, SSH_OK);
  EXPECT_EQ(seen.shell, SSH_OK);
  EXPECT_THAT(seen.greeting, HasSubstr("Hello\r\n"));
  // Echoed as typed, the erase shown, the line end before the reply.
  EXPECT_THAT(seen.answer, HasSubstr("hiX\b \b!\r\ngot: hi!\r\n"));
  EXPECT_THAT(lines_, ElementsAre("hi!"));
  // One check for the wrong password and one for the right one.
  EXPECT_EQ(logon_.checks, 2);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0]->logon().kind, fronts::FrontLogon::Kind::kUser);
  EXPECT_EQ(opened_[0]->logon().user_id, "Ann");
  // The client may have finished before the loop got to its resize, so the second report is waited
  // for.
  ASSERT_TRUE(run_until(io_, [&] { return terminals_.size() >= 2; }));
  EXPECT_EQ(terminals_[0], "vt100 100x30 charset ?");
  EXPECT_EQ(terminals_.back(), "vt100 120x40 charset ?");
  ASSERT_TRUE(run_until(io_, [&] { return closed_ == 1; }));
  // That on_close has run does not yet show that the hub has let go of the connection, so the
  // count is awaited separately.
  EXPECT_TRUE(run_until(io_, [&] { return hub_->connection_count() == 0; }));
}

// After "wrap" the connection wraps typed lines at 10: the word that moves
// is erased, and shown again after the answer to the line.
TEST_F(SshServerTest, TypedLinesWrapAndTheMovedWordFollowsTheAnswer) {
  start();
  std::string answer;
  with_client([&] {
    ssh_session session = connect("Ann");
    ssh_userauth_password(session, nullptr, "right");
    ssh_channel channel = ssh_channel_new(session);
    ssh_channel_open_session(channel);
    ssh_channel_request_pty_size(channel, "vt100", 80, 24);
    ssh_channel_request_shell(channel);
    read_until(channel, "Hello");
    ssh_channel_write(channel, "wrap\r", 5);
    read_until(channel, "got: wrap\r\n");
    // At width 10 the "d" is one column too many. The four letters "worl" already shown are
    // erased, "hello" goes to the board as a line, and "world" is shown anew after the answer; the
    // CR then sends it as a line of its own.
    ssh_channel_write(channel, "hello world\r", 12);
    answer = read_until(channel, "got: world\r\n");
    ssh_disconnect(session);
    ssh_free(session);
  });
  // Ten characters echoed, then four times back, blank, back: one for each letter of "worl". The
  // "d" is not echoed until the whole word is shown again.
  EXPECT_THAT(answer, HasSubstr("hello worl\b \b\b \b\b \b\b \b\r\n"
                                "got: hello\r\nworld\r\ngot: world\r\n"));
  EXPECT_THAT(lines_, ElementsAre("wrap", "hello", "world"));
}

// With a pty, every key goes on as typed in key mode, unechoed and
// unassembled, also those after the line that turned it on; then lines
// again. Without a pty there is no key mode.
TEST_F(SshServerTest, KeyModeHandsOnEveryKeyWithAPtyOnly) {
  start();
  std::string with_pty;
  std::string without_pty;
  with_client([&] {
    // lines_ and keys_ gather over both rounds, which is why the last check finds "keys" twice but
    // "line" once.
    for (bool pty : {true, false}) {
      ssh_session session = connect("Ann");
      ssh_userauth_password(session, nullptr, "right");
      ssh_channel channel = ssh_channel_new(session);
      ssh_channel_open_session(channel);
      if (pty) ssh_channel_request_pty_size(channel, "vt100", 80, 24);
      ssh_channel_request_shell(channel);
      read_until(channel, "Hello");
      // Sent in one write, so that "ab" is already there when the line before it turns key mode
      // on.
      ssh_channel_write(channel, "keys\rab", 7);
      if (pty) {
        read_until(channel, "got: keys\r\n");
        // An arrow key, CR, DEL and Ctrl-Z: keys that line input would swallow or act on.
        ssh_channel_write(channel, "\x1b[A\r\x7f\x1a", 6);
        read_until(channel, "Back to lines\r\n");
        ssh_channel_write(channel, "line\r", 5);
        with_pty = read_until(channel, "got: line\r\n");
      } else {
        without_pty = read_until(channel, "got: keys\r\n");
      }
      ssh_disconnect(session);
      ssh_free(session);
    }
  });
  // Everything up to "Back to lines" was read before, so this equality also shows that the echo is
  // on again.
  EXPECT_EQ(with_pty, "line\r\ngot: line\r\n");
  // The "ab" of the round without a pty is missing here: it was taken as the start of a line that
  // never ended.
  EXPECT_EQ(keys_, "ab\x1b[A\r\x7f\x1a");
  EXPECT_THAT(without_pty, HasSubstr("no key mode\r\n"));
  EXPECT_THAT(lines_, ElementsAre("keys", "line", "keys"));
}

// A pty's claims are clamped as any front's: a huge window, a terminal type
// of 10 KB with control characters in it.
TEST_F(SshServerTest, APtysSizeAndTypeAreClamped) {
  start();
  // The escape character is dropped and the rest kept, so "xterm[31m" takes 9 of the 40 characters
  // allowed and 31 of the x's fill the remainder.
  const std::string type = "xterm\x1b[31m" + std::string(10240, 'x');
  with_client([&] {
    ssh_session session = connect("Ann");
    ssh_userauth_password(session, nullptr, "right");
    ssh_channel channel = ssh_channel_new(session);
    ssh_channel_open_session(channel);
    ssh_channel_request_pty_size(channel, type.c_str(), 2147483647, 65535);
    ssh_channel_request_shell(channel);
    read_until(channel, "Hello");
    ssh_channel_change_pty_size(channel, 1, 2147483647);
    // Resize and line travel in order on one channel, so the answer to the line comes after the
    // resize was received, and the last report can be checked below without waiting.
    ssh_channel_write(channel, "done\r", 5);
    read_until(channel, "got: done");
    ssh_disconnect(session);
    ssh_free(session);
  });
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0]->terminal().type,
            ("xterm[31m" + std::string(10240, 'x')).substr(0, 40));
  ASSERT_FALSE(terminals_.empty());
  // The huge width is cut to 480 and the height to 250; the later width of 1 is raised to 20.
  EXPECT_EQ(terminals_.front(),
            "xterm[31mxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 480x250 charset ?");
  EXPECT_EQ(terminals_.back(),
            "xterm[31mxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 20x250 charset ?");
}

TEST_F(SshServerTest, TheUserNameNewGetsInWithoutAPasswordToSignUp) {
  start();
  // Starts as an error, so a client that never got as far as the logon cannot pass.
  int none = SSH_AUTH_ERROR;
  with_client([&] {
    ssh_session session = connect("NEW");
    none = ssh_userauth_none(session, nullptr);
    ssh_channel channel = ssh_channel_new(session);
    ssh_channel_open_session(channel);
    ssh_channel_request_shell(channel);
    read_until(channel, "Hello");
    ssh_disconnect(session);
    ssh_free(session);
  });
  EXPECT_EQ(none, SSH_AUTH_SUCCESS);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0]->logon().kind, fronts::FrontLogon::Kind::kSignUp);
  // The "none" method let the caller in, so the password check was not called at all.
  EXPECT_EQ(logon_.checks, 0);
  // A hang-up of a session the board had is its close.
  EXPECT_TRUE(run_until(io_, [&] { return closed_ == 1; }));
}

TEST_F(SshServerTest, GarbageAndAStalledKeyExchangeHoldNobodyElse) {
  // One second to log on, so that the stalled caller is dropped within the test's patience.
  start(std::chrono::seconds(1));
  RawClient garbage(io_, server_->port());
  garbage.send("GET / HTTP/1.0\r\n\r\n");
  RawClient stalled(io_, server_->port());
  // Meanwhile another caller is answered at once.
  RawClient prompt(io_, server_->port());
  // The server sends its identification first, without waiting for a word from the client, so this
  // caller needs to send nothing.
  ASSERT_TRUE(run_until(
      io_, [&] { return prompt.received().rfind("SSH-2.0-", 0) == 0; }));
  EXPECT_TRUE(run_until(io_, [&] { return garbage.closed(); }));
  // The garbage was closed for what it sent, not by the logon limit: the stalled caller, connected
  // right after it, is still there.
  EXPECT_FALSE(stalled.closed());
  EXPECT_TRUE(run_until(
      io_, [&] { return stalled.closed(); }, std::chrono::seconds(5)));
  EXPECT_THAT(notices_, Contains(HasSubstr("did not log on in time")));
  // None of the three logged on, so the board was told of none.
  EXPECT_TRUE(opened_.empty());
}

TEST_F(SshServerTest, TelnetAndSshConnectionsShareThePerAddressLimit) {
  start();
  RawClient telnet_one(io_, telnet_->port());
  RawClient telnet_two(io_, telnet_->port());
  RawClient ssh_one(io_, server_->port());
  // All three must be counted before the fourth dials. The two servers accept independently, and
  // otherwise another caller might be the one turned away.
  ASSERT_TRUE(run_until(io_, [&] { return hub_->connection_count() == 3; }));
  RawClient over(io_, server_->port());
  EXPECT_TRUE(run_until(io_, [&] { return over.closed(); }));
  // Turned away before the SSH identification is sent.
  EXPECT_TRUE(over.received().empty());
  EXPECT_FALSE(ssh_one.closed());
  EXPECT_THAT(notices_,
              Contains("ssh: turned away a connection from 127.0.0.1"));
}

}  // namespace
}  // namespace quillmere::ssh
