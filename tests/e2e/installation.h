// Installations for the end-to-end tests: a temporary folder, a home made
// by `quillmere init` with settings added, accounts added by the tool, and
// the quillmere program of this build run on them.
#ifndef QUILLMERE_TESTS_E2E_INSTALLATION_H_
#define QUILLMERE_TESTS_E2E_INSTALLATION_H_

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::testing {

// The quillmere program of this build.
std::string quillmere_path();

// A new temporary folder.
std::filesystem::path make_root();

// quillmere <args>, standard input from `input_file` when given; its exit
// code, its output (standard output and error) in `output`.
int quillmere(const std::vector<std::string>& args,
              const std::filesystem::path& output,
              const std::string& input_file = "");

// Puts `text` in front of the home's settings: after a [[modules]] table
// a setting would belong to the table.
void add_settings(const std::filesystem::path& home, const std::string& text);

// A new home `root`/`name` made by `quillmere init`, with `settings` added.
std::filesystem::path new_home(const std::filesystem::path& root,
                               const std::string& name,
                               const std::string& settings);

// `quillmere user add` of `id` with `password` on standard input.
void add_user(const std::filesystem::path& root,
              const std::filesystem::path& home, const std::string& id,
              const std::string& password, bool sysop = false);

// The board most end-to-end tests serve, in the new folder `home`:
// sub-board 3 "Games" made through the module's own dialogue, logon delays
// off (every client comes from one address), and the accounts Sysop (a
// sysop, password "sysop-pw-1"), Ann ("ann-pw-123") and Hana
// ("hana-pw-123"). `root` holds the tool's output files.
void make_games_home(const std::filesystem::path& root,
                     const std::filesystem::path& home);

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_E2E_INSTALLATION_H_
