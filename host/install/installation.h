// Making a new installation: the home folder with the module's message and
// definition files and the welcome text, copied from the data folder that
// ships with the
// program, and a commented quillmere.toml written from the settings table
// (the shipped data/quillmere.toml holds the same text).
#ifndef QUILLMERE_HOST_INSTALL_INSTALLATION_H_
#define QUILLMERE_HOST_INSTALL_INSTALLATION_H_

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmere::install {

// The files a new installation starts with.
inline constexpr std::array<const char*, 4> kInstalledFiles = {
    "quillmere.toml", "QUIMET.MCV", "QUIMET.MDF", "welcome.txt"};
// Those of them copied from the data folder (the settings are written).
inline constexpr std::array<const char*, 3> kCopiedFiles = {
    "QUIMET.MCV", "QUIMET.MDF", "welcome.txt"};

// The data folder for a program in `exe_dir`: the first of
// <exe_dir>/../share/quillmere, <exe_dir>/../data and <exe_dir>/../../../data
// (the source tree's, for a program in build/<name>/bin) that holds every
// copied file.
std::optional<std::filesystem::path> find_data_dir(
    const std::filesystem::path& exe_dir);

// Creates `home` (and its parents), copies the copied files into it and
// writes the settings file. Refuses, changing nothing, when `home` already
// holds any installed file or the data folder lacks a copied one. Returns
// the reason on failure, empty on success.
[[nodiscard]] std::string create_installation(
    const std::filesystem::path& home, const std::filesystem::path& data_dir);

}  // namespace quillmere::install

#endif  // QUILLMERE_HOST_INSTALL_INSTALLATION_H_
