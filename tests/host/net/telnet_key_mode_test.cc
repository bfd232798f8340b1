// Key mode on a telnet session: in character mode the data bytes go to the
// delegate as they come, unassembled and unechoed, with the telnet
// commands taken out; a line-mode client is refused it and keeps sending
// lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/net/telnet_session.h"
#include "tests/host/net/telnet_test_client.h"

namespace quillmere::net {
namespace {

using testing::kDo;
using testing::kDont;
using testing::kOptionEcho;
using testing::kOptionSga;
using testing::kWill;
using testing::kWont;
using testing::negotiation;

class KeyRig final : private TelnetSession::Delegate {
 public:
  KeyRig() : session(*this, kDefaultLineLimit) {
    session.start_negotiation();
    output.clear();
  }
  void receive(std::string_view bytes) {
    session.receive({bytes.data(), bytes.size()});
  }

  TelnetSession session;
  std::string output;
  std::string keys;
  std::vector<std::string> lines;

 private:
  void session_output(std::string_view bytes) override { output.append(bytes); }
  void session_line(std::string line) override {
    lines.push_back(std::move(line));
  }
  void session_keys(std::string_view bytes) override { keys.append(bytes); }
  void session_failed(std::string_view what) override {
    ADD_FAILURE() << "session failed: " << what;
  }
};

const std::string kCharacterMode = negotiation(kDo, kOptionEcho) +
                                   negotiation(kDo, kOptionSga) +
                                   negotiation(kWill, kOptionSga);

TEST(TelnetKeyMode, CharacterModeHandsOnTheBytesUnechoed) {
  KeyRig rig;
  rig.receive(kCharacterMode);
  rig.receive("par");  // a partial line before key mode is dropped
  ASSERT_TRUE(rig.session.set_key_mode(true));
  rig.output.clear();
  rig.receive("a\x1b[A\r\n\x1a");
  rig.receive("\xff\xf7");  // Erase Character: a backspace key
  rig.receive("\xff\xf1");  // No Operation: no key
  EXPECT_EQ(rig.keys, "a\x1b[A\r\n\x1a\b");
  EXPECT_TRUE(rig.lines.empty()) << "no line is assembled";
  EXPECT_EQ(rig.output, "") << "nothing is echoed";
  // Back to lines: typing is assembled and echoed again.
  ASSERT_TRUE(rig.session.set_key_mode(false));
  rig.receive("ok\r");
  EXPECT_THAT(rig.lines, ::testing::ElementsAre("ok"));
  EXPECT_EQ(rig.keys, "a\x1b[A\r\n\x1a\b");
}

TEST(TelnetKeyMode, ALineModeClientIsRefusedIt) {
  KeyRig rig;
  rig.receive(negotiation(kDont, kOptionEcho) + negotiation(kDont, kOptionSga) +
              negotiation(kWont, kOptionSga));
  EXPECT_FALSE(rig.session.set_key_mode(true));
  EXPECT_FALSE(rig.session.key_mode());
  rig.receive("whole line\r\n");
  EXPECT_THAT(rig.lines, ::testing::ElementsAre("whole line"));
  EXPECT_EQ(rig.keys, "");
}

TEST(TelnetKeyMode, NoKeysOnceInputStops) {
  KeyRig rig;
  rig.receive(kCharacterMode);
  ASSERT_TRUE(rig.session.set_key_mode(true));
  rig.session.stop_input();
  rig.receive("late");
  EXPECT_EQ(rig.keys, "");
}

}  // namespace
}  // namespace quillmere::net
