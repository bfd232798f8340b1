// A logon dialogue on the harness over a real accounts file in the
// harness's home, with fake connections that name an address and a front
// for each channel. Accounts are made with cheap password hashes so tests
// may log on many times.
#ifndef QUILLMERE_TESTS_HOST_ACCOUNTS_MENU_FIXTURE_H_
#define QUILLMERE_TESTS_HOST_ACCOUNTS_MENU_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "host/accounts/account_file.h"
#include "host/accounts/host_dialogue.h"
#include "host/accounts/password.h"
#include "tests/support/harness.h"

namespace quillmere::testing {

class FakeConnections : public accounts::ConnectionControl {
 public:
  void set_echo(int channel, bool on) override { echo_[channel] = on; }
  std::string address_of(int channel) const override {
    (void)channel;
    return "192.0.2.7";
  }
  std::string front_of(int channel) const override {
    auto found = front_.find(channel);
    return found == front_.end() ? "telnet" : found->second;
  }
  void set_front(int channel, std::string front) {
    front_[channel] = std::move(front);
  }
  // What the server does: the menu forgets the channel, the host hangs it
  // up; the last output and the reason are kept for the test.
  bool log_off(int channel, std::string_view message,
               std::string_view reason) override {
    if (harness_ == nullptr || !harness_->host().channel(channel)->open) {
      return false;
    }
    last_words_[channel] = std::string(message);
    reasons_.emplace_back(reason);
    (*menu_)->hung_up(harness_->host(), channel);
    harness_->hang_up(channel);
    return true;
  }
  void send_note(int channel, std::string_view note) override {
    notes_[channel] += note;
  }
  void apply_terminal_settings(
      int channel, const core::TerminalSettings& settings) override {
    applied_[channel] = settings;
  }
  bool understands_ansi(int) const override { return ansi_; }
  // Whether the channel's typing is echoed (as set last; on at first).
  bool echo(int channel) const {
    auto found = echo_.find(channel);
    return found == echo_.end() || found->second;
  }
  void attach(Harness& harness, accounts::HostDialogue** menu) {
    harness_ = &harness;
    menu_ = menu;
  }

  std::map<int, std::string> last_words_;
  std::vector<std::string> reasons_;
  std::map<int, std::string> notes_;
  // The terminal settings applied to each channel, the latest.
  std::map<int, core::TerminalSettings> applied_;
  bool ansi_ = false;  // what understands_ansi() answers

 private:
  std::map<int, bool> echo_;
  std::map<int, std::string> front_;
  Harness* harness_ = nullptr;
  accounts::HostDialogue** menu_ = nullptr;
};

class MenuFixture : public ::testing::Test {
 protected:
  MenuFixture() {
    connections_.attach(h_, &menu_);
    OpenAccounts();
    AddAccount("Alice", "alice-pw-1");
    AddAccount("Sysop", "sysop-pw-1", core::kAccountSysop);
  }
  // (Re)opens the accounts file, as a restart does, with a new dialogue
  // (the old one, which holds the old file, is replaced first).
  void OpenAccounts() {
    auto opened = accounts::AccountFile::open(h_.home() / "accounts.db");
    ASSERT_TRUE(opened.ok()) << opened.status().to_string();
    std::unique_ptr<accounts::AccountFile> file = std::move(opened.value());
    auto guard = std::make_unique<accounts::LogonGuard>(
        *file, h_.clock(), accounts::ThrottleRules{}, security_);
    auto menu = std::make_unique<accounts::HostDialogue>(*file, connections_,
                                                         *guard, options_);
    menu_ = menu.get();
    h_.host().set_menu(std::move(menu));
    guard_ = std::move(guard);
    file_ = std::move(file);
  }

  void UseOptions(accounts::LogonOptions options) {
    options_ = std::move(options);
    auto menu = std::make_unique<accounts::HostDialogue>(*file_, connections_,
                                                         *guard_, options_);
    menu_ = menu.get();
    h_.host().set_menu(std::move(menu));
  }

  void AddAccount(const std::string& id, const std::string& password,
                  uint32_t flags = 0) {
    core::Account account;
    account.user_id = id;
    account.password_hash =
        accounts::hash_password(password, {1, 8 * 1024}).value();
    account.flags = flags;
    ASSERT_TRUE(file_->add(account));
  }

  int Connect(std::string* greeting = nullptr) {
    int channel = h_.open_channel();
    menu_->greet(h_.host(), channel);
    std::string text = h_.take_output(channel);
    if (greeting != nullptr) *greeting = text;
    return channel;
  }

  // Logs on; what the password line brought (the welcome to the menu).
  std::string LogOn(const std::string& id, const std::string& password,
                    int* channel_out = nullptr) {
    int channel = Connect();
    h_.type(channel, id);
    std::string reply = h_.type(channel, password);
    EXPECT_THAT(reply, ::testing::EndsWith("Select: ")) << id;
    if (channel_out != nullptr) *channel_out = channel;
    return reply;
  }

  void HangUp(int channel) {
    menu_->hung_up(h_.host(), channel);
    h_.hang_up(channel);
  }

  Harness h_;
  FakeConnections connections_;
  accounts::SecurityLog security_{h_.clock()};
  std::unique_ptr<accounts::AccountFile> file_;
  std::unique_ptr<accounts::LogonGuard> guard_;
  accounts::LogonOptions options_;
  accounts::HostDialogue* menu_ = nullptr;
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_HOST_ACCOUNTS_MENU_FIXTURE_H_
