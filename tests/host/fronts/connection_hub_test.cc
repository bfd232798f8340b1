// The hub with connections of two made-up fronts: the limits counted over
// both, when the host hears of a connection, and a stage at the connection.
#include "host/fronts/connection_hub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere::fronts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::string_literals;

// A connection without a transport: what is written is kept, lines and the
// end of the transport are played by the test.
class FakeConnection final : public Connection {
 public:
  FakeConnection(uint64_t id, std::string address, std::string front)
      : Connection(id, std::move(address)), front_(std::move(front)) {}

  std::string_view front() const override { return front_; }
  void start() override { started = true; }
  void detach() override { open = false; }
  void set_echo(bool on) override { echo_ = on; }
  bool echo() const override { return echo_; }
  void set_line_limit(std::size_t limit) override { limit_ = limit; }
  std::size_t line_limit() const override { return limit_; }
  void close(std::string_view message) override {
    if (!open) return;
    written += message;
    open = false;
    report_ended();
  }
  bool is_open() const override { return open; }
  TerminalFacts terminal() const override { return facts; }

  void type(std::string line) { deliver_line(std::move(line)); }
  void press(std::string_view keys) { deliver_keys(keys); }
  void hang_up() {
    if (open) {
      open = false;
      report_ended();
    }
    report_closed();
  }
  void resize(int columns, int rows) {
    facts.columns = columns;
    facts.rows = rows;
    report_terminal_changed();
  }

  std::string written;
  bool started = false;
  bool open = true;
  TerminalFacts facts;

 private:
  void input_charset_changed(Charset) override {}
  void write_prepared(std::string_view prepared) override {
    written += prepared;
  }

  std::string front_;
  bool echo_ = true;
  std::size_t limit_ = kDefaultLineLimit;
};

class ConnectionHubTest : public ::testing::Test {
 protected:
  ConnectionHubTest() {
    FrontOptions options;
    options.max_connections = 5;
    options.max_per_address = 3;
    HubHandlers handlers;
    handlers.on_open = [this](const std::shared_ptr<Connection>& c) {
      events_.push_back("open " + std::to_string(c->id()));
    };
    handlers.on_line = [this](Connection& c, std::string line) {
      events_.push_back("line " + std::to_string(c.id()) + " " + line);
    };
    handlers.on_close = [this](Connection& c) {
      events_.push_back("close " + std::to_string(c.id()));
    };
    handlers.on_terminal = [this](Connection& c) {
      events_.push_back("terminal " + describe(c.terminal()));
    };
    hub_ = std::make_unique<ConnectionHub>(io_, options, handlers);
  }

  // A caller of `front` from `address`, admitted when the hub lets it in;
  // null when it was refused.
  std::shared_ptr<FakeConnection> call(const std::string& address,
                                       const std::string& front = "telnet") {
    if (hub_->refusal(address) != nullptr) return nullptr;
    auto connection =
        std::make_shared<FakeConnection>(hub_->next_id(), address, front);
    hub_->admit(connection);
    return connection;
  }

  void settle() {
    io_.restart();
    io_.poll();
  }

  boost::asio::io_context io_;
  std::unique_ptr<ConnectionHub> hub_;
  std::vector<std::string> events_;
};

TEST_F(ConnectionHubTest, LimitsCountEveryFrontTogether) {
  auto a = call("10.0.0.1", "telnet");
  auto b = call("10.0.0.1", "ssh");
  auto c = call("10.0.0.1", "ssh");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->started);
  ASSERT_NE(hub_->refusal("10.0.0.1"), nullptr);
  EXPECT_EQ(*hub_->refusal("10.0.0.1"), hub_->options().address_limit_message);
  EXPECT_EQ(hub_->count_from("10.0.0.1"), 3);
  ASSERT_TRUE(call("10.0.0.2", "telnet") && call("10.0.0.2", "ssh"));
  ASSERT_NE(hub_->refusal("10.0.0.3"), nullptr);
  EXPECT_EQ(*hub_->refusal("10.0.0.3"), hub_->options().full_message);

  // A place is free again only once the transport is closed.
  b->close("");
  settle();
  EXPECT_NE(hub_->refusal("10.0.0.1"), nullptr);
  b->hang_up();
  settle();
  EXPECT_EQ(hub_->refusal("10.0.0.1"), nullptr);
  EXPECT_EQ(hub_->connection_count(), 4u);
}

TEST_F(ConnectionHubTest, HostHearsOnlyOfOpenedConnections) {
  auto waiting = call("10.0.0.1", "ssh");  // still logging on
  auto ready = call("10.0.0.1", "telnet");
  hub_->open(ready);
  waiting->type("ignored");
  ready->type("hello");
  ready->resize(100, 30);
  waiting->hang_up();
  ready->hang_up();
  settle();
  EXPECT_THAT(events_, ElementsAre("open 2", "line 2 hello",
                                   "terminal ? 100x30 charset ?", "close 2"));
  EXPECT_EQ(hub_->connection_count(), 0u);

  // A connection that ended before it was ready never reaches the host.
  events_.clear();
  auto late = call("10.0.0.1", "ssh");
  late->close("bye");
  hub_->open(late);
  settle();
  EXPECT_THAT(events_, IsEmpty());
}

