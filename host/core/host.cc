// The Host object: construction, the call bracket, channels and the
// routing of their lines.
#include "host/core/host.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/catalogue/open_message_files.h"
#include "host/core/host_menu.h"
#include "host/records/record_engine.h"
#include "module/host/text.h"

namespace quillmere::core {
namespace {

// Appends the prepared text without its NUL bytes (a captured default
// reply leaves one behind).
void append_without_nuls(std::string& out, std::string_view text) {
  // For the five bytes a, b, NUL, NUL, c the passes append "ab", nothing and "c"; the position
  // then stands at 6, past the end, and the loop stops.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nul = text.find('\0', at);
    if (nul == std::string_view::npos) nul = text.size();
    out.append(text.substr(at, nul - at));
    at = nul + 1;
  }
}

// Hands the prepared text to the sink without its NUL bytes. Text without
// any goes out as it is.
void write_without_nuls(ChannelSink& sink, std::string_view text) {
  if (std::memchr(text.data(), '\0', text.size()) == nullptr) {
    if (!text.empty()) sink.write(text);
    return;
  }
  std::string kept;
  kept.reserve(text.size());
  append_without_nuls(kept, text);
  if (!kept.empty()) sink.write(kept);
}

}  // namespace

void* AllocationPool::allocate(std::size_t bytes) {
  // A request for 0 bytes still gets a block of its own. Blocks stay in the pool, and adding more
  // moves only their owners, so earlier pointers remain good.
  std::size_t size = bytes == 0 ? 1 : bytes;
  blocks_.push_back(std::make_unique<std::byte[]>(size));  // zero-filled
  return blocks_.back().get();
}

Host::Host(const Settings& settings, HostParts parts)
    : settings_(settings),
      parts_(parts),
      active_(parts.context),
      channels_(settings.max_channels),
      menu_(std::make_unique<NumberMenu>()),
      host_gate_word_(settings.host_gate_word) {
  assert(parts_.context.host == nullptr && "one Host per context");
  // From here active() finds this host whenever its context is the active one. The destructor
  // clears the pointer again.
  parts_.context.host = this;
  schedule_daily_upkeep();
}

Host::~Host() { parts_.context.host = nullptr; }

Host* Host::active_or_null() {
  HostContext* context = active_context_or_null();
  return context != nullptr ? context->host : nullptr;
}

Host& Host::active() {
  Host* host = active_or_null();
  assert(host != nullptr && "no Host is running");
  return *host;
}

// ---- The call bracket

void Host::call(int channel, int module, const std::function<void()>& body) {
  // Calls nest: a body may call another channel or module, so the outer channel and module are
  // saved here and restored after the body. Only the outermost call commits, so everything done by
  // the nested calls is saved or rolled back together.
  ActiveContext active(parts_.context);
  int16_t& current_channel = channels_.current_number();
  int16_t saved_channel = current_channel;
  int saved_module = current_module_;
  current_channel = static_cast<int16_t>(channel);
  current_module_ = module;
  ++call_depth_;
  body();
  --call_depth_;
  current_channel = saved_channel;
  current_module_ = saved_module;
  if (call_depth_ == 0) {
    // The commit decides what the user sees. On success the sent text goes out first and the
    // remaining prepared output follows in flush(). On failure both are discarded and the channel
    // gets only the not-saved line.
    const bool saved = commit_call();
    release_call_output(saved);
    if (!saved) {
      Channel* ch = this->channel(channel);
      if (ch != nullptr) {
        ch->output.clear();
        if (ch->open) write_to_sink(*ch, kNotSavedLine);
      }
    }
    flush(channel);
  }
}

bool Host::commit_call() {
  records::Status status = records().commit_call();
  if (!status.ok()) {
    console().error(
        "The record changes of a call could not be saved and were rolled "
        "back: " +
        status.message());
  }
  // A write-ahead log that grew past its bound is folded back now rather
  // than waiting for the loop to be idle.
  if (records().checkpoint_due()) records().checkpoint_idle();
  return status.ok();
}

// What the module sent during the call goes out only after its commit,
// in the order it was sent; after a failed commit it reaches nobody.
void Host::release_call_output(bool saved) {
  // The texts go out in the order in which the channels first sent something. write_to_sink()
  // ignores a channel whose connection has gone in the meantime.
  for (int number : waiting_output_) {
    Channel* ch = channel(number);
    if (ch == nullptr) continue;
    if (saved) write_to_sink(*ch, ch->call_output);
    ch->call_output.clear();
  }
  waiting_output_.clear();
}

