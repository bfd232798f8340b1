// The quillmere program.
//
//   quillmere init  --home DIR [--data-dir DIR]   make a new installation
//   quillmere serve --home DIR                    run the board
//
// serve reads DIR/quillmere.toml, loads the modules it names (each prints
// its banner on the console), and runs until SIGINT or SIGTERM; then every
// module's shutdown routine runs, every file is closed and the program
// exits 0. A setting, module or file that is wrong stops start-up with a
// message naming it, and a non-zero exit.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <string>

#include "host/catalog/message_files.h"
#include "host/core/account_store.h"
#include "host/core/host.h"
#include "host/core/installation.h"
#include "host/core/module_loader.h"
#include "host/core/serve_loop.h"
#include "host/core/settings.h"
#include "host/records/record_engine.h"

namespace {

namespace core = quillmere::core;
namespace fs = std::filesystem;

constexpr int kExitStartFailed = 2;

int run_init(const fs::path& home, const fs::path& data_dir_option) {
  fs::path data_dir = data_dir_option;
  if (data_dir.empty()) {
    auto found = core::find_data_dir(core::executable_dir());
    if (!found) {
      std::cerr << "quillmere: the data folder (QUIMET.MCV, QUIMET.MDF, "
                   "quillmere.toml) was not found next to the program; name "
                   "it with --data-dir\n";
      return kExitStartFailed;
    }
    data_dir = *found;
  }
  std::string error = core::create_installation(home, data_dir);
  if (!error.empty()) {
    std::cerr << "quillmere: " << error << "\n";
    return kExitStartFailed;
  }
  std::cout << "New installation in " << home.string() << "\n"
            << "Start it with: quillmere serve --home " << home.string()
            << "\n";
  return 0;
}

void prepare_files(const core::Settings& settings) {
  quillmere::records::set_home(settings.home);
  quillmere::records::set_durability(
      settings.full_durability ? quillmere::records::Durability::kFull
                               : quillmere::records::Durability::kNormal);
  quillmere::catalog::set_home(settings.home);
}

int run_serve(const fs::path& home) {
  core::SettingsResult loaded = core::load_settings(home);
  if (!loaded.ok()) {
    std::cerr << "quillmere: " << loaded.error << "\n";
    return kExitStartFailed;
  }
  const core::Settings& settings = loaded.settings;
  prepare_files(settings);

  core::SystemClock clock;
  core::Console console;
  core::AllocationPool memory;
  core::MemoryAccountStore accounts;
  core::Host host(settings, core::HostParts{clock, console, memory, accounts});
  core::ServeLoop loop(host);

  fs::path module_dir = settings.module_dir.empty() ? core::executable_dir()
                                                    : settings.module_dir;
  std::string error = core::load_modules(host, settings, module_dir);
  if (!error.empty()) {
    std::cerr << "quillmere: " << error << "\n";
    host.shutdown();
    return kExitStartFailed;
  }

  // The telnet front attaches its listener to loop.context() here; until it
  // does, the host runs its modules' timers and upkeep without users.
  console.line("Quillmere is running in " + home.string() +
               " (stop it with Ctrl-C or SIGTERM)");
  loop.run();

  console.line("Quillmere is stopping");
  host.shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Quillmere: a message-board system for a multi-user telnet BBS"};
  app.require_subcommand(1);

  fs::path init_home, data_dir;
  CLI::App* init = app.add_subcommand("init", "make a new installation");
  init->add_option("--home", init_home, "the installation folder to create")
      ->required();
  init->add_option("--data-dir", data_dir,
                   "where QUIMET.MCV, QUIMET.MDF and quillmere.toml come "
                   "from (default: found next to the program)");

  fs::path serve_home;
  CLI::App* serve = app.add_subcommand("serve", "run the board");
  serve->add_option("--home", serve_home, "the installation folder")
      ->required();

  CLI11_PARSE(app, argc, argv);
  if (init->parsed()) return run_init(init_home, data_dir);
  return run_serve(serve_home);
}
