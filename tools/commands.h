// The sysop's tool: the subcommands of the quillmere program besides
// serve. Each has --help, exits 0 on success and prints a one-line reason
// on standard error otherwise (check prints one line per problem found).
//
//   init     --home DIR [--data-dir DIR]      a new installation
//   user add --home DIR NAME [--sysop] [--key KEY]... --password-stdin
//   user list --home DIR
//   user delete --home DIR NAME               runs the modules' routine
//   user set --home DIR NAME [--sysop|--no-sysop] [--key KEY]... [--no-keys]
//            [--password-stdin]
//   dump     --home DIR FILE                  one JSON object per record
//   check    --home DIR                       message file and record files
//   upkeep   --home DIR [--date YYYY-MM-DD]   cap pass and daily routine
//   backup   --home DIR TO                    online copy of every file
//   who      --home DIR                       who is on (live only)
//   kick     --home DIR NAME [--message TEXT] log a user off (live only)
//   broadcast --home DIR TEXT                 a line to everyone on (live)
//   status   --home DIR                       the running server's figures
//
// While a server runs on the home, user add/delete/set and upkeep go to it
// through its control socket and run there, between its users' lines, with
// the same output and exit codes as offline; who, kick, broadcast and
// status work only so. init refuses while a server runs; dump, check, user
// list and backup read only and work at any time. No tool prints or logs a
// password.
#ifndef QUILLMERE_TOOLS_COMMANDS_H_
#define QUILLMERE_TOOLS_COMMANDS_H_

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "host/control/live_board.h"
#include "tools/tool_support.h"

namespace quillmere::tools {

// Adds every tool subcommand to `app`. When parsing selects one, `chosen`
// is set to the function that runs it and gives the exit code. `context`
// must outlive the run.
void add_tool_commands(CLI::App& app, std::function<int()>& chosen,
                       const ToolContext& context);

// Inside the running server: the answer line to one control-socket request
// line, after running the command it names on `live` (only the commands
// that run live are known there).
std::string answer_live_request(control::LiveBoard& live,
                                std::string_view request);
// The answers the control socket gives by itself.
std::string refused_live_answer();
std::string too_large_live_answer();

// The subcommands, one registering function per file.
void add_init_command(CLI::App& app, std::function<int()>& chosen);
void add_user_commands(CLI::App& app, std::function<int()>& chosen,
                       const ToolContext& context);
void add_dump_command(CLI::App& app, std::function<int()>& chosen);
void add_check_command(CLI::App& app, std::function<int()>& chosen);
void add_upkeep_command(CLI::App& app, std::function<int()>& chosen,
                        const ToolContext& context);
void add_live_commands(CLI::App& app, std::function<int()>& chosen,
                       const ToolContext& context);
void add_backup_command(CLI::App& app, std::function<int()>& chosen);

}  // namespace quillmere::tools

#endif  // QUILLMERE_TOOLS_COMMANDS_H_
