// The in-process test harness: a real Host on virtual channels, in a
// temporary installation folder, with a manual clock.
#include "tests/support/harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cassert>
#include <fstream>
#include <sstream>

#include "host/catalogue/open_message_files.h"
#include "host/core/account_store.h"
#include "host/core/channel.h"
#include "host/core/clock.h"
#include "host/core/host.h"
#include "host/core/host_menu.h"
#include "host/records/record_engine.h"
#include "module/host/clock.h"

// The module linked into the test binary. Weak, so that tests of the host
// link and run where the module is absent; it is then not loaded.
extern "C" void _INIT__QMT() __attribute__((weak));

namespace quillmere::testing {
namespace {

namespace fs = std::filesystem;

// A channel's connection: keeps what the host sends until the test takes
// it.
class VirtualSink final : public core::ChannelSink {
 public:
  // The sink owns none of its state: it writes into the harness's per-channel slots, which must
  // therefore stay in place for as long as the host holds the sink.
  VirtualSink(std::string& received, bool& close_requested, bool& key_mode)
      : received_(received),
        close_requested_(close_requested),
        key_mode_(key_mode) {}
  void write(std::string_view text) override { received_.append(text); }
  void close() override { close_requested_ = true; }
  // Returning true accepts the switch, so a test can use the full-screen editor on any virtual
  // channel.
  bool set_key_mode(bool on) override {
    key_mode_ = on;
    return true;
  }

 private:
  std::string& received_;
  bool& close_requested_;
  bool& key_mode_;
};

// mkdtemp replaces the six X's in place, which is why the pattern is a writable string and is
// itself the result.
fs::path make_temporary_home() {
  std::string pattern = ::testing::TempDir() + "quillmere-home-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
    return fs::temp_directory_path();
  }
  return fs::path(pattern);
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file already in the folder wins, so a home passed in by a test keeps its own copy. A file that
// was not shipped is skipped without a failure.
void copy_shipped(const std::string& name, const fs::path& home) {
  fs::path shipped = fs::path(QUILLMERE_SOURCE_DIR) / "data" / name;
  std::error_code error;
  if (fs::exists(home / name, error) || !fs::exists(shipped, error)) return;
  fs::copy_file(shipped, home / name, error);
  if (error) ADD_FAILURE() << "cannot copy " << shipped << ": " << error;
}

core::LocalTime start_time(const HarnessOptions& options) {
  return core::LocalTime{options.year, options.month,  options.day,
                         options.hour, options.minute, options.second};
}

}  // namespace

struct Harness::Impl {
  // The clock is built from options, not from the moved-from parameter, so options has to stay
  // declared before clock.
  explicit Impl(HarnessOptions o)
      : options(std::move(o)), clock(start_time(options)) {
    console.set_echo(false);
  }

  void prepare_home();
  void start();
  void stop();
  core::Channel& channel_or_fail(int channel);

