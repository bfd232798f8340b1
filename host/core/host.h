// The host: it brackets every call into a module, routes the lines of its
// channels and sends their output, over parts with one job each: the
// channel slots (channel_table.h), the modules and their areas
// (module_table.h), the timers and status events (events.h), and its
// context's record store and message files (host_context.h).
//
// A Host runs on a context of its own (host_context.h: its record store and
// message files), handed to it in HostParts; the functions of module/host/
// reach the host whose context is active (Host::active()), so several
// hosts may live in one process. It is driven from one thread: by
// the serve loop (host/server/serve_loop.h) in the server, by the test harness
// in tests. It does no I/O of its own beyond the console: connections attach
// through ChannelSink and report their lines and hang-ups here.
//
// The call bracket. Every call into a module (start-up, input line, status
// event, timer, logon, hang-up, capture line, daily upkeep, account
// deletion, shutdown) runs through call(): it makes the channel current
// (-1 for none) and the module current (for module_area), runs the routine,
// and when the outermost call returns commits the record changes of the
// call (its context's RecordStore::commit_call). Nothing the call prepared or
// sent leaves before that commit: what the module sends during a call
// (send_output, send_direct) waits in the channel's call_output. After a
// commit, the call's output goes out, and whatever the module left in the
// prepared output after it. A failed commit has rolled every change of the call
// back: its output is dropped, the call's channel gets kNotSavedLine
// instead, the failure is logged as an error, and the host goes on.
//
// Line routing, per channel, in this order: an installed LineCapture (the
// editor) gets the line; else, when the user is inside a module
// (module_state != 0), that module's input routine gets it, and when it
// returns 0 the user is back at the host's menu; else the HostMenu gets it.
#ifndef QUILLMERE_HOST_CORE_HOST_H_
#define QUILLMERE_HOST_CORE_HOST_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/account_store.h"
#include "host/core/channel.h"
#include "host/core/channel_table.h"
#include "host/core/clock.h"
#include "host/core/console.h"
#include "host/core/events.h"
#include "host/core/host_context.h"
#include "host/core/module_table.h"
#include "host/core/settings.h"

namespace quillmere::core {
// What a caller sees instead of a call's output when its record changes
// could not be saved.
inline constexpr char kNotSavedLine[] =
    "\rThe board could not save that; nothing was changed.\r";
}  // namespace quillmere::core
#include "module/host/module_record.h"
#include "module/host/users.h"

namespace quillmere::core {

class Host;

// The host's own menu, where a user is when in no module. One replaceable
// place: the logon dialogue and the top menu of host/accounts and host/net
// replace the default NumberMenu (host_menu.h).
class HostMenu {
 public:
  virtual ~HostMenu() = default;
  // A line typed while the user is at the host's menu.
  virtual void on_line(Host& host, int channel, std::string_view line) = 0;
  // The user is back at the menu: a module's input routine returned 0.
  virtual void show(Host& host, int channel) = 0;
};

// Memory handed to modules by allocate(). Zero-filled, never freed before
// the pool is destroyed; a pool may outlive several Host objects (the test
// harness restarts the host while a module keeps its pointers).
class AllocationPool {
 public:
  // Never null; `bytes` 0 gives a valid one-byte block. Throws
  // std::bad_alloc when memory runs out (allocate() turns it into a stop).
  void* allocate(std::size_t bytes);

 private:
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
};

// What a Host uses but does not own: they outlive it.
struct HostParts {
  Clock& clock;
  Console& console;
  AllocationPool& memory;
  AccountStore& accounts;
  // The host's record store and message files; no other host may use it.
  HostContext& context;
};

class Host {
 public:
  Host(const Settings& settings, HostParts parts);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The host of the active context (host_context.h): the one running the
  // current call, else the latest made. active() asserts that one exists.
  static Host& active();
  static Host* active_or_null();

  const Settings& settings() const { return settings_; }
  Clock& clock() { return parts_.clock; }
  Console& console() { return parts_.console; }
  AllocationPool& memory() { return parts_.memory; }
  AccountStore& accounts() { return parts_.accounts; }
  HostContext& context() { return parts_.context; }
  records::RecordStore& records() { return parts_.context.records; }
  catalogue::OpenMessageFiles& message_files() {
    return parts_.context.message_files;
  }

  // ---- The call bracket
  // Runs `body` with `channel` and `module` current, then restores what was
  // current; the outermost call commits and flushes (see above).
  void call(int channel, int module, const std::function<void()>& body);
  bool in_call() const { return call_depth_ > 0; }
  int current_module() const { return current_module_; }

  // ---- Modules (kept in a ModuleTable)
  // Runs a module's start-up entry (its _INIT__) as the host does at load;
  // `name` names it on the console.
  void load_module(std::string_view name, void (*entry)());
  int16_t register_module(host::ModuleRecord* record);
  host::ModuleRecord* module(int number) const {
    return modules_.record(number);
  }
  int module_count() const { return modules_.count(); }
  // The area the current module declared, for `channel`; null when there
  // is none.
  void declare_module_area(std::size_t bytes);
  void* module_area(int channel, int module) const {
    return modules_.area(channel, module);
  }
  const char* module_title(const char* mdf_name);

