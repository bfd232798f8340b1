// `quillmere upkeep --home DIR [--date YYYY-MM-DD]`: the modules' upkeep as
// of a day, without users: the modules start with the clock at that day's
// upkeep time (today's date by default), one minute passes (so each
// module's minute timer runs once: the message cap's pass), the daily
// routines run, and the modules shut down.
#include <fmt/format.h>

#include <iostream>
#include <memory>

#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quillmere::tools {
namespace {

namespace fs = std::filesystem;

struct UpkeepOptions {
  fs::path home;
  std::string date;
};

// One minute: the interval of the message cap's timer.
constexpr std::chrono::seconds kOneTimerRound{60};

// Inside the server: the daily routines run now, as of today; the
// minute timer of the message cap runs by itself on a running board.
int run_upkeep_live(const ToolContext& context, const UpkeepOptions& o) {
  if (!o.date.empty())
    return fail(context,
                "--date needs the board stopped: a running server's upkeep "
                "runs as of today");
  core::Host& host = context.live->host();
  host.run_daily_upkeep();
  core::LocalTime at = core::to_local(host.clock().wall_now());
  context.out << fmt::format("Upkeep done as of {:04}-{:02}-{:02}\n", at.year,
                             at.month, at.day);
  return 0;
}

int run_upkeep(const ToolContext& context, const UpkeepOptions& o) {
  if (auto forwarded = forward_to_server(context, o.home, false))
    return *forwarded;
  if (context.live != nullptr) return run_upkeep_live(context, o);
  std::string error;
  std::optional<core::Settings> settings = home_settings(o.home, error);
  if (!settings) return fail(context, error);
  core::LocalTime at = core::to_local(std::chrono::system_clock::now());
  if (!o.date.empty()) {
    std::optional<core::LocalTime> day = parse_date(o.date);
    if (!day)
      return fail(context, "--date must be a real date YYYY-MM-DD, not \"" +
                               o.date + "\"");
    at = *day;
  }
  at.hour = settings->daily_hour;
  at.minute = settings->daily_minute;
  at.second = 0;
  std::unique_ptr<OfflineHost> offline = OfflineHost::start(o.home, at, error);
  if (offline == nullptr) return fail(context, error);
  offline->advance(kOneTimerRound);
  offline->host().run_daily_upkeep();
  offline->stop();
  context.out << fmt::format("Upkeep done as of {:04}-{:02}-{:02}\n", at.year,
                             at.month, at.day);
  return 0;
}

}  // namespace

void add_upkeep_command(CLI::App& app, std::function<int()>& chosen,
                        const ToolContext& context) {
  auto o = std::make_shared<UpkeepOptions>();
  CLI::App* upkeep = app.add_subcommand(
      "upkeep", "run one message-cap pass and the daily upkeep, then stop");
  upkeep->add_option("--home", o->home, "the installation folder")->required();
  upkeep->add_option("--date", o->date,
                     "the day to run as, YYYY-MM-DD (default: today)");
  upkeep->callback([o, &chosen, &context] {
    chosen = [o, &context] { return run_upkeep(context, *o); };
  });
}

}  // namespace quillmere::tools
