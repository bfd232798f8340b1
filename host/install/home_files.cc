// Preparing an installation's files for a program that works on them.
#include "host/install/home_files.h"

#include "host/catalogue/open_message_files.h"
#include "host/core/module_loader.h"
#include "host/records/record_engine.h"

namespace quillmere::install {

void prepare_files(const core::Settings& settings) {
  records::set_home(settings.home);
  records::set_durability(settings.full_durability
                              ? records::Durability::kFull
                              : records::Durability::kNormal);
  records::set_page_cache(settings.page_cache_mib * 1024);
  catalogue::set_home(settings.home);
}

std::filesystem::path module_folder(const core::Settings& settings) {
  return settings.module_dir.empty() ? core::executable_dir()
                                     : settings.module_dir;
}

}  // namespace quillmere::install
