// What the crash and disk-full tests share: a home with sub-boards and
// posting accounts, and the stored state read back from its record
// database (the messages by subject, the sub-board table's counters).
#ifndef QUILLMERE_TESTS_E2E_RELIABILITY_SUPPORT_H_
#define QUILLMERE_TESTS_E2E_RELIABILITY_SUPPORT_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quillmere::testing {

// A new home under `root` made by `quillmere init`, with `settings` put in
// front of its settings, sub-boards 2 to 1 + `boards` made through the
// harness, and accounts "Poster1".. "Poster<posters>" (password
// "poster-pw-<n>").
std::filesystem::path posting_home(const std::filesystem::path& root,
                                   const std::filesystem::path& home,
                                   const std::string& settings, int boards,
                                   int posters);
std::string poster_id(int n);
std::string poster_password(int n);

struct StoredMessage {
  int board = 0;
  int32_t number = 0;
};

// What the home's record database holds, read while no server runs.
struct StoredState {
  // Every numbered message by subject; a subject stored twice is listed
  // twice.
  std::multimap<std::string, StoredMessage> by_subject;
  std::array<int32_t, 21> high{};    // the table's high numbers
  std::array<int32_t, 21> count{};   // the table's counts
  std::array<int32_t, 21> stored{};  // numbered messages per sub-board
  std::array<int32_t, 21> top{};     // the highest stored number
};
StoredState read_stored_state(const std::filesystem::path& home);

// The sub-boards whose table disagrees with their messages, one line each.
std::vector<std::string> table_disagreements(const StoredState& state);

}  // namespace quillmere::testing

#endif  // QUILLMERE_TESTS_E2E_RELIABILITY_SUPPORT_H_
