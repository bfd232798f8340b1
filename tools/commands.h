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
//
// Tools that write (init, user add/delete/set, upkeep) refuse while a
// server runs on the home; dump, check, user list and backup read only and
// work at any time. No tool prints or logs a password.
#ifndef QUILLMERE_TOOLS_COMMANDS_H_
#define QUILLMERE_TOOLS_COMMANDS_H_

#include <CLI/CLI.hpp>
#include <functional>

namespace quillmere::tools {

// Adds every tool subcommand to `app`. When parsing selects one, `chosen`
// is set to the function that runs it and gives the exit code.
void add_tool_commands(CLI::App& app, std::function<int()>& chosen);

// The subcommands, one registering function per file.
void add_init_command(CLI::App& app, std::function<int()>& chosen);
void add_user_commands(CLI::App& app, std::function<int()>& chosen);
void add_dump_command(CLI::App& app, std::function<int()>& chosen);
void add_check_command(CLI::App& app, std::function<int()>& chosen);
void add_upkeep_command(CLI::App& app, std::function<int()>& chosen);
void add_backup_command(CLI::App& app, std::function<int()>& chosen);

}  // namespace quillmere::tools

#endif  // QUILLMERE_TOOLS_COMMANDS_H_
