// The channel slots of a host: a fixed number of Channels (Settings::
// max_channels), the one current during a call, and a scratch channel that
// stands in for it while none (or none valid) is current. One of the Host's
// parts: it keeps the slots; the Host attaches connections, logs users on
// and routes their lines.
//
// Single-threaded.
#ifndef QUILLMERE_HOST_CORE_CHANNEL_TABLE_H_
#define QUILLMERE_HOST_CORE_CHANNEL_TABLE_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/core/channel.h"

namespace quillmere::core {

class ChannelTable {
 public:
  // `count` closed slots, numbered 0 to count - 1.
  explicit ChannelTable(int count);

  int count() const { return static_cast<int>(slots_.size()); }
  // The channel numbered `number`; null when there is no such slot.
  Channel* channel(int number) const {
    if (number < 0 || number >= count()) return nullptr;
    return slots_[static_cast<std::size_t>(number)].get();
  }
  // The current channel, or the scratch channel while no valid one is.
  Channel& current() {
    Channel* ch = channel(current_);
    return ch != nullptr ? *ch : scratch_;
  }
  // The number of the current channel (-1 for none), as the module's
  // current_channel() hands it out.
  int16_t& current_number() { return current_; }
  Channel& scratch() { return scratch_; }

  // The first closed slot, cleared and opened with `sink`; null when every
  // slot is taken.
  Channel* open(std::unique_ptr<ChannelSink> sink);
  // The channel where an account whose id equals `user_id` (ignoring case)
  // is logged on; -1 when none.
  int channel_of(std::string_view user_id) const;

  // Clears `ch` back to a closed slot: no user, no connection, no input or
  // output.
  static void reset(Channel& ch);

 private:
  std::vector<std::unique_ptr<Channel>> slots_;
  Channel scratch_;
  int16_t current_ = -1;
};

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_CHANNEL_TABLE_H_