  HarnessOptions options;
  fs::path home;
  // Decides whether the destructor deletes the folder; a home given by the test is left alone.
  bool own_home = false;
  core::ManualClock clock;
  core::Console console;
  core::AllocationPool memory;
  core::MemoryAccountStore accounts;
  // The host's record store and message files; kept across restarts, as
  // the files they open are closed by each shutdown.
  core::HostContext context;
  // The buffers and flags declared below would be destroyed before the host, whose sinks refer to
  // them. The destructor therefore calls stop() before Impl goes away.
  std::unique_ptr<core::Host> host;
  std::vector<void (*)()> entries;  // module entries, run at every start
  std::vector<std::string> received;
  // A plain array because the sinks need a real bool&, which the packed std::vector<bool> cannot
  // give.
  std::unique_ptr<bool[]> close_requested;  // one per channel
  std::unique_ptr<bool[]> key_mode;         // one per channel
};

// Runs once, from the constructor and not from restart(), so a restarted host finds the files as
// the previous one left them.
void Harness::Impl::prepare_home() {
  own_home = options.home.empty();
  home = own_home ? make_temporary_home() : options.home;
  std::error_code error;
  fs::create_directories(home, error);
  // max_channels comes first because in TOML a key written after a table heading belongs to that
  // table, and the test's extra settings may open one.
  std::string settings =
      "max_channels = " + std::to_string(options.channels) + "\n";
  write_file(home / core::kSettingsFileName, settings + options.settings);
  // A text given by the test replaces any QUIMET.MCV in the folder; without one, an existing file
  // is kept.
  if (!options.message_file.empty()) {
    write_file(home / "QUIMET.MCV", options.message_file);
  } else {
    copy_shipped("QUIMET.MCV", home);
  }
  copy_shipped("QUIMET.MDF", home);
}

// Builds a host from the settings file, with the home and the output delay taken from the harness
// instead. The context is set up before the host is constructed on it, and the modules are loaded
// last, once the channel buffers exist.
void Harness::Impl::start() {
  core::SettingsResult loaded = core::load_settings(home);
  if (!loaded.ok()) ADD_FAILURE() << "harness settings: " << loaded.error;
  core::Settings settings = loaded.settings;
  settings.home = home;
  settings.status_output_every = options.status_output_every;
  context.records.set_home(home);
  context.records.set_durability(settings.full_durability
                                     ? records::Durability::kFull
                                     : records::Durability::kNormal);
  // Widening to 64 bits before multiplying matters: 2048 MiB is already 2147483648 bytes, one more
  // than a 32-bit int holds.
  context.records.set_min_free_bytes(int64_t{settings.min_free_mib} * 1024 *
                                     1024);
  context.message_files.set_home(home);
  host = std::make_unique<core::Host>(
      settings, core::HostParts{clock, console, memory, accounts, context});
  // Sized from the new host's channel count and not resized until the next start(), by which time
  // stop() has destroyed the sinks that refer to these slots.
  received.assign(static_cast<std::size_t>(host->channel_count()), "");
  close_requested = std::make_unique<bool[]>(received.size());
  key_mode = std::make_unique<bool[]>(received.size());
  for (auto entry : entries) host->load_module("test module", entry);
}

// Does nothing when no host exists. Otherwise the orderly shutdown comes before the object is
// destroyed, since shutdown closes the record and message files.
void Harness::Impl::stop() {
  if (host == nullptr) return;
  host->shutdown();
  host.reset();
}

// A wrong channel number is recorded as a failure and answered with the scratch channel, so the
// test carries on instead of following a null pointer.
core::Channel& Harness::Impl::channel_or_fail(int channel) {
  core::Channel* ch = host->channel(channel);
  if (ch == nullptr) {
    ADD_FAILURE() << "channel " << channel << " does not exist";
    return host->current();  // the scratch channel
  }
  return *ch;
}

Harness::Harness(HarnessOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->prepare_home();
  // A weak function that was not linked in has a null address, so this comparison tells whether
  // the module is there.
  if (impl_->options.load_module && _INIT__QMT != nullptr) {
    impl_->entries.push_back(_INIT__QMT);
  }
  impl_->start();
}

// The host is stopped first so that its files are closed before the folder goes. The error code
// keeps remove_all from throwing out of a destructor.
Harness::~Harness() {
  impl_->stop();
  if (impl_->own_home) {
    std::error_code error;
    fs::remove_all(impl_->home, error);
  }
}

const fs::path& Harness::home() const { return impl_->home; }

const std::vector<std::string>& Harness::console() const {
  return impl_->console.lines();
}

int Harness::open_channel() {
  core::Host& host = *impl_->host;
  // The host takes the first free slot; its buffers receive the output.
  for (int n = 0; n < host.channel_count(); ++n) {
    // The lowest free slot is predicted here because the sink must be tied to its buffers before
    // the host hands out the channel. The slot is emptied first, so output of an earlier user is
    // dropped and whatever the host sends on opening is kept.
    if (host.channel(n)->open) continue;
    auto i = static_cast<std::size_t>(n);
    impl_->received[i].clear();
    impl_->close_requested[i] = false;
    impl_->key_mode[i] = false;
    auto sink = std::make_unique<VirtualSink>(
        impl_->received[i], impl_->close_requested[i], impl_->key_mode[i]);
    int opened = host.open_channel(std::move(sink));
    EXPECT_EQ(opened, n) << "the host took another slot than the first free";
    return opened;
  }
  ADD_FAILURE() << "every channel is taken";
  return -1;
}

// The options count only when the account is created: logging "Alice" on again with sysop set
// leaves her stored account as it was. The result is -1 without an account or a free channel, but
// a refused logon still returns the opened channel.
int Harness::log_on(const std::string& user_id, const AccountOptions& options) {
  std::optional<core::Account> account = impl_->accounts.find(user_id);
  if (!account) {
    core::Account made;
    made.user_id = user_id;
    made.flags = options.sysop ? core::kAccountSysop : 0;
    made.keys = options.keys;
    made.gate_word = options.gate_word;
    made.created_date = host::current_date();
    made.last_date = made.created_date;
    if (!impl_->accounts.add(made)) {
      ADD_FAILURE() << "cannot create the account \"" << user_id << "\"";
      return -1;
    }
    account = made;
  }
  int channel = open_channel();
  if (channel < 0) return -1;
  if (!impl_->host->log_on(channel, *account)) {
    ADD_FAILURE() << "\"" << user_id << "\" could not log on";
  }
  return channel;
}

// The line is matched to a module as at the host menu, then the module is entered directly. The
// returned text includes output still waiting from the logon, such as a new-message notice ahead
// of the menu.
std::string Harness::enter(int channel, std::string_view line) {
  auto module = core::chosen_module(*impl_->host, line);
  if (!module) {
    ADD_FAILURE() << "\"" << line << "\" does not choose a module";
    return take_output(channel);
  }
  impl_->host->enter_module(channel, *module, line);
  return take_output(channel);
}

std::string Harness::type(int channel, std::string_view line) {
  // Called for its failure report alone; the line is delivered to the host either way.
  impl_->channel_or_fail(channel);
  impl_->host->deliver_line(channel, line);
  return take_output(channel);
}

// Hands the text over and empties the buffer, so each piece of output is seen once. An unknown
// channel, such as the -1 of a failed logon, gives an empty string.
std::string Harness::take_output(int channel) {
  if (channel < 0 ||
      static_cast<std::size_t>(channel) >= impl_->received.size())
    return std::string();
  return std::exchange(impl_->received[static_cast<std::size_t>(channel)], "");
}

bool Harness::in_module(int channel) const {
  core::Channel* ch = impl_->host->channel(channel);
  return ch != nullptr && ch->user.module_state != 0;
}

void Harness::hang_up(int channel) { impl_->host->hang_up(channel); }

// The clock stops at each due time on the way, so a timer sees its own moment and not the end of
// the jump. With a timer that sets itself again every 20 seconds, advancing by 60 runs it at 20,
// 40 and 60; one due exactly at the target still runs.
void Harness::advance(std::chrono::seconds by) {
  assert(by.count() >= 0);
  core::Clock::SteadyTime target = impl_->clock.steady_now() + by;
  while (auto due = impl_->host->next_timer_due()) {
    if (*due > target) break;
    // A timer that is already overdue runs at the present time, as the clock is not turned back.
    if (*due > impl_->clock.steady_now()) {
      impl_->clock.advance(*due - impl_->clock.steady_now());
    }
    impl_->host->run_due_timers();
  }
  // Covers what is left after the last timer, or the whole span when none was due.
  impl_->clock.advance(target - impl_->clock.steady_now());
}

int Harness::run_status_events(int limit) {
  return impl_->host->run_status_events(limit);
}

host::HostUser& Harness::user(int channel) {
  return impl_->channel_or_fail(channel).user;
}

// Every channel and its untaken output are gone afterwards, so users must log on again. Accounts
// and clock time carry over because start() does not rebuild them.
void Harness::restart() {
  impl_->stop();
  impl_->start();
}

// The entry is remembered as well as run, since start() loads the whole list into each new host.
void Harness::load_module(void (*entry)()) {
  impl_->entries.push_back(entry);
  impl_->host->load_module("test module", entry);
}

std::string Harness::type_keys(int channel, std::string_view bytes) {
  impl_->channel_or_fail(channel);
  impl_->host->deliver_keys(channel, bytes);
  return take_output(channel);
}

bool Harness::key_mode(int channel) const {
  if (channel < 0 ||
      static_cast<std::size_t>(channel) >= impl_->received.size())
    return false;
  return impl_->key_mode[static_cast<std::size_t>(channel)];
}

bool Harness::close_requested(int channel) const {
  if (channel < 0 ||
      static_cast<std::size_t>(channel) >= impl_->received.size())
    return false;
  return impl_->close_requested[static_cast<std::size_t>(channel)];
}

core::Host& Harness::host() { return *impl_->host; }
core::ManualClock& Harness::clock() { return impl_->clock; }
core::AccountStore& Harness::accounts() { return impl_->accounts; }

}  // namespace quillmere::testing