void Host::flush(int channel) {
  Channel* ch = this->channel(channel);
  if (ch != nullptr && ch->open && !ch->output.empty()) send_output(channel);
  // What a call with no channel prepared reaches nobody.
  channels_.scratch().output.clear();
}

// ---- Channels

int Host::open_channel(std::unique_ptr<ChannelSink> sink) {
  Channel* ch = channels_.open(std::move(sink));
  if (ch == nullptr) return -1;
  // reset() leaves last_input alone, so it is set here; otherwise the new connection would carry
  // the time of the slot's previous user.
  ch->last_input = clock().steady_now();
  return ch->number;
}

bool Host::log_on(int channel, const Account& account) {
  Channel* ch = this->channel(channel);
  if (ch == nullptr || !ch->open || ch->logged_on) return false;
  // An id that fills the whole field is refused, since one byte must remain for the terminating
  // NUL. The copy below adds none: it relies on the field having been zeroed when the channel was
  // opened.
  if (account.user_id.size() >= sizeof ch->account.user_id) return false;
  if (channel_of(account.user_id) >= 0) return false;
  ch->logged_on = true;
  std::memcpy(ch->account.user_id, account.user_id.data(),
              account.user_id.size());
  ch->account.flags = account.flags;
  ch->keys = account.keys;
  ch->gate_word = account.gate_word;
  // Of the account's flags only the sysop flag passes into the user record; the full set stays in
  // the account view.
  ch->user.flags = account.flags & host::kUserSysop;
  ch->user.user_gate_word = account.gate_word;
  for (int m = 1; m <= module_count(); ++m) {
    // The area is prepared before the module's logon routine runs, so that routine can already
    // fill it for this user.
    zero_area(channel, m);
    if (auto routine = module(m)->logon_routine) {
      call(channel, m, [routine] { routine(); });
    }
  }
  return true;
}

void Host::deliver_line(int channel, std::string_view raw) {
  Channel* ch = this->channel(channel);
  if (ch == nullptr || !ch->open) return;
  // Held status output goes first, so that it appears on screen before any answer to this line.
  release_held_output(*ch);
  std::string line = clean_line(raw, ch->input_limit);
  ch->last_input = clock().steady_now();
  // The pointer is copied because the capture may remove itself during the call, which sets
  // ch->capture to null. A capture takes precedence over both the module and the menu.
  if (LineCapture* capture = ch->capture) {
    ch->input.store(line);
    call(channel, ch->user.module_state,
         [capture, &line] { capture->on_line(line); });
    return;
  }
  // module_state holds the number of the module the user is in. When it names no registered
  // module, it is set to 0 and the menu takes the line.
  if (module(ch->user.module_state) != nullptr) {
    ch->input.store(line);
    call_input_routine(*ch, ch->user.module_state);
    return;
  }
  ch->user.module_state = 0;
  menu_->on_line(*this, channel, line);
}

void Host::deliver_keys(int channel, std::string_view bytes) {
  Channel* ch = this->channel(channel);
  if (ch == nullptr || !ch->open) return;
  release_held_output(*ch);
  ch->last_input = clock().steady_now();
  // Without a capture the bytes are dropped: neither the module nor the menu takes single keys.
  if (LineCapture* capture = ch->capture) {
    call(channel, ch->user.module_state,
         [capture, bytes] { capture->on_keys(bytes); });
  }
}

void Host::enter_module(int channel, int module_number, std::string_view line) {
  Channel* ch = this->channel(channel);
  if (ch == nullptr || !ch->open || module(module_number) == nullptr) return;
  zero_area(channel, module_number);
  // The state is set before the routine runs, so the module finds itself current with sub_state 0
  // and `line` as its first input.
  ch->user.module_state = static_cast<int16_t>(module_number);
  ch->user.sub_state = 0;
  ch->input.store(clean_line(line, ch->input_limit));
  call_input_routine(*ch, module_number);
}

void Host::call_input_routine(Channel& ch, int module_number) {
  host::InputRoutine routine = module(module_number)->input_routine;
  // Zero means leave, so a module without an input routine sends the user straight back to the
  // menu. The channel may also have closed during the call, hence the test of open below.
  int16_t stay = 0;
  if (routine != nullptr) {
    call(ch.number, module_number, [routine, &stay] { stay = routine(); });
  }
  if (stay == 0 && ch.open) leave_module(ch.number);
}