  // ---- Channels (kept in a ChannelTable)
  int channel_count() const { return channels_.count(); }
  // The channel numbered `number`; null when there is no such slot.
  Channel* channel(int number) const { return channels_.channel(number); }
  // The current channel, or a scratch channel that nothing else reads
  // while no (valid) channel is current.
  Channel& current() { return channels_.current(); }
  int16_t& current_channel_number() { return channels_.current_number(); }

  // Attaches a connection to a free slot; its number, or -1 when all are
  // taken.
  [[nodiscard]] int open_channel(std::unique_ptr<ChannelSink> sink);
  // Logs `account` on at an open channel: the user record and account view
  // are set, every module area of the channel is zero-filled and every
  // module's logon routine runs. False when the channel is not open, holds
  // a user already, or the account is logged on elsewhere.
  [[nodiscard]] bool log_on(int channel, const Account& account);
  // A line typed at `channel`: cleaned (control characters removed, cut at
  // the channel's input limit) and routed (see above).
  void deliver_line(int channel, std::string_view raw);
  // Bytes typed at `channel` while its connection is in key mode: to the
  // installed capture, inside a host call; dropped when none is installed.
  void deliver_keys(int channel, std::string_view bytes);
  // The connection is gone: the capture and every module's hang-up routine
  // are told, the channel's status events and timers are dropped, and the
  // slot is freed.
  void hang_up(int channel);
  // Hands the user to module `module` as its menu choice `line`: the area
  // is zero-filled, module_state = module, sub_state = 0, and the input
  // routine gets the line.
  void enter_module(int channel, int module, std::string_view line);
  // The user leaves the module for the host's menu.
  void leave_module(int channel);

  void install_capture(int channel, LineCapture* capture);
  void remove_capture(int channel);
  void set_menu(std::unique_ptr<HostMenu> menu);

  void send_output(int channel);
  void send_direct(int channel, std::string_view text);

  // The channel where an account whose id equals `user_id` (ignoring case)
  // is logged on; -1 when none.
  int channel_of(std::string_view user_id) const {
    return channels_.channel_of(user_id);
  }

  // ---- Accounts as the module sees them
  host::FoundAccount& found_account() { return found_; }
  int& other_channel() { return other_channel_; }
  host::HostUser& scratch_user() { return channels_.scratch().user; }
  uint16_t host_gate_word() const { return host_gate_word_; }
  void set_host_gate_word(uint16_t word) { host_gate_word_ = word; }
  // Runs every module's account-deletion routine for `user_id`.
  void delete_account(std::string_view user_id);

  // ---- Timers and status events (events.h)
  // `routine` runs once, `seconds` from now (at least one second), with no
  // channel current and the scheduling module current.
  void schedule_routine(int seconds, host::PlainRoutine routine);
  void post_status(int channel, int code);
  int status_code() const { return status_code_; }
  void default_status();
  // Serves at most `limit` queued status events, fairly; how many ran.
  int run_status_events(int limit);
  // Serves one queued status event of each channel that has one: a round.
  int run_status_round() {
    return run_status_events(
        static_cast<int>(status_queue_.channels_waiting()));
  }
  bool status_pending() const { return !status_queue_.empty(); }
  std::optional<Clock::SteadyTime> next_timer_due() const;
  // Runs every timer due at the clock's present reading, in due order;
  // how many ran.
  int run_due_timers();
  // Called after a timer is scheduled or a status event posted, so that a
  // loop waiting for work wakes up.
  void set_work_notifier(std::function<void()> notify);

  // ---- Daily upkeep and shutdown
  void run_daily_upkeep();
  // Runs every module's shutdown routine (once; later calls do nothing) and
  // closes every record and message file.
  void shutdown();
  bool shut_down() const { return shut_down_; }

  // Stops the process: console and log, roll back, close files, exit 1.
  [[noreturn]] void fatal(std::string_view message);

 private:
  void zero_area(int channel, int module) {
    modules_.zero_area(channel, module);
  }
  void route_to_module(Channel& ch, std::string_view line);
  void call_input_routine(Channel& ch, int module);
  bool commit_call();
  void flush(int channel);
  void release_call_output(bool saved);
  void write_to_sink(Channel& ch, std::string_view text);
  void release_held_output(Channel& ch);
  // After a status event of `ch`: writes what it held back once its chain
  // of events has ended or Settings::status_output_every has passed.
  void settle_held_output(Channel& ch);
  void schedule_daily_upkeep();
  void notify_work();

  Settings settings_;
  HostParts parts_;
  ActiveContext active_;  // for the host's lifetime
  ChannelTable channels_;
  int current_module_ = 0;
  int call_depth_ = 0;
  // Channels with call_output waiting for the end of the current call.
  std::vector<int> waiting_output_;

  ModuleTable modules_;
  std::unique_ptr<HostMenu> menu_;

  host::FoundAccount found_{};
  int other_channel_ = -1;
  uint16_t host_gate_word_ = 0;

  TimerQueue timers_;
  StatusQueue status_queue_;
  int status_code_ = 0;
  int holding_channel_ = -1;  // the channel whose output is held, if any
  std::function<void()> notify_work_;
  bool shut_down_ = false;
};

// The host's message size for `settings`: the longest text plus the 251
// bytes of a message header.
inline int message_size_for(const Settings& settings) {
  return settings.longest_text + 251;
}

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_HOST_H_
