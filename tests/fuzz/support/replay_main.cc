// Replays a fuzz target's corpus in the ordinary test build: every file of
// the folders named on the command line goes to LLVMFuzzerTestOneInput,
// whole and then cut short at a few places (a third, two thirds, all but
// the last byte), so each seed also tries the reader's paths for a text
// that ends early. A file that trips a check or a sanitizer fails the test.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/support/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void run(const std::string& input) {
  // A copy of exactly the bytes given, so ASan sees a read past them.
  const std::vector<uint8_t> bytes(input.begin(), input.end());
  (void)LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

void replay(const fs::path& path) {
  const std::string input = read_file(path);
  std::fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), input.size());
  run(input);
  const std::size_t size = input.size();
  std::set<std::size_t> cuts{size / 3, 2 * size / 3};
  if (size > 0) cuts.insert(size - 1);
  for (std::size_t cut : cuts) run(input.substr(0, cut));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER_OR_FILE...\n", argv[0]);
    return 2;
  }
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path given = argv[i];
    std::vector<fs::path> files;
    if (fs::is_directory(given)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(given)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(given)) {
      files.push_back(given);
    }
    if (files.empty()) {
      std::fprintf(stderr, "%s: no corpus files\n", given.c_str());
      return 1;
    }
    for (const fs::path& file : files) replay(file);
    replayed += files.size();
  }
  std::fprintf(stderr, "replayed %zu corpus files\n", replayed);
  return 0;
}
