// What the board's server remembers of each connection.
#include "host/server/session_ledger.h"

#include <utility>

namespace quillmere::server {

// Null for a negative channel or one past the end: with 4 entries, 0 to 3 are found and 4 is not.
SessionEntry* SessionLedger::find(int channel) {
  if (channel < 0 || static_cast<std::size_t>(channel) >= entries_.size())
    return nullptr;
  return &entries_[static_cast<std::size_t>(channel)];
}

const SessionEntry* SessionLedger::entry(int channel) const {
  // The cast only shares the bounds check; the entry goes out as const.
  return const_cast<SessionLedger*>(this)->find(channel);
}

void SessionLedger::opened(int channel, std::string_view front,
                           std::string_view address) {
  SessionEntry* e = find(channel);
  if (e == nullptr) return;
  *e = SessionEntry{};
  e->open = true;
  e->front = front;
  e->address = address;
  e->since = std::chrono::system_clock::now();
  // Counts as a line typed, so idle time runs from the connection, on a clock that wall-time
  // changes do not move.
  e->last_line = std::chrono::steady_clock::now();
}

void SessionLedger::line_typed(int channel) {
  // Counted before the lookup, so a line from an out-of-range channel counts too.
  ++lines_served_;
  if (SessionEntry* e = find(channel)) {
    e->last_line = std::chrono::steady_clock::now();
  }
}

void SessionLedger::closed(int channel) {
  if (SessionEntry* e = find(channel)) *e = SessionEntry{};
}

void SessionLedger::hold_note(int channel, std::string note) {
  // A note for a closed channel is dropped, so the next caller there never gets it.
  if (SessionEntry* e = find(channel); e != nullptr && e->open) {
    e->held_notes.push_back(std::move(note));
  }
}

std::vector<std::string> SessionLedger::take_notes(int channel) {
  SessionEntry* e = find(channel);
  if (e == nullptr) return {};
  return std::exchange(e->held_notes, {});
}

}  // namespace quillmere::server
