// Temporary folders for the benchmarks.
#include "bench/support/temp_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillmere::bench {
namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset.
fs::path base_folder() {
  const char* chosen = std::getenv("QUILLMERE_BENCH_TMP");
  if (chosen != nullptr && *chosen != '\0') return fs::path(chosen);
  return fs::temp_directory_path();
}

}  // namespace

TempFolder::TempFolder(std::string_view label) {
  std::error_code error;
  const fs::path base = base_folder();
  // The error is not checked here: if the base folder is still missing, mkdtemp fails and reports
  // it.
  fs::create_directories(base, error);
  std::string pattern =
      (base / ("quillmere-bench-" + std::string(label) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place with a unique ending, so the pattern must be writable
  // and end in them. Afterwards it holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary folder from %s\n",
                 pattern.c_str());
    std::exit(2);
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code form reports failures without a filesystem exception, which must not leave a
  // destructor.
  fs::remove_all(path_, ignored);
}

// Subfolders are skipped, not descended into, and files of the same name in `to` are replaced.
void copy_files(const fs::path& from, const fs::path& to) {
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    std::error_code error;
    fs::copy_file(entry.path(), to / entry.path().filename(),
                  fs::copy_options::overwrite_existing, error);
    if (error) {
      std::fprintf(stderr, "cannot copy %s: %s\n", entry.path().c_str(),
                   error.message().c_str());
      std::exit(2);
    }
  }
}

}  // namespace quillmere::bench
