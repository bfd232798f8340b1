// The settings the server takes from quillmere.toml: the telnet limits,
// the idle time-out in minutes or seconds, the sysop password and the
// listen address of --listen.
#include <gtest/gtest.h>

#include "host/core/settings.h"
#include "host/server/board_server.h"

namespace quillmere::server {
namespace {

// A text that does not parse is a recorded failure, not an end to the test: the caller goes on
// with whatever settings came back. Texts that must be refused therefore go to
// core::parse_settings directly.
core::Settings Parse(const std::string& text) {
  core::SettingsResult parsed = core::parse_settings(text, "test.toml", "/h");
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  return parsed.settings;
}

TEST(ServerSettingsTest, TelnetOptionsFollowTheSettings) {
  net::ServerOptions options = server_options(
      Parse("listen = \"0.0.0.0:2424\"\nmax_channels = 40\n"
            "connections_per_address = 3\nidle_timeout_minutes = 7\n"));
  EXPECT_EQ(options.address, "0.0.0.0");
  EXPECT_EQ(options.port, 2424);
  EXPECT_EQ(options.max_connections, 40);
  EXPECT_EQ(options.max_per_address, 3);
  EXPECT_EQ(options.idle_timeout, std::chrono::minutes(7));
}

TEST(ServerSettingsTest, IdleSecondsTakeThePlaceOfMinutes) {
  struct Case {
    const char* text;
    std::chrono::seconds idle;
  } cases[] = {
      {"", std::chrono::minutes(30)},
      {"idle_timeout_minutes = 0\n", std::chrono::seconds(0)},
      {"idle_timeout_minutes = 5\nidle_timeout_seconds = 2\n",
       std::chrono::seconds(2)},
      {"idle_timeout_seconds = 0\n", std::chrono::minutes(30)},
  };
  // The two zeros differ: 0 minutes gives a time-out of 0 seconds, while 0 seconds counts as not
  // set and leaves the 30 minutes of an empty text. With 5 minutes and 2 seconds both given, the 2
  // seconds win.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::idle_timeout(Parse(c.text)), c.idle);
  }
  EXPECT_FALSE(
      core::parse_settings("idle_timeout_seconds = -1\n", "t", "/h").ok());
}

TEST(ServerSettingsTest, SysopPasswordIsATextSetting) {
  EXPECT_EQ(Parse("sysop_password = \"s3cret-pw\"\n").sysop_password,
            "s3cret-pw");
  EXPECT_EQ(Parse("").sysop_password, "");
  // A bare number is an error, not turned into text.
  EXPECT_FALSE(core::parse_settings("sysop_password = 12\n", "t", "/h").ok());
}

TEST(ServerSettingsTest, ListenAddressOfTheCommandLine) {
  struct Case {
    const char* text;
    bool any_port;
    bool ok;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:2323", false, true, "127.0.0.1", 2323},
      {"[::1]:4000", false, true, "::1", 4000},
      {"127.0.0.1:0", true, true, "127.0.0.1", 0},
      {"127.0.0.1:0", false, false, "", 0},
      {"127.0.0.1", true, false, "", 0},
      {":2323", true, false, "", 0},
      {"127.0.0.1:65536", true, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string address;
    // No accepted row expects 9, so a parse that reports success without setting the port fails
    // the comparison below.
    uint16_t port = 9;
    EXPECT_EQ(core::parse_listen_address(c.text, address, port, c.any_port),
              c.ok);
    // After a refusal nothing is expected of the two outputs.
    if (c.ok) {
      EXPECT_EQ(address, c.address);
      EXPECT_EQ(port, c.port);
    }
  }
}

}  // namespace
}  // namespace quillmere::server
