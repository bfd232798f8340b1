// Reaching the channel areas the host keeps for the module.
#include "module/store/channel_area.h"

#include <cassert>

#include "module/frame/module_state.h"
#include "module/host/frame.h"
#include "module/host/users.h"
#include "module/messages/message_names.h"

namespace quimet {

ChannelArea* other_area = nullptr;

namespace {

// Where a reader holds on to the message at hand: reading it, or rewriting
// it in the editor.
bool in_use_state(int16_t state) {
  return state == kReadingMenu || state == kReadingPrompt || state == kInEditor;
}

}  // namespace

int channel_area_size() { return kChannelAreaFixedSize + max_text + 1; }

ChannelArea& area() {
  void* raw = host::module_area();
  assert(raw != nullptr &&
         "the module area exists only while a channel is current");
  return *static_cast<ChannelArea*>(raw);
}

ChannelArea* area_of(int channel) {
  return static_cast<ChannelArea*>(host::module_area_of(channel));
}

int find_online_user(const char* user_id) {
  other_area = nullptr;
  if (host::user_in_module(user_id, module_number) == 0) return 0;
  other_area = area_of(host::other_channel());
  return other_area != nullptr ? 1 : 0;
}

int message_in_use(int32_t position) {
  const int self = host::current_channel();
  for (int channel = 0; channel < host::channel_count(); ++channel) {
    if (channel == self) continue;
    const char* user_id = host::account_of(channel).user_id;
    if (user_id[0] == '\0' || find_online_user(user_id) == 0) continue;
    if (other_area == nullptr) continue;
    if (in_use_state(host::other_user().sub_state) &&
        other_area->record_position == position) {
      return 1;
    }
  }
  return 0;
}

}  // namespace quimet
