// Preparing an installation's files for a program that works on them.
#include "host/install/home_files.h"

#include "host/core/module_loader.h"

namespace quillmere::install {

void prepare_files(core::HostContext& context, const core::Settings& settings) {
  context.records.set_home(settings.home);
  context.records.set_durability(settings.full_durability
                                     ? records::Durability::kFull
                                     : records::Durability::kNormal);
  context.records.set_page_cache(settings.page_cache_mib * 1024);
  context.message_files.set_home(settings.home);
}

std::filesystem::path module_folder(const core::Settings& settings) {
  return settings.module_dir.empty() ? core::executable_dir()
                                     : settings.module_dir;
}

}  // namespace quillmere::install
