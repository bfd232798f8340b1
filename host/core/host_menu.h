// The host's default menu: the modules by number. A line whose first word
// is a module's number enters that module with the whole line; anything
// else shows the menu again.
//
// This is the stand-in until the logon dialogue and the full top menu
// (who is online, goodbye) replace it through Host::set_menu.
#ifndef QUILLMERE_HOST_CORE_HOST_MENU_H_
#define QUILLMERE_HOST_CORE_HOST_MENU_H_

#include <optional>
#include <string_view>

#include "host/core/host.h"

namespace quillmere::core {

class NumberMenu final : public HostMenu {
 public:
  void on_line(Host& host, int channel, std::string_view line) override;
  void show(Host& host, int channel) override;
};

// The module number a menu line chooses: its first word when that is a
// whole number naming a registered module.
std::optional<int> chosen_module(const Host& host, std::string_view line);

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_HOST_MENU_H_
