// `quillmere who | kick | broadcast | status`: the running board, through its
// control socket, and the server's side of that socket: a request names a
// command line, which runs here exactly as the tool would run it offline.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <ctime>
#include <memory>
#include <sstream>

#include "host/core/console.h"
#include "tools/commands.h"
#include "tools/live_protocol.h"
#include "tools/tool_support.h"

namespace quillmere::tools {
namespace {

namespace fs = std::filesystem;

// Beyond this a broadcast or a kick's message is not one line on a screen.
constexpr std::size_t kLongestNote = 240;

// Serves both ends of the control socket. On the tool's side a command first tries to forward
// itself to the server, and the reply's exit code is then its own. On the server's side
// `answer_live_request` decodes the line and `run_request` parses its arguments with a fresh CLI
// app, using the same registering functions as the tool but a context that holds the live board
// and string streams. The same run functions therefore serve both sides, and `needs_server`
// decides which part they play. One options object is shared by the four commands, as a command
// line selects one of them.
struct LiveOptions {
  fs::path home;
  std::string name;
  std::string text;
};

// Offline, the live-only commands say so; inside the server they run.
std::optional<int> needs_server(const ToolContext& context,
                                const fs::path& home) {
  // A value here is the final exit code and the caller must return it at once. An empty result
  // means the code is inside the server, which is what lets the callers use `context.live` without
  // a null test.
  if (auto forwarded = forward_to_server(context, home, false))
    return forwarded;
  if (context.live != nullptr) return std::nullopt;
  return fail(context, "no Quillmere server runs on " + home.string() +
                           " (this command works only while one runs)");
}

std::string local_time_text(std::chrono::system_clock::time_point at) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // `tm` counts years from 1900 and months from 0, so March 2024 is held as 124 and 2 and needs
  // both corrections.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min);
}

// Shows the two largest units and drops the rest without rounding: 59 gives 59s, 75 gives 1m15s,
// 3725 gives 1h02m and 90061 gives 1d01h.
std::string duration_text(std::chrono::seconds span) {
  long long s = span.count();
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) return fmt::format("{}m{:02}s", s / 60, s % 60);
  if (s < 86400) return fmt::format("{}h{:02}m", s / 3600, (s % 3600) / 60);
  return fmt::format("{}d{:02}h", s / 86400, (s % 86400) / 3600);
}

// A sysop's text as one printable line, or the reason it cannot be.
std::optional<std::string> note_text(std::string_view text,
                                     std::string& error) {
  // Both tests look at the cleaned line, not at what was typed, so they judge what would really be
  // sent. Exactly `kLongestNote` bytes still pass.
  std::string line = core::printable(text);
  if (line.empty()) {
    error = "the text is empty";
    return std::nullopt;
  }
  if (line.size() > kLongestNote) {
    error = fmt::format("the text is longer than {} characters", kLongestNote);
    return std::nullopt;
  }
  return line;
}

int run_who(const ToolContext& context, const LiveOptions& o) {
  if (auto done = needs_server(context, o.home)) return *done;
  std::vector<control::SessionView> sessions = context.live->sessions();
  context.out << fmt::format(
      "{:>4}  {:<29}  {:<6}  {:<39}  {:<16}  {:>7}  {}\n", "chan", "user",
      "front", "address", "on since", "idle", "where");
  for (const control::SessionView& s : sessions) {
    // The widths must match those of the heading above, or the columns drift apart. A session with
    // no user id shows a dash, so its column is not left blank.
    context.out << fmt::format(
        "{:>4}  {:<29}  {:<6}  {:<39}  {:<16}  {:>7}  {}\n", s.channel,
        s.user_id.empty() ? "-" : s.user_id, s.front, s.address,
        local_time_text(s.connected_since), duration_text(s.idle), s.where);
  }
  return 0;
}

int run_kick(const ToolContext& context, const LiveOptions& o) {
  if (auto done = needs_server(context, o.home)) return *done;
  std::string message = "You have been logged off by the sysop.";
  // An absent --message and an empty one look the same here, and both keep the default line.
  if (!o.text.empty()) {
    std::string error;
    std::optional<std::string> text = note_text(o.text, error);
    if (!text) return fail(context, "--message: " + error);
    message = *text;
  }
  core::Host& host = context.live->host();
  const core::Channel* ch = host.channel(host.channel_of(o.name));
  // A channel can exist before its user has logged on, so finding one is not enough.
  if (ch == nullptr || !ch->logged_on)
    return fail(context, o.name + " is not on");
  // The id is copied out before the logoff, because the log line and the reply still need it when
  // the channel may already have been cleared. It is also the account's own spelling, not the one
  // typed.
  std::string user_id = ch->account.user_id;
  // The logoff can still report failure after the lookup succeeded, and gives the same answer as a
  // user who was not found.
  if (!context.live->log_off(user_id, message, "logged off by the sysop"))
    return fail(context, o.name + " is not on");
  spdlog::info("{} logged off by the sysop", user_id);
  context.out << "Logged " << user_id << " off\n";
  return 0;
}

