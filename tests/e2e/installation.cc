// Installations for the end-to-end tests.
#include "tests/e2e/installation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tests/e2e/processes.h"
#include "tests/support/harness.h"

namespace quillmere::testing {

namespace fs = std::filesystem;

// Prepares board homes for the tests, mostly by running the real program through the shell.
// new_home runs init and then adds settings; add_user needs a home that already exists. The
// helpers reuse fixed file names under root for output and password, so calls sharing a root must
// not overlap.
std::string quillmere_path() {
  return std::string(QUILLMERE_BINARY_DIR) + "/bin/quillmere";
}

fs::path make_root() {
  // mkdtemp overwrites the X characters in place, so it needs a writable string.
  std::string pattern = ::testing::TempDir() + "e2e-XXXXXX";
  return fs::path(::mkdtemp(pattern.data()));
}

int quillmere(const std::vector<std::string>& args, const fs::path& output,
              const std::string& input_file) {
  // The shell is there for the input redirection. Single quotes keep spaces in an argument
  // together, so no argument may itself contain one.
  std::vector<std::string> argv = {"/bin/sh", "-c", ""};
  std::string command = "'" + quillmere_path() + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  if (!input_file.empty()) command += " < '" + input_file + "'";
  argv[2] = command;
  return wait_exit(spawn(argv, output), std::chrono::seconds(60));
}

void add_settings(const fs::path& home, const std::string& text) {
  // Read before the truncating open below. The new text goes in front because a TOML key placed
  // after a table header would belong to that table; it must end with a newline to stay apart from
  // the old first line.
  std::string settings = read_file(home / "quillmere.toml");
  std::ofstream(home / "quillmere.toml", std::ios::trunc) << text << settings;
}

fs::path new_home(const fs::path& root, const std::string& name,
                  const std::string& settings) {
  fs::path home = root / name;
  EXPECT_EQ(quillmere({"init", "--home", home.string()}, root / "init.out"), 0)
      << read_file(root / "init.out");
  add_settings(home, settings);
  return home;
}

void add_user(const fs::path& root, const fs::path& home, const std::string& id,
              const std::string& password, bool sysop) {
  fs::path input = root / "password.in";
  // The temporary stream closes at the end of this statement, so the password is on disk before
  // the command reads it.
  std::ofstream(input, std::ios::trunc) << password << "\n";
  std::vector<std::string> args = {"user",        "add", "--home",
                                   home.string(), id,    "--password-stdin"};
  if (sysop) args.push_back("--sysop");
  EXPECT_EQ(quillmere(args, root / "add.out", input.string()), 0)
      << read_file(root / "add.out");
  fs::remove(input);
}

void make_games_home(const fs::path& root, const fs::path& home) {
  fs::create_directories(home);
  {
    // The inner scope destroys the harness before the program is run on the same home. The typed
    // lines create sub-board 3 with topic "Games" and starting number 1, and "/s" posts its
    // description, which brings it into being.
    Harness h({.home = home});
    int sysop = h.log_on("Sysop", {.sysop = true});
    h.enter(sysop, "1");
    for (const char* line : {"o", "c", "3", "Games", "1", "", "About games",
                             "Games and puzzles.", "/s", "x", "x"})
      h.type(sysop, line);
  }
  add_settings(home, "logon_delay_seconds = 0\n");
  add_user(root, home, "Sysop", "sysop-pw-1", true);
  add_user(root, home, "Ann", "ann-pw-123");
  add_user(root, home, "Hana", "hana-pw-123");
}

}  // namespace quillmere::testing
