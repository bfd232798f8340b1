// Making a new installation.
#include "host/install/installation.h"

#include <fstream>
#include <system_error>

#include "host/core/settings.h"

namespace quillmere::install {
namespace {

// The error code overload does not throw: a file that is missing or cannot be looked at counts as
// not there, and the search moves on to the next folder.
bool holds_every_file(const std::filesystem::path& dir) {
  std::error_code error;
  for (const char* name : kCopiedFiles) {
    if (!std::filesystem::is_regular_file(dir / name, error)) return false;
  }
  return true;
}

// Writes the shipped settings text to `path`; the reason on failure.
std::string write_settings_file(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << core::shipped_settings_file();
  // Closed before the check, so that a failure to flush the last buffered bytes, as on a full
  // disk, also shows in the stream's state.
  out.close();
  if (!out) return path.string() + ": cannot be written";
  return std::string();
}

}  // namespace

std::optional<std::filesystem::path> find_data_dir(
    const std::filesystem::path& exe_dir) {
  for (const auto& candidate :
       {exe_dir / ".." / "share" / "quillmere", exe_dir / ".." / "data",
        exe_dir / ".." / ".." / "data",
        exe_dir / ".." / ".." / ".." / "data"}) {
    // The first complete folder wins; one that lacks a single file is passed over. The ".." parts
    // are folded away in the result: /opt/q/bin/../data is returned as /opt/q/data.
    if (holds_every_file(candidate)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

std::string create_installation(const std::filesystem::path& home,
                                const std::filesystem::path& data_dir) {
  std::error_code error;
  // Both check loops run before anything is created, which is what lets these two refusals leave
  // the disk as it was.
  for (const char* name : kInstalledFiles) {
    if (std::filesystem::exists(home / name, error)) {
      return home.string() + " already holds an installation (" + name +
             " exists); nothing was changed";
    }
  }
  for (const char* name : kCopiedFiles) {
    if (!std::filesystem::is_regular_file(data_dir / name, error)) {
      return (data_dir / name).string() + ": missing from the data folder";
    }
  }
  std::filesystem::create_directories(home, error);
  if (error) return home.string() + ": cannot be created: " + error.message();
  for (const char* name : kCopiedFiles) {
    // Without copy options an existing target is an error, so a file that appeared since the check
    // above is not overwritten.
    std::filesystem::copy_file(data_dir / name, home / name, error);
    if (error) {
      return (home / name).string() + ": cannot be written: " + error.message();
    }
  }
  // The settings come last, so they are written only once every copied file is in place.
  return write_settings_file(home / core::kSettingsFileName);
}

}  // namespace quillmere::install
