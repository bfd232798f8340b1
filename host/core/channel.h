// One channel slot of the host: the user's host record, the account logged
// on, the current input line and its words, the prepared output, and the
// two hooks through which a connection and the line editor attach.
//
// A connection (the telnet front, or a virtual channel of the test harness)
// gives the host a ChannelSink and delivers lines and its hang-up through
// Host. The editor installs a LineCapture to receive a channel's lines
// while it holds them.
//
// Channels live as long as the Host; their state is reset when a channel is
// opened and when it hangs up. Single-threaded.
#ifndef QUILLMERE_HOST_CORE_CHANNEL_H_
#define QUILLMERE_HOST_CORE_CHANNEL_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "module/host/input.h"
#include "module/host/output.h"
#include "module/host/users.h"

namespace quillmere::core {

// Where a channel's output goes. write() receives prepared text: NUL bytes
// already removed, carriage returns as '\r' and form feeds as '\f' (the
// connection turns them into its line end and clear-screen sequence).
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void write(std::string_view text) = 0;
  // Key mode (the full-screen editor's): the connection hands its typed
  // bytes on as they come (Host::deliver_keys) instead of lines. Whether
  // the connection is now in the mode asked for; a connection that cannot
  // keeps delivering lines.
  virtual bool set_key_mode(bool on) { return !on; }
  // The host wants the connection closed (the user left the system). The
  // connection closes when it can and then reports Host::hang_up; it must
  // not call back into the host from inside close().
  virtual void close() = 0;
};

// Receives a channel's input lines instead of the module or the host's
// menu, while installed (Host::install_capture). The host keeps only a
// pointer: the owner removes the capture before destroying it. Both calls
// run inside a host call with the channel current, so the capture may call
// module routines and remove itself.
class LineCapture {
 public:
  virtual ~LineCapture() = default;
  virtual void on_line(std::string_view line) = 0;
  // Bytes typed while the capture put the connection in key mode.
  virtual void on_keys(std::string_view) {}
  // The channel hung up; the capture has been removed already.
  virtual void on_hangup() = 0;
};

// The input line and its words, as module/host/input.h describes them.
class InputState {
 public:
  InputState() { store(""); }
  InputState(const InputState&) = delete;
  InputState& operator=(const InputState&) = delete;

  // Takes a new line (at most kInputLineMax characters, already cleaned),
  // splits it and resets the reading position; drops the texts of the
  // previous line's readers.
  void store(std::string_view text);

  // parse_input: splits the line again. When the module replaced the line
  // (changed input_length or the word arrays since the last split), reading
  // starts at the new line's first word; otherwise consumed words stay
  // consumed, even when the module edited characters in place.
  void parse();

  // The unread words as one text (rest_of_input); consumes them.
  const char* take_rest();

  // The next unread word, consumed; empty when none remains.
  std::string_view take_word();

  char line[host::kInputLineMax + 1];
  int length = 0;
  int word_count = 0;
  char* starts[host::kInputWordsMax];
  char* ends[host::kInputWordsMax];
  int next_word = 0;

 private:
  void split();
  bool replaced_by_module() const;

  // The length and words as the host last split them, to tell a line the
  // module replaced from one it only re-parses.
  int split_length_ = 0;
  int split_count_ = 0;
  char* split_starts_[host::kInputWordsMax];
  char* split_ends_[host::kInputWordsMax];
  std::deque<std::string> rest_texts_;  // keeps reader results valid
};

struct Channel {
  int number = 0;
  bool open = false;  // a connection is attached
  bool logged_on = false;
  host::HostUser user{};
  host::AccountView account{};
  std::vector<std::string> keys;  // the logged-on account's keys
  uint16_t gate_word = 0;
  InputState input;
  host::PreparedOutput output;
  int input_limit = 127;
  // Where a line typed in character mode wraps, in characters (0:
  // nowhere): the line editor's, while it reads the lines. The connection
  // takes it, as it takes input_limit, after each line.
  int wrap_width = 0;
  // The caller's window as the connection reports it (0: unknown) and its
  // terminal type ("" unknown): the editor wraps its lines to the width
  // and offers the full-screen editor on ANSI terminals of a known size.
  int columns = 0;
  int rows = 0;
  std::string terminal_type;
  // The account's choice of the full-screen editor (the line editor is the
  // default), set when the user logs on.
  bool full_screen_editor = false;
  std::unique_ptr<ChannelSink> sink;
  LineCapture* capture = nullptr;
  std::chrono::steady_clock::time_point last_input{};
  int menu_revisits = 0;  // menu_revisited calls since logon
  // Output the module sent during the current call: it leaves only once
  // the call's record changes are committed (Host::call).
  std::string call_output;
  // Output of status events not yet written to the sink, and since when.
  std::string held_output;
  std::chrono::steady_clock::time_point held_since{};
};

// The default longest line a channel accepts.
inline constexpr int kDefaultInputLimit = 127;

// A typed line as the host stores it: control characters (below 0x20 and
// DEL) removed, then cut to `limit` characters.
std::string clean_line(std::string_view raw, int limit);

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_CHANNEL_H_
