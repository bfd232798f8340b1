// The web terminal's decisions without a socket: origins, the caller's
// address behind a proxy, the page's messages, the page and the text the
// browser is sent.
#include "host/web/web_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/web/browser_text.h"
#include "host/web/web_page.h"

namespace quillmere::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(WebRequestTest, OriginsAllowedAreNoneThePagesOwnOrTheListed) {
  const std::vector<std::string> listed = {"https://bbs.example.org"};
  struct Case {
    const char* origin;
    const char* host;
    bool tls;
    bool allowed;
  } cases[] = {
      {"", "127.0.0.1:8023", false, true},
      {"http://127.0.0.1:8023", "127.0.0.1:8023", false, true},
      {"HTTP://Board.Example:8023", "board.example:8023", false, true},
      {"https://127.0.0.1:8023", "127.0.0.1:8023", true, true},
      {"https://127.0.0.1:8023", "127.0.0.1:8023", false, false},
      {"http://127.0.0.1:8024", "127.0.0.1:8023", false, false},
      {"http://evil.example", "127.0.0.1:8023", false, false},
      {"null", "127.0.0.1:8023", false, false},
      {"http://127.0.0.1:8023", "", false, false},
      {"https://bbs.example.org", "127.0.0.1:8023", false, true},
      {"https://bbs.example.org.evil", "127.0.0.1:8023", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(origin_allowed(c.origin, c.host, c.tls, listed), c.allowed)
        << c.origin << " for " << c.host;
  }
}

TEST(WebRequestTest, OnlyTheTrustedProxyNamesTheCaller) {
  const std::string proxy = "10.0.0.1";
  // The header counts only when the peer is the configured proxy; an empty proxy trusts nobody.
  // Blanks around the address are dropped and an IPv4 address in IPv6 form is reduced to plain
  // IPv4. When the header holds no address, the caller is the peer itself.
  struct Case {
    const char* peer;
    const char* header;
    const char* proxy;
    const char* caller;
  } cases[] = {
      {"10.0.0.1", "203.0.113.9", "10.0.0.1", "203.0.113.9"},
      // The proxy appends the peer it saw: the last entry is its own.
      {"10.0.0.1", "198.51.100.7, 203.0.113.9", "10.0.0.1", "203.0.113.9"},
      {"10.0.0.1", " 2001:db8::5 ", "10.0.0.1", "2001:db8::5"},
      {"10.0.0.1", "::ffff:203.0.113.9", "10.0.0.1", "203.0.113.9"},
      {"10.0.0.1", "not-an-address", "10.0.0.1", "10.0.0.1"},
      {"10.0.0.1", "", "10.0.0.1", "10.0.0.1"},
      {"10.0.0.2", "203.0.113.9", "10.0.0.1", "10.0.0.2"},
      {"10.0.0.1", "203.0.113.9", "", "10.0.0.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caller_address(c.peer, c.header, c.proxy), c.caller)
        << c.peer << " / " << c.header;
  }
  EXPECT_EQ(normal_address("::ffff:127.0.0.1"), "127.0.0.1");
  // Only address literals are taken; a host name gives an empty string and is not looked up.
  EXPECT_EQ(normal_address("localhost"), "");
}

TEST(WebRequestTest, PageMessagesAreKeysOrAResize) {
  // The length is given because the text begins with a NUL, which would otherwise end it at once.
  // That first byte marks a message of keys and is not one of them.
  const std::string typed("\0ab\r", 4);
  PageMessage keys = parse_page_message(typed);
  EXPECT_EQ(keys.kind, PageMessage::Kind::kKeys);
  EXPECT_EQ(keys.keys, "ab\r");

  const std::string size = resize_message(300, 45);
  PageMessage resize = parse_page_message(size);
  EXPECT_EQ(resize.kind, PageMessage::Kind::kResize);
  EXPECT_EQ(resize.columns, 300);
  EXPECT_EQ(resize.rows, 45);

  // In turn: empty, an unknown first byte, a resize one byte too long, one cut short, no columns,
  // no rows, and one column more than allowed.
  const std::string invalid[] = {
      "",
      "\x02xyz",
      resize_message(80, 24) + "x",
      resize_message(80, 24).substr(0, 4),
      resize_message(0, 24),
      resize_message(80, 0),
      resize_message(kLargestTerminal + 1, 24),
  };
  for (const std::string& message : invalid) {
    EXPECT_EQ(parse_page_message(message).kind, PageMessage::Kind::kInvalid)
        << ::testing::PrintToString(message);
  }
}

TEST(WebPageTest, TheBoardsNameIsEscapedInTitleAndHeading) {
  std::string page = terminal_page("Ann's <b>\"Inn\"</b> & Co");
  // All five characters that matter in markup are replaced, and the ampersands of the replacements
  // are not escaped a second time.
  const std::string escaped =
      "Ann&#39;s &lt;b&gt;&quot;Inn&quot;&lt;/b&gt; &amp; Co";
  EXPECT_THAT(page, HasSubstr("<title>" + escaped + "</title>"));
  EXPECT_THAT(page, HasSubstr("<h1>" + escaped + "</h1>"));
  EXPECT_THAT(page, Not(HasSubstr("<b>")));
  // Everything the page loads comes from the board's own server.
  EXPECT_THAT(page, Not(HasSubstr("//")));
  for (const auto& [name, file] : page_files()) {
    EXPECT_THAT(page, HasSubstr("\"" + name + "\"")) << name;
  }
}

TEST(BrowserTextTest, PreparedTextBecomesTheTerminalsUtf8) {
  struct Case {
    // A std::string and not a C string, because one row has a NUL in its middle.
    std::string prepared;
    std::string sent;
  } cases[] = {
      {"Hello\r", "Hello\r\n"},
      {"\fTop", std::string(kClearScreen) + "Top"},
      {std::string("a\0b", 3), "ab"},
      {"\x1b[1;33mS5\x1b[0m", "\x1b[1;33mS5\x1b[0m"},
      {"caf\x82!", "café!"},
      {"\xff\x80\xc9", "\u00a0Ç╔"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Text already in the output must stay: the function appends. Of the prepared text, CR becomes
    // CR LF, form feed clears the screen, NUL is dropped and colour sequences pass unchanged.
    // Bytes from 0x80 up are PC code page characters, so 0x82 is sent as "é".
    std::string out = "kept:";
    append_browser_text(c.prepared, out);
    EXPECT_EQ(out, "kept:" + c.sent) << ::testing::PrintToString(c.prepared);
  }
}

}  // namespace
}  // namespace quillmere::web
