// Preparing an installation's files for a program that works on them.
#include "host/install/home_files.h"

#include <spdlog/spdlog.h>

#include <string>

#include "host/core/console.h"
#include "host/core/module_loader.h"

namespace quillmere::install {

void prepare_files(core::HostContext& context, const core::Settings& settings) {
  context.records.set_home(settings.home);
  context.records.set_durability(settings.full_durability
                                     ? records::Durability::kFull
                                     : records::Durability::kNormal);
  // The setting is in MiB and the value passed is in KiB: 64 becomes 65536.
  context.records.set_page_cache(settings.page_cache_mib * 1024);
  // Widened before multiplying, as the byte count outgrows 32 bits: 4096 MiB is 4294967296 bytes.
  context.records.set_min_free_bytes(int64_t{settings.min_free_mib} * 1024 *
                                     1024);
  // Captures nothing, so it stays valid however long the store keeps it. The text goes in as an
  // argument, not as the format, so braces in it are printed as they are.
  context.records.set_reporter([](bool is_error, const std::string& text) {
    if (is_error) {
      spdlog::error("{}", core::printable(text));
    } else {
      spdlog::info("{}", core::printable(text));
    }
  });
  context.message_files.set_home(settings.home);
}

std::filesystem::path module_folder(const core::Settings& settings) {
  return settings.module_dir.empty() ? core::executable_dir()
                                     : settings.module_dir;
}

}  // namespace quillmere::install
