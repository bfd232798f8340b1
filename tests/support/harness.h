// The in-process test harness: a whole host in a temporary folder, with
// virtual channels, real record files and a clock the test controls.
//
// A test reads as a script:
//
//   Harness h;                    // fresh installation, module loaded
//   int sysop = h.log_on("Sysop", {.sysop = true});
//   h.enter(sysop);               // "1" at the host menu
//   EXPECT_THAT(h.type(sysop, "s"), HasSubstr("TOPIC"));
//   h.advance(std::chrono::seconds(60));  // runs due timers
//
// Everything runs on the test's thread; the harness delivers each line,
// timer and status event exactly as the real server does (one host call at
// a time, records committed after each call), but without sockets.
// Several harnesses may live in one process: each host has a context of
// its own (its record store and message files), and the module's host calls
// reach the host whose call is running (or, between calls, the latest made).
// The message-board module itself keeps process-wide state: run it in one
// harness at a time.
#ifndef QUILLMERE_TESTS_SUPPORT_HARNESS_H_
#define QUILLMERE_TESTS_SUPPORT_HARNESS_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "module/host/users.h"

namespace quillmere::core {
class AccountStore;
class Host;
class ManualClock;
}  // namespace quillmere::core

namespace quillmere::testing {

struct HarnessOptions {
  // Text of QUIMET.MCV; empty means the shipped data/QUIMET.MCV.
  std::string message_file{};
  // Extra settings appended to quillmere.toml (TOML text). The harness
  // writes max_channels from `channels` first: do not repeat it here.
  std::string settings{};
  // Channel slots.
  int channels = 16;
  // Start the clock here (local time), default 2026-03-14 10:00:00.
  int year = 2026, month = 3, day = 14, hour = 10, minute = 0, second = 0;
  // Load the module (linked into the test binary) and run its start-up.
  bool load_module = true;
  // Keep an existing home folder instead of a fresh temporary one.
  std::filesystem::path home{};
  // How long the output of a chain of status events may be held (the
  // server's default is 50 ms); 0, the harness's default, sends it at once
  // so that each step's output can be checked.
  std::chrono::milliseconds status_output_every{0};
};

struct AccountOptions {
  bool sysop = false;
  std::vector<std::string> keys{};
  uint16_t gate_word = 0;  // the account's posting restriction
};

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  // Runs the module's shutdown routine (when it still runs) and removes the
  // temporary home unless it was given.
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  const std::filesystem::path& home() const;

  // Console lines the host has shown (banner, notices, fatal errors).
  const std::vector<std::string>& console() const;

  // Creates the account when it does not exist, logs it on at a free
  // channel, runs every module's logon routine and returns the channel.
  int log_on(const std::string& user_id, const AccountOptions& account = {});

  // Enters the module as the host's menu does when the user types `line`
  // (its first word is the module's number): zero-fills the channel's module
  // area, sets the sub-state to 0 and delivers the line. Returns the output.
  std::string enter(int channel, std::string_view line = "1");

  // Delivers one line typed at `channel` (to the editor, the module or the
  // host's menu, wherever the user is) and returns what the channel was sent
  // since the last call that returned output, with carriage returns as
  // "\r" and NUL bytes removed.
  std::string type(int channel, std::string_view line);

  // What the channel was sent since the last call that returned output.
  std::string take_output(int channel);

  // Delivers bytes typed at `channel` in key mode (the full-screen editor's)
  // and returns the output, as type() does. Virtual channels can always
  // go over to key mode; key_mode() tells whether they are in it.
  std::string type_keys(int channel, std::string_view bytes);
  bool key_mode(int channel) const;

  // Whether the user at `channel` is inside the module.
  bool in_module(int channel) const;

  // Drops the connection: runs the hang-up routine and frees the channel.
  void hang_up(int channel);

  // Moves the clock forward and runs every timer that falls due, in order.
  void advance(std::chrono::seconds by);

  // Runs queued status events until none is left (at most `limit`).
  // Returns how many ran.
  int run_status_events(int limit = 1000000);

  // The host's record of the user at `channel`.
  host::HostUser& user(int channel);

  // Runs the module's shutdown routine and starts the host again on the
  // same folder (as a restart of the server would).
  void restart();

  // ---- For tests of the host itself ----------------------------------------

  // Runs a module start-up entry as the host runs a loaded module's
  // _INIT__ (for a test's own module record). The entry is run again by
  // restart().
  void load_module(void (*entry)());

  // Opens a channel with nobody logged on (at the host's menu); -1 when
  // every slot is taken.
  int open_channel();

  // Whether the host asked `channel`'s connection to close.
  bool close_requested(int channel) const;

  // The running host, its clock and its accounts. The host object changes
  // at restart(); the clock and the accounts stay.
  core::Host& host();
  core::ManualClock& clock();
  core::AccountStore& accounts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_SUPPORT_HARNESS_H_
