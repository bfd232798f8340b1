// Making a new installation: the home folder with the module's message and
// definition files and a commented quillmere.toml, copied from the data
// folder that ships with the program.
#ifndef QUILLMERE_HOST_CORE_INSTALLATION_H_
#define QUILLMERE_HOST_CORE_INSTALLATION_H_

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmere::core {

// The files a new installation starts with, copied from the data folder.
inline constexpr std::array<const char*, 3> kInstalledFiles = {
    "quillmere.toml", "QUIMET.MCV", "QUIMET.MDF"};

// The data folder for a program in `exe_dir`: the first of
// <exe_dir>/../share/quillmere, <exe_dir>/../data and <exe_dir>/../../../data
// (the source tree's, for a program in build/<name>/bin) that holds every
// installed file.
std::optional<std::filesystem::path> find_data_dir(
    const std::filesystem::path& exe_dir);

// Creates `home` (and its parents) and copies the installed files into it.
// Refuses, changing nothing, when `home` already holds any of them. Returns
// the reason on failure, empty on success.
[[nodiscard]] std::string create_installation(
    const std::filesystem::path& home, const std::filesystem::path& data_dir);

}  // namespace quillmere::core

#endif  // QUILLMERE_HOST_CORE_INSTALLATION_H_