void Host::leave_module(int channel) {
  Channel* ch = this->channel(channel);
  if (ch == nullptr) return;
  ch->user.module_state = 0;
  ch->user.sub_state = 0;
  if (ch->open) menu_->show(*this, channel);
}

void Host::hang_up(int channel) {
  Channel* ch = this->channel(channel);
  if (ch == nullptr || !ch->open) return;
  if (LineCapture* capture = ch->capture) {
    // The capture is detached first, so its owner may destroy it from on_hangup() without leaving
    // a pointer behind.
    ch->capture = nullptr;
    call(channel, ch->user.module_state, [capture] { capture->on_hangup(); });
  }
  // The flag is set before the hang-up routines run, so they can tell that the user is going.
  ch->user.flags |= host::kUserLeaving;
  ch->output.clear();
  ch->sink.reset();  // nothing more reaches the connection
  // The account and user record are still in place here, because the routines may need them; the
  // slot is cleared only at the end.
  if (ch->logged_on) {
    for (int m = 1; m <= module_count(); ++m) {
      if (auto routine = module(m)->hangup_routine) {
        call(channel, m, [routine] { routine(); });
      }
    }
  }
  // The queues are emptied after the routines, so events and timers these add for the channel go
  // too and cannot reach the slot's next user.
  status_queue_.drop_channel(channel);
  timers_.drop_channel(channel);
  ChannelTable::reset(*ch);
}

void Host::install_capture(int channel, LineCapture* capture) {
  if (Channel* ch = this->channel(channel)) ch->capture = capture;
}

void Host::remove_capture(int channel) {
  if (Channel* ch = this->channel(channel)) ch->capture = nullptr;
}

void Host::set_menu(std::unique_ptr<HostMenu> menu) {
  assert(menu != nullptr);
  menu_ = std::move(menu);
}

void Host::send_output(int channel) {
  Channel* ch = this->channel(channel);
  if (ch == nullptr) return;
  // The view points into ch->output, so the buffer is cleared only after send_direct() has written
  // or copied the text.
  send_direct(channel, std::string_view(ch->output.data(), ch->output.size()));
  ch->output.clear();
}

// Output of the channel whose status event is running is held (see
// Settings::status_output_every); any other output first lets out what is
// held, so the order on screen never changes.
void Host::write_to_sink(Channel& ch, std::string_view text) {
  if (ch.sink == nullptr || text.empty()) return;
  if (ch.number == holding_channel_) {
    // Only the first held text sets the time, so held_since tells the age of the oldest one.
    if (ch.held_output.empty()) ch.held_since = clock().steady_now();
    append_without_nuls(ch.held_output, text);
    return;
  }
  release_held_output(ch);
  write_without_nuls(*ch.sink, text);
}

void Host::release_held_output(Channel& ch) {
  if (ch.held_output.empty()) return;
  if (ch.sink != nullptr) ch.sink->write(ch.held_output);
  ch.held_output.clear();
}

void Host::send_direct(int channel, std::string_view text) {
  Channel* ch = this->channel(channel);
  if (ch == nullptr) return;
  if (!in_call()) return write_to_sink(*ch, text);
  if (ch->sink == nullptr || text.empty()) return;
  // An empty call_output means the channel is not yet waiting, so a channel that sends three texts
  // in one call is listed once.
  if (ch->call_output.empty()) waiting_output_.push_back(channel);
  append_without_nuls(ch->call_output, text);
}

// ---- Fatal stop

void Host::fatal(std::string_view message) {
  // A message may hold several lines (a message file's list of errors):
  // each is shown on a line of its own.
  console().line("Quillmere stops:");
  std::size_t start = 0;
  // For "a", CR, LF, "b" the pieces are "a", an empty one between CR and LF, which is skipped, and
  // "b". Start then becomes 5, past the size of 4, and the loop ends.
  while (start <= message.size()) {
    std::size_t end = message.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(start, end - start);
    if (!line.empty()) {
      console().line(line);
      std::cerr << "quillmere: fatal: " << printable(line) << std::endl;
    }
    start = end + 1;
  }
  // The unfinished call's record changes are undone before the files close, so no half-done work
  // is kept. The exit never returns, and callers such as host::allocate() rely on that.
  records().rollback_call();
  close_files(parts_.context);
  std::exit(EXIT_FAILURE);
}

}  // namespace quillmere::core
