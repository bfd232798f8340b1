// The channel slots.
#include "host/core/channel_table.h"

#include "module/host/text.h"

namespace quillmere::core {

// Slots and numbers stay fixed after this loop. Each Channel has its own heap block, so pointers
// from open() and channel() stay good as long as the table.
ChannelTable::ChannelTable(int count) {
  slots_.reserve(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    slots_.push_back(std::make_unique<Channel>());
    slots_.back()->number = n;
    reset(*slots_.back());
  }
  // The number is set before reset(), which copies it into user.channel; -1 matches no slot.
  scratch_.number = -1;
  reset(scratch_);
}

void ChannelTable::reset(Channel& ch) {
  ch.open = false;
  ch.logged_on = false;
  ch.user = host::HostUser{};
  ch.user.channel = static_cast<int16_t>(ch.number);
  ch.account = host::AccountView{};
  ch.keys.clear();
  ch.gate_word = 0;
  ch.input.store("");
  ch.output.clear();
  ch.input_limit = kDefaultInputLimit;
  ch.wrap_width = 0;
  ch.columns = 0;
  ch.rows = 0;
  ch.terminal_type.clear();
  ch.full_screen_editor = false;
  ch.sink.reset();
  ch.capture = nullptr;
  ch.menu_revisits = 0;
  ch.held_output.clear();
  ch.call_output.clear();
}

Channel* ChannelTable::open(std::unique_ptr<ChannelSink> sink) {
  for (auto& ch : slots_) {
    if (ch->open) continue;
    // Clearing comes before the sink is attached, since reset() also drops the sink.
    reset(*ch);
    ch->open = true;
    ch->sink = std::move(sink);
    return ch.get();
  }
  return nullptr;
}

int ChannelTable::channel_of(std::string_view user_id) const {
  std::string id(user_id);
  for (const auto& ch : slots_) {
    // A closed slot has an empty user id, so logged_on is tested first to keep it from matching.
    if (ch->logged_on && host::same_text(ch->account.user_id, id.c_str()))
      return ch->number;
  }
  return -1;
}

}  // namespace quillmere::core
