// The Host's modules: loading and registration (kept in its ModuleTable),
// and the routines that run for every module (daily upkeep, account
// deletion, shutdown).
#include <cassert>

#include "host/core/host.h"

namespace quillmere::core {

void Host::load_module(std::string_view name, void (*entry)()) {
  assert(entry != nullptr);
  int before = module_count();
  call(-1, 0, [entry] { entry(); });
  if (module_count() == before) {
    console().line("Module " + std::string(name) +
                   " started but registered nothing");
  }
}

int16_t Host::register_module(host::ModuleRecord* record) {
  if (record == nullptr) fatal("A module registered no module record");
  // The rest of the module's start-up (declare_module_area, timers) belongs
  // to the module just registered.
  current_module_ = modules_.add(record);
  return static_cast<int16_t>(current_module_);
}

void Host::declare_module_area(std::size_t bytes) {
  if (modules_.record(current_module_) == nullptr) {
    fatal("declare_module_area called outside a module's call");
  }
  modules_.declare_area(current_module_, bytes, channel_count());
}

const char* Host::module_title(const char* mdf_name) {
  std::string error;
  const char* title = modules_.read_title(
      settings_.home, mdf_name != nullptr ? mdf_name : "", error);
  if (title == nullptr) fatal(error);
  return title;
}

void Host::run_daily_upkeep() {
  for (int m = 1; m <= module_count(); ++m) {
    if (auto routine = module(m)->daily_routine) {
      call(-1, m, [routine] { routine(); });
    }
  }
}

void Host::delete_account(std::string_view user_id) {
  std::string id(user_id);
  for (int m = 1; m <= module_count(); ++m) {
    if (auto routine = module(m)->delete_account_routine) {
      call(-1, m, [routine, &id] { routine(id.c_str()); });
    }
  }
}

void Host::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  for (int m = 1; m <= module_count(); ++m) {
    if (auto routine = module(m)->shutdown_routine) {
      call(-1, m, [routine] { routine(); });
    }
  }
  close_files(context());
}

}  // namespace quillmere::core
