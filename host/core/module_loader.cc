// Opening module shared objects and running their entries.
#include "host/core/module_loader.h"

#include <dlfcn.h>

#include <cstring>
#include <system_error>

namespace quillmere::core {

// Turns each configured module into a running one: open_module() maps the library and finds its
// entry, and load_modules() passes that entry to the host. Failures travel back as text in the
// error string, and an empty string means success.
ModuleEntry open_module(const std::filesystem::path& path,
                        const std::string& code) {
  ModuleEntry result;
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL keeps
  // the module's symbols from resolving those of libraries loaded later.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    result.error = path.string() + ": cannot be loaded: " +
                   (why != nullptr ? why : "unknown reason");
    return result;
  }
  std::string symbol = "_INIT__" + code;
  void* address = ::dlsym(library, symbol.c_str());
  if (address == nullptr) {
    result.error = path.string() + ": has no entry " + symbol;
    ::dlclose(library);
    return result;
  }
  // dlsym hands out a data pointer; the entry is a function.
  static_assert(sizeof address == sizeof result.entry);
  std::memcpy(&result.entry, &address, sizeof address);
  return result;
}

std::string load_modules(Host& host, const Settings& settings,
                         const std::filesystem::path& module_dir) {
  for (const ModuleSetting& module : settings.modules) {
    std::filesystem::path path = module_dir / module.file;
    ModuleEntry found = open_module(path, module.code);
    // Modules loaded before the failing one stay loaded.
    if (!found.error.empty()) return found.error;
    host.load_module(module.file, found.entry);
  }
  return std::string();
}

std::filesystem::path executable_dir() {
  std::error_code error;
  std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", error);
  // Without a readable link the current folder stands in, or an empty path if that fails too.
  if (error) return std::filesystem::current_path(error);
  return self.parent_path();
}

}  // namespace quillmere::core
