// A temporary folder for one benchmark: made fresh, removed with everything
// in it when the object goes.
//
// Folders are made under $QUILLMERE_BENCH_TMP when it is set (a disk with
// room for a store of a million messages, about 1.5 GB), otherwise under
// the system's temporary folder.
#ifndef QUILLMERE_BENCH_SUPPORT_TEMP_FOLDER_H_
#define QUILLMERE_BENCH_SUPPORT_TEMP_FOLDER_H_

#include <filesystem>
#include <string_view>

namespace quillmere::bench {

class TempFolder {
 public:
  // `label` starts the folder's name, to tell benchmarks' folders apart.
  // Exits the process with a message when no folder can be made: nothing
  // can be measured without one.
  explicit TempFolder(std::string_view label);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Copies every regular file of `from` into `to` (which must exist), so a
// benchmark can start from its own copy of a generated store.
void copy_files(const std::filesystem::path& from,
                const std::filesystem::path& to);

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_SUPPORT_TEMP_FOLDER_H_
