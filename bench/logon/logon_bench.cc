// logon_bench: a burst of logons through the logon defence and the
// password pool, with the shipped Argon2id limits, beside what the pool
// could do at best: its size (the checks that may run at once, by threads
// and by the memory budget) times the rate of one check alone, measured in
// the same run.
//
// Every logon of the burst names an account of its own with its right
// password and comes from an address of its own (a thousand callers after
// a restart), so the defence lets the checks run side by side; a logon that
// is not accepted makes the figure fail.
//
// Settings: QUILLMERE_BENCH_LOGONS (1000) logons in the burst,
// QUILLMERE_BENCH_PASSWORD_THREADS (0: the cores less one) and
// QUILLMERE_BENCH_PASSWORD_MIB (512), as the server's settings.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/support/figures.h"
#include "host/accounts/logon_guard.h"
#include "host/accounts/password.h"
#include "host/accounts/password_pool.h"
#include "host/accounts/security_log.h"
#include "host/core/account_store.h"
#include "host/core/clock.h"

namespace quillmere::bench {
namespace {

using Clock = std::chrono::steady_clock;

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Checks a second of one thread alone, on the same hash.
double single_check_rate(const std::string& hash, int checks) {
  Clock::time_point start = Clock::now();
  int matched = 0;
  for (int i = 0; i < checks; ++i) {
    matched += accounts::password_matches(hash, "bench-pw-1") ? 1 : 0;
  }
  return matched == checks ? checks / seconds_since(start) : kFailed;
}

// Logons a second of a burst through the guard and the pool.
double burst_rate(core::AccountStore& accounts, int logons,
                  const accounts::PoolOptions& options) {
  boost::asio::io_context io;
  auto keep = boost::asio::make_work_guard(io);
  core::SystemClock clock;
  accounts::SecurityLog log(clock);
  accounts::LogonGuard guard(accounts, clock, accounts::ThrottleRules{}, log);
  accounts::PasswordPool pool(io, options);
  guard.use_runner(&pool);
  int told = 0, accepted = 0;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < logons; ++i) {
    std::string address = "10." + std::to_string(i / 65536 % 256) + "." +
                          std::to_string(i / 256 % 256) + "." +
                          std::to_string(i % 256);
    (void)guard.check(
        address, "Bencher " + std::to_string(i), "bench-pw-1",
        [&](accounts::LogonOutcome outcome) {
          ++told;
          if (outcome.verdict == accounts::LogonVerdict::kAccepted) {
            ++accepted;
          }
        });
  }
  while (told < logons) io.run_one();
  double rate = logons / seconds_since(start);
  guard.use_runner(nullptr);
  return accepted == logons ? rate : kFailed;
}

}  // namespace
}  // namespace quillmere::bench

int main() {
  using namespace quillmere;
  int logons = bench::setting("QUILLMERE_BENCH_LOGONS", 1000);
  accounts::PoolOptions options = accounts::pool_options(
      bench::setting("QUILLMERE_BENCH_PASSWORD_THREADS", 0),
      bench::setting("QUILLMERE_BENCH_PASSWORD_MIB", 512));
  std::optional<std::string> hash = accounts::hash_password("bench-pw-1");
  core::MemoryAccountStore accounts;
  for (int i = 0; hash && i < logons; ++i) {
    core::Account account;
    account.user_id = "Bencher " + std::to_string(i);
    account.password_hash = *hash;
    if (!accounts.add(account)) hash.reset();
  }
  if (!hash) {
    std::fprintf(stderr, "logon_bench: the accounts could not be made\n");
    return 1;
  }
  // The checks that may run at once: by threads, and by the memory budget
  // with each check judged by the hash's limits.
  std::size_t memory = accounts::hash_memory(*hash).value();
  int by_memory = static_cast<int>(
      std::max<std::size_t>(1, options.memory_budget / memory));
  int pool_size = std::min(options.threads, by_memory);
  double single = bench::single_check_rate(*hash, 20);
  double burst = bench::burst_rate(accounts, logons, options);
  bench::record_figure(bench::Figure{
      "logon",
      "burst of " + std::to_string(logons) + " logons, pool of " +
          std::to_string(pool_size) + " (shipped limits)",
      burst, pool_size * single, "logons/s", bench::Target::kRatioAtLeast, 0.7,
      "pool size x one check alone"});
  std::printf("one check alone: %.1f checks/s; the burst: %.1f logons/s\n",
              single, burst);
  return 0;
}
