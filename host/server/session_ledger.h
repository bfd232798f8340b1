// What the board's server remembers of each connection for the sysop's
// live tool: the front it came by, its address, since when it is on, when
// its user last typed a line, and the sysop's lines waiting for a user who
// is in the editor.
//
// The server tells the ledger of every open, line and close; the ledger
// never calls back. Single-threaded (the serve loop).
#ifndef QUILLMERE_HOST_SERVER_SESSION_LEDGER_H_
#define QUILLMERE_HOST_SERVER_SESSION_LEDGER_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::server {

struct SessionEntry {
  bool open = false;
  std::string front;
  std::string address;
  std::chrono::system_clock::time_point since{};
  std::chrono::steady_clock::time_point last_line{};
  std::vector<std::string> held_notes;  // for when the editor closes
};

class SessionLedger {
 public:
  explicit SessionLedger(int channels)
      : entries_(static_cast<std::size_t>(channels)) {}

  void opened(int channel, std::string_view front, std::string_view address);
  void line_typed(int channel);
  void closed(int channel);

  // The entry of `channel`; null outside the channel range.
  const SessionEntry* entry(int channel) const;
  // Keeps `note` for `channel` until take_notes().
  void hold_note(int channel, std::string note);
  // The notes held for `channel`, in the order they came; none are left.
  std::vector<std::string> take_notes(int channel);

  uint64_t lines_served() const { return lines_served_; }
  std::chrono::system_clock::time_point started() const { return started_; }

 private:
  SessionEntry* find(int channel);

  std::vector<SessionEntry> entries_;
  uint64_t lines_served_ = 0;
  std::chrono::system_clock::time_point started_ =
      std::chrono::system_clock::now();
};

}  // namespace quillmere::server

#endif  // QUILLMERE_HOST_SERVER_SESSION_LEDGER_H_
