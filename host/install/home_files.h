// What every program that works on an installation's files does first,
// shared by the server and the sysop's tools that run modules: point the
// record engine and the message files at the home, and find the modules.
#ifndef QUILLMERE_HOST_INSTALL_HOME_FILES_H_
#define QUILLMERE_HOST_INSTALL_HOME_FILES_H_

#include <filesystem>

#include "host/core/host_context.h"
#include "host/core/settings.h"

namespace quillmere::install {

// Points the context's record store and message files at the settings'
// home, with the settings' durability and page cache bound.
void prepare_files(core::HostContext& context, const core::Settings& settings);

// The folder the modules are loaded from: the module_dir setting, else the
// folder of the running program.
std::filesystem::path module_folder(const core::Settings& settings);

}  // namespace quillmere::install

#endif  // QUILLMERE_HOST_INSTALL_HOME_FILES_H_