TEST_F(ConnectionHubTest, HandlerThatThrowsClosesOnlyItsConnection) {
  HubHandlers handlers;
  handlers.on_line = [](Connection& c, std::string) {
    if (c.id() == 1) throw std::runtime_error("bad input");
  };
  std::vector<std::string> notices;
  handlers.on_notice = [&](std::string_view text) {
    notices.emplace_back(text);
  };
  hub_ = std::make_unique<ConnectionHub>(io_, FrontOptions{}, handlers);
  auto failing = call("10.0.0.1");
  auto other = call("10.0.0.1");
  hub_->open(failing);
  hub_->open(other);
  failing->type("x");
  other->type("y");
  EXPECT_FALSE(failing->is_open());
  EXPECT_EQ(failing->written, hub_->options().failure_message);
  EXPECT_TRUE(other->is_open());
  EXPECT_THAT(notices, ElementsAre("telnet connection 1: handler failed: "
                                   "bad input"));
}

// A stage that writes output in capitals and takes the line "q" itself.
class ShoutingStage final : public ConnectionStage {
 public:
  void output(std::string_view prepared, StageOutput& out) override {
    std::string loud(prepared);
    for (char& c : loud) c = static_cast<char>(std::toupper(c));
    out.write(loud);
  }
  bool input(std::string& line, StageOutput& out) override {
    if (line != "q") return true;
    out.write("[taken]");
    return false;
  }
};

TEST_F(ConnectionHubTest, StageSeesOutputAndLinesFirst) {
  auto connection = call("10.0.0.1");
  hub_->open(connection);
  connection->send("plain ");
  connection->set_stage(std::make_unique<ShoutingStage>());
  connection->send("loud");
  connection->type("q");
  connection->type("a");
  EXPECT_EQ(connection->written, "plain LOUD[taken]");
  EXPECT_THAT(events_, ElementsAre("open 1", "line 1 a"));
}

TEST(TerminalFactsTest, DescribeShowsWhatIsUnknown) {
  EXPECT_EQ(describe({}), "? ?x? charset ?");
  EXPECT_EQ(describe({"xterm", 80, 24, Utf8Support::kYes}),
            "xterm 80x24 UTF-8");
  EXPECT_EQ(describe({"vt100", 0, 24, Utf8Support::kNo}),
            "vt100 ?x24 not UTF-8");
}

// What any front is told of the terminal is kept within what a screen can
// be: a size of 0 (or below) stays unknown, a type keeps printable ASCII.
TEST(TerminalFactsTest, ClaimsAreClampedWhateverTheFront) {
  struct Case {
    long long claimed;
    int columns, rows;
  };
  for (const Case& c :
       {Case{0, 0, 0}, Case{-5, 0, 0}, Case{1, 20, 4}, Case{80, 80, 80},
        Case{65535, 480, 250}, Case{2147483647LL, 480, 250}}) {
    SCOPED_TRACE(c.claimed);
    EXPECT_EQ(clamped_columns(c.claimed), c.columns);
    EXPECT_EQ(clamped_rows(c.claimed), c.rows);
  }
  EXPECT_EQ(terminal_type_of("xterm-256color"), "xterm-256color");
  EXPECT_EQ(terminal_type_of("vt\x1b[2J100 \r\n"), "vt[2J100");
  EXPECT_EQ(terminal_type_of(std::string(10240, 'v')),
            std::string(kLongestTerminalType, 'v'));
}

}  // namespace
}  // namespace quillmere::fronts