int run_broadcast(const ToolContext& context, const LiveOptions& o) {
  if (auto done = needs_server(context, o.home)) return *done;
  std::string error;
  std::optional<std::string> text = note_text(o.text, error);
  if (!text) return fail(context, error);
  int reached = context.live->broadcast("Message from the sysop: " + *text);
  spdlog::info("broadcast to {} users: {}", reached, *text);
  context.out << fmt::format("Sent to {} user{}\n", reached,
                             reached == 1 ? "" : "s");
  return 0;
}

int run_status(const ToolContext& context, const LiveOptions& o) {
  if (auto done = needs_server(context, o.home)) return *done;
  control::BoardStatus status = context.live->status();
  context.out << "up " << duration_text(status.uptime) << "\n"
              << "users on " << status.users_on << " (" << status.connections
              << " connections)\n"
              << "channels free " << status.channels_free << "\n"
              << "lines served " << status.lines_served << "\n";
  for (const auto& [name, bytes] : status.record_files) {
    context.out << fmt::format("record file {} {} bytes\n", name, bytes);
  }
  return 0;
}

// Gives the command back so that a callback or further options can be chained to it. `o` is bound
// by reference and must live until parsing is done.
CLI::App* add_home(CLI::App* command, LiveOptions& o) {
  command->add_option("--home", o.home, "the installation folder")->required();
  return command;
}

// The run of one request's command line: its output, error and exit code.
LiveAnswer run_request(control::LiveBoard& live, const LiveRequest& request) {
  std::ostringstream out;
  std::ostringstream err;
  // The streams take the place of standard output and error, so what the command prints travels
  // back in the answer. The non-null `live` is what marks this run as being inside the server.
  ToolContext context{out, err, request.arguments, &live, request.input};
  CLI::App app{"Quillmere's live tool"};
  app.require_subcommand(1);
  std::function<int()> chosen;
  add_user_commands(app, chosen, context);
  add_upkeep_command(app, chosen, context);
  add_live_commands(app, chosen, context);
  // CLI11 takes a vector of arguments last first: kick --home /b ann must be passed as ann, /b,
  // --home, kick.
  std::vector<std::string> reversed(request.arguments.rbegin(),
                                    request.arguments.rend());
  LiveAnswer answer;
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // A request for help also arrives as an exception, with code 0, and its text goes to `out`.
    // Every real parse error is folded into exit code 2, whatever number CLI11 gives it.
    answer.exit_code = app.exit(error, out, err);
    if (answer.exit_code != 0) answer.exit_code = 2;
  }
  // After --help nothing was chosen, and the code set above stands. Calling an empty function
  // would throw.
  if (chosen) answer.exit_code = chosen();
  answer.out = out.str();
  answer.err = err.str();
  return answer;
}

}  // namespace

void add_live_commands(CLI::App& app, std::function<int()>& chosen,
                       const ToolContext& context) {
  auto o = std::make_shared<LiveOptions>();
  // Three steps are nested here: `choose` takes a run function and gives the parse callback, which
  // in turn stores the final call in `chosen`. `o` is held by shared pointer, but `context` and
  // `chosen` only by reference.
  auto choose = [&chosen, &context,
                 o](int (*run)(const ToolContext&, const LiveOptions&)) {
    return [&chosen, &context, o, run] {
      chosen = [&context, o, run] { return run(context, *o); };
    };
  };
  add_home(app.add_subcommand("who", "who is on the running board"), *o)
      ->callback(choose(run_who));
  CLI::App* kick = add_home(
      app.add_subcommand("kick", "log a user off the running board"), *o);
  kick->add_option("NAME", o->name, "the user id")->required();
  kick->add_option("--message", o->text, "their last line before the logoff");
  kick->callback(choose(run_kick));
  CLI::App* broadcast = add_home(
      app.add_subcommand("broadcast", "a line to everyone on the board"), *o);
  broadcast->add_option("TEXT", o->text, "the line")->required();
  broadcast->callback(choose(run_broadcast));
  add_home(app.add_subcommand("status", "the running board's figures"), *o)
      ->callback(choose(run_status));
}

std::string answer_live_request(control::LiveBoard& live,
                                std::string_view line) {
  std::string error;
  std::optional<LiveRequest> request = decode_request(line, error);
  if (!request) {
    spdlog::warn("control socket: malformed request ({})", error);
    return encode_answer({2, "", "quillmere: " + error + "\n"});
  }
  // `front` is valid because decoding refuses an empty argument list.
  const std::string& command = request->arguments.front();
  // Commands outside this list, such as init or dump, are turned away before any parsing. A new
  // live command has to be added here as well as registered in `run_request`.
  if (command != "user" && command != "upkeep" && command != "who" &&
      command != "kick" && command != "broadcast" && command != "status") {
    return encode_answer({2, "",
                          "quillmere: the running server does not run \"" +
                              core::printable(command) + "\"\n"});
  }
  // Tested before the command runs, so nothing is started on a host that has shut down. The exit
  // code is 1, as the request itself was well formed; 2 is kept for requests that are not.
  if (live.host().shut_down()) {
    return encode_answer({1, "", "quillmere: the server is stopping\n"});
  }
  return encode_answer(run_request(live, *request));
}

std::string refused_live_answer() {
  return encode_answer(
      {1, "", "quillmere: the server serves only its own user and root\n"});
}

std::string too_large_live_answer() {
  return encode_answer({2, "", "quillmere: the request is too large\n"});
}

}  // namespace quillmere::tools
