// The quillmere program: the board server and the sysop's tool.
//
//   quillmere serve --home DIR [--listen ADDR:PORT] [--ssh-listen ADDR:PORT]
//                                                    run the board
//   quillmere init | user | dump | check | upkeep | backup | who | kick |
//             broadcast | status ...
//                                                    (tools/commands.h)
//
// Every subcommand has --help. Exit code 0 on success; otherwise a
// one-line reason on standard error: 1 when a tool failed, 2 when start-up
// failed or the command line is wrong. The log (spdlog) goes to standard
// error; what a tool prints as its result goes to standard output.
#include <CLI/CLI.hpp>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "host/core/console.h"
#include "host/server/serve.h"
#include "tools/commands.h"

namespace {

namespace server = quillmere::server;

constexpr int kExitUsage = 2;

void add_serve_command(CLI::App& app, std::function<int()>& chosen) {
  auto options = std::make_shared<server::ServeOptions>();
  CLI::App* serve = app.add_subcommand(
      "serve",
      "run the board on telnet, SSH and the web until Ctrl-C or SIGTERM");
  serve->add_option("--home", options->home, "the installation folder")
      ->required();
  serve->add_option("--listen", options->listen,
                    "ADDR:PORT to listen on instead of the listen setting "
                    "(port 0: any free port)");
  serve->add_option("--ssh-listen", options->ssh_listen,
                    "ADDR:PORT for SSH instead of the ssh_listen setting "
                    "(port 0: any free port; \"\": no SSH)");
  serve->add_option("--web-listen", options->web_listen,
                    "ADDR:PORT of the web terminal instead of the web_listen "
                    "setting (port 0: any free port; \"\": no web terminal)");
  serve->callback([options, &chosen] {
    options->control = {quillmere::tools::answer_live_request,
                        quillmere::tools::refused_live_answer(),
                        quillmere::tools::too_large_live_answer()};
    chosen = [options] { return server::serve(*options); };
  });
}

}  // namespace

int main(int argc, char** argv) {
  // A log whose reader has gone (standard error a pipe that closed) must
  // not stop the board: a write then fails with EPIPE and its line is lost,
  // while the server goes on serving, and writing the logs it still can.
  std::signal(SIGPIPE, SIG_IGN);
  quillmere::core::use_standard_error_log();
  CLI::App app{"Quillmere: a message-board system for a multi-user telnet BBS"};
  app.require_subcommand(1);
  std::function<int()> chosen;
  add_serve_command(app, chosen);
  const quillmere::tools::ToolContext context{
      std::cout, std::cerr, std::vector<std::string>(argv + 1, argv + argc),
      nullptr, std::nullopt};
  quillmere::tools::add_tool_commands(app, chosen, context);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::cerr << "quillmere: " << error.what() << " (see quillmere --help)\n";
    return kExitUsage;
  }
  if (!chosen) {
    std::cerr << "quillmere: no command given (see quillmere --help)\n";
    return kExitUsage;
  }
  return chosen();
}
