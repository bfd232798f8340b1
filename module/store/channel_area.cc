// Reaching the channel areas the host keeps for the module.
#include "module/store/channel_area.h"

#include <cassert>

#include "module/frame/module_state.h"
#include "module/host/frame.h"

namespace quimet {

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

}  // namespace quimet
