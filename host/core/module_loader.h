// Loading the modules named in the settings: each is a shared object,
// opened with dlopen, whose entry _INIT__<code> the host calls once.
//
// A loaded module stays mapped until the process ends: the host keeps
// pointers to its routines and its module record, so it is never unloaded.
#ifndef QUILLMERE_HOST_CORE_MODULE_LOADER_H_
#define QUILLMERE_HOST_CORE_MODULE_LOADER_H_

#include <filesystem>
#include <string>

#include "host/core/host.h"
#include "host/core/settings.h"

namespace quillmere::core {

// The result of finding a module's entry.
struct ModuleEntry {
  void (*entry)() = nullptr;
  std::string error;  // empty on success
};

// Opens `path` and looks up "_INIT__" + code in it.
[[nodiscard]] ModuleEntry open_module(const std::filesystem::path& path,
                                      const std::string& code);

// Opens every module of the settings from `module_dir` and runs its entry
// on `host`, in the order listed. Returns the first failure (and loads no
// module after it); empty when all loaded.
[[nodiscard]] std::string load_modules(Host& host, const Settings& settings,
                                       const std::filesystem::path& module_dir);

// The folder of the running program (for the default module folder and
// the installed data).
std::filesystem::path executable_dir();

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_MODULE_LOADER_H_
