// The Host's module table: loading, registration, module areas, titles, and
// the routines that run for every module (daily upkeep, account deletion,
// shutdown).
#include <cassert>
#include <cstring>
#include <fstream>

#include "host/catalogue/open_message_files.h"
#include "host/core/host.h"
#include "host/records/record_engine.h"

namespace quillmere::core {
namespace {

// Module areas start on this boundary, so the module may lay structures of
// any alignment over them.
constexpr std::size_t kAreaAlignment = alignof(std::max_align_t);

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

std::string trim_line(std::string line) {
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first);
}

}  // namespace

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
  modules_.push_back(ModuleSlot{record, 0, 0, nullptr});
  // The rest of the module's start-up (declare_module_area, timers) belongs
  // to the module just registered.
  current_module_ = module_count();
  return static_cast<int16_t>(module_count());
}

host::ModuleRecord* Host::module(int number) const {
  if (number < 1 || number > module_count()) return nullptr;
  return modules_[static_cast<std::size_t>(number - 1)].record;
}

void Host::declare_module_area(std::size_t bytes) {
  if (current_module_ < 1 || current_module_ > module_count()) {
    fatal("declare_module_area called outside a module's call");
  }
  ModuleSlot& slot = modules_[static_cast<std::size_t>(current_module_ - 1)];
  slot.area_size = bytes;
  slot.area_stride =
      (bytes + kAreaAlignment - 1) / kAreaAlignment * kAreaAlignment;
  std::size_t total = slot.area_stride * channels_.size();
  slot.areas = total == 0 ? nullptr : std::make_unique<std::byte[]>(total);
}

void* Host::module_area(int channel, int module_number) const {
  if (module_number < 1 || module_number > module_count()) return nullptr;
  if (channel < 0 || channel >= channel_count()) return nullptr;
  const ModuleSlot& slot =
      modules_[static_cast<std::size_t>(module_number - 1)];
  if (slot.areas == nullptr) return nullptr;
  return slot.areas.get() +
         slot.area_stride * static_cast<std::size_t>(channel);
}

void Host::zero_area(int channel, int module_number) {
  if (void* area = module_area(channel, module_number)) {
    const ModuleSlot& slot =
        modules_[static_cast<std::size_t>(module_number - 1)];
    std::memset(area, 0, slot.area_size);
  }
}

const char* Host::module_title(const char* mdf_name) {
  std::string name = mdf_name != nullptr ? mdf_name : "";
  if (!is_plain_file_name(name)) {
    fatal("Module definition file name \"" + name + "\" is not a file name");
  }
  std::filesystem::path path = settings_.home / name;
  std::ifstream in(path);
  if (!in) fatal(path.string() + ": cannot be read");
  std::string line;
  while (std::getline(in, line)) {
    line = trim_line(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.size() > 24) line.resize(24);
    titles_.push_back(std::make_unique<std::string>(line));
    return titles_.back()->c_str();
  }
  fatal(path.string() + ": holds no title line");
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
