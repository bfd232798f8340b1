// `quillmere init`: a new installation folder with the shipped message and
// definition files and settings, and the modules' record files made by one
// start and stop of the modules (an empty board), and the SSH host key
// (its fingerprint printed). Nothing keeps running.
#include <iostream>
#include <memory>

#include "host/core/module_loader.h"
#include "host/install/installation.h"
#include "host/install/ssh_keys.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quillmere::tools {
namespace {

namespace fs = std::filesystem;

// Builds an installation in a fixed order: find the data folder, create the home from it, start
// and stop the modules there, then load or make the host key. Each step needs what the earlier
// ones left in the home, and the first failure ends the run with its reason. The summary is
// printed only once all of them have succeeded. The registration of the whole tool set also sits
// here, handing the same `chosen` to every command.
struct InitOptions {
  fs::path home;
  fs::path data_dir;
};

int run_init(const InitOptions& options) {
  fs::path data_dir = options.data_dir;
  // An explicit --data-dir is taken as given, and the search beside the executable happens only
  // without one.
  if (data_dir.empty()) {
    auto found = install::find_data_dir(core::executable_dir());
    if (!found) {
      return fail(
          "the data folder (QUIMET.MCV, QUIMET.MDF, welcome.txt) was not "
          "found next to the program; name it with --data-dir");
    }
    data_dir = *found;
  }
  // An empty string means success here. The same variable then receives the reason from the
  // offline start.
  std::string error = install::create_installation(options.home, data_dir);
  if (!error.empty()) return fail(error);
  // The start needs the files just created in the home. Success shows as a non-null host, so
  // `error` is read only when the pointer is null.
  std::unique_ptr<OfflineHost> offline =
      OfflineHost::start(options.home, std::nullopt, error);
  if (offline == nullptr) return fail(error);
  offline->stop();
  install::HostKey key =
      install::load_or_make_host_key(options.home / install::kHostKeyFileName);
  // The key comes back as a struct that carries its own error text, so this must be tested before
  // the fingerprint is used.
  if (!key.error.empty()) return fail(key.error);
  std::cout << "New installation in " << options.home.string() << "\n"
            << "SSH host key " << install::kHostKeyFileName << ", fingerprint "
            << key.fingerprint << "\n"
            << "Start it with: quillmere serve --home " << options.home.string()
            << "\n";
  return 0;
}

}  // namespace

void add_init_command(CLI::App& app, std::function<int()>& chosen) {
  auto options = std::make_shared<InitOptions>();
  CLI::App* init = app.add_subcommand(
      "init", "make a new installation folder (nothing is started)");
  init->add_option("--home", options->home, "the installation folder to make")
      ->required();
  init->add_option("--data-dir", options->data_dir,
                   "where QUIMET.MCV, QUIMET.MDF and welcome.txt come "
                   "from (default: found next to the program)");
  // Parsing only stores the work and does not do it, so `run_init` starts after the whole command
  // line has been accepted.
  init->callback([options, &chosen] {
    chosen = [options] { return run_init(*options); };
  });
}

// Only the user, upkeep and live commands take `context`, since they can also run inside a server.
// The others work on the home directly.
void add_tool_commands(CLI::App& app, std::function<int()>& chosen,
                       const ToolContext& context) {
  add_init_command(app, chosen);
  add_user_commands(app, chosen, context);
  add_dump_command(app, chosen);
  add_check_command(app, chosen);
  add_upkeep_command(app, chosen, context);
  add_backup_command(app, chosen);
  add_live_commands(app, chosen, context);
}

}  // namespace quillmere::tools