namespace quillmere::fronts {
namespace {

// A UTF-8 session gets CP437 output translated, the codes the front's
// encoder reads kept; a CP437 session gets the bytes as they are.
TEST(ConnectionCharsetTest, Utf8SessionsGetTranslatedOutput) {
  FakeConnection connection(1, "127.0.0.1", "test");
  const std::string board_text = "Caf\x82 \xc9\xcd\xbb\r\f\x1b[1m\0x"s;
  connection.send(board_text);
  EXPECT_EQ(connection.written, board_text);
  connection.written.clear();
  connection.set_charset(Charset::kUtf8);
  connection.send(board_text);
  EXPECT_EQ(connection.written, "Café ╔═╗\r\f\x1b[1m\0x"s);
}

// Keys in key mode reach the board in CP437 as typed lines do, whatever
// the reads they came in.
TEST_F(ConnectionHubTest, KeysOfAUtf8SessionArriveInCp437) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string keys;
  };
  const Case cases[] = {
      {"letters", {"Caf\xc3\xa9 na\xc3\xafve"}, "Caf\x82 na\x8bve"},
      {"split between reads", {"\xc3", "\xa9\xe2\x96", "\x91!"}, "\x82\xb0!"},
      {"keys and sequences pass", {"\x1b[A\r\x7f\x1a"}, "\x1b[A\r\x7f\x1a"},
      {"not UTF-8",
       {"\xff\xc3(\xed\xa0\x80"},
       "?"
       "?(???"},
      {"cut short by a key", {"\xe2\x96", "\x1b[B"}, "?\x1b[B"},
      {"lacking in CP437", {"\xe2\x98\x95x"}, "?x"},
      {"a combining accent", {"e\xcc\x81 q\xcc\x81"}, "\x82 q?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string keys;
    HubHandlers handlers;
    handlers.on_open = [](const std::shared_ptr<Connection>&) {};
    handlers.on_keys = [&](Connection&, std::string_view bytes) {
      keys += bytes;
    };
    ConnectionHub hub(io_, FrontOptions{}, handlers);
    auto connection =
        std::make_shared<FakeConnection>(hub.next_id(), "127.0.0.1", "test");
    hub.admit(connection);
    hub.open(connection);
    connection->set_charset(Charset::kUtf8);
    for (const std::string& read : c.reads) connection->press(read);
    EXPECT_EQ(keys, c.keys);
    // A CP437 session's keys are its bytes.
    keys.clear();
    connection->set_charset(Charset::kCp437);
    connection->press("\x82\xc3\xa9");
    EXPECT_EQ(keys, "\x82\xc3\xa9");
  }
}

TEST(ConnectionCharsetTest, ChoiceFollowsTheAccountThenTheFrontThenTheType) {
  struct Case {
    const char* name;
    TerminalFacts facts;
    std::optional<Charset> account;
    Charset chosen;
  };
  const Case cases[] = {
      {"nothing known", {}, std::nullopt, Charset::kUtf8},
      {"xterm", {"xterm-256color", 80, 24}, std::nullopt, Charset::kUtf8},
      {"ANSI-BBS type", {"ANSI-BBS", 80, 25}, std::nullopt, Charset::kCp437},
      {"syncterm", {"syncterm", 80, 25}, std::nullopt, Charset::kCp437},
      {"ansi", {"ansi", 0, 0}, std::nullopt, Charset::kCp437},
      {"agreed UTF-8 beats the type",
       {"ansi", 0, 0, Utf8Support::kYes},
       std::nullopt,
       Charset::kUtf8},
      {"refused UTF-8",
       {"xterm", 0, 0, Utf8Support::kNo},
       std::nullopt,
       Charset::kCp437},
      {"the account's choice beats all",
       {"xterm", 0, 0, Utf8Support::kYes},
       Charset::kCp437,
       Charset::kCp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_charset(c.facts, c.account), c.chosen);
  }
}

}  // namespace
}  // namespace quillmere::fronts

namespace quillmere::fronts {
namespace {

// A stage that keeps what it is given.
class RecordingStage final : public ConnectionStage {
 public:
  explicit RecordingStage(std::string& seen) : seen_(seen) {}
  void output(std::string_view prepared, StageOutput& out) override {
    seen_ += prepared;
    out.write(prepared);
  }
  bool input(std::string&, StageOutput&) override { return true; }

 private:
  std::string& seen_;
};

// Colour off takes the escape sequences out before the stage sees the
// output and before the translation; colour on again passes them.
TEST(ConnectionColourTest, ColourOffTakesSequencesOutBeforeStageAndCharset) {
  FakeConnection connection(1, "127.0.0.1", "test");
  std::string staged;
  connection.set_stage(std::make_unique<RecordingStage>(staged));
  connection.set_charset(Charset::kUtf8);
  connection.set_colour(false);
  connection.send("\x1b[1;3");  // a sequence split across two sends
  connection.send("3mCaf\x82\x1b[0m\r\f");
  // A clear screen, which the front would send as ANSI, is a line end.
  EXPECT_EQ(staged, "Caf\x82\r\r");
  EXPECT_EQ(connection.written, "Café\r\r");
  connection.set_colour(true);
  connection.send("\x1b[1mBold\f");
  EXPECT_EQ(connection.written, "Café\r\r\x1b[1mBold\f");
}

TEST(TerminalFactsTest, UnderstandsAnsiByTheTerminalType) {
  for (const char* type : {"ansi", "ANSI-BBS", "syncterm", "xterm-256color",
                           "vt100", "VT220", "linux", "screen.xterm-256color",
                           "tmux-256color", "rxvt-unicode", "putty"}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(understands_ansi({type, 80, 24, Utf8Support::kUnknown}));
  }
  for (const char* type : {"", "dumb", "vt52", "tty33", "unknown"}) {
    SCOPED_TRACE(type);
    TerminalFacts facts{type, 80, 24, Utf8Support::kUnknown};
    EXPECT_FALSE(understands_ansi(facts));
    // A terminal that answered the cursor position request speaks ANSI,
    // whatever its type says.
    facts.answers_cursor_report = true;
    EXPECT_TRUE(understands_ansi(facts));
  }
}

}  // namespace
}  // namespace quillmere::fronts
