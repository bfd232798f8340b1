// Paired benchmark runs and their medians.
#include "bench/support/bench_runner.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillmere::bench {
namespace {

// The console report, plus the per-iteration times of every run.
class KeepingReporter final : public benchmark::ConsoleReporter {
 public:
  KeepingReporter() : ConsoleReporter(OO_None) {}
  // The machine description once per process, not once per run.
  bool ReportContext(const Context& context) override {
    static bool shown = false;
    if (shown) return true;
    shown = true;
    return ConsoleReporter::ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      Timing timing;
      if (run.error_occurred) {
        timing.error = run.error_message;
      } else {
        const double scale = to_microseconds(run.time_unit);
        timing.cpu_us = run.GetAdjustedCPUTime() * scale;
        timing.real_us = run.GetAdjustedRealTime() * scale;
        timing.iterations = static_cast<long long>(run.iterations);
      }
      kept.push_back(timing);
    }
  }
  std::vector<Timing> kept;

 private:
  static double to_microseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e-3;
      case benchmark::kMicrosecond:
        return 1;
      case benchmark::kMillisecond:
        return 1e3;
      case benchmark::kSecond:
        return 1e6;
    }
    return 1;
  }
};

Timing median_timing(const std::vector<Timing>& runs) {
  Timing result;
  std::vector<double> cpu;
  std::vector<double> real;
  for (const Timing& t : runs) {
    if (!t.error.empty()) result.error = t.error;
    cpu.push_back(t.cpu_us);
    real.push_back(t.real_us);
    result.iterations += t.iterations;
  }
  result.cpu_us = median(cpu);
  result.real_us = median(real);
  return result;
}

double cpu_now_us() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 +
         static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace

void Samples::time(const std::function<void()>& work) {
  const double cpu_start = cpu_now_us();
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto end = std::chrono::steady_clock::now();
  cpu_us_.push_back(cpu_now_us() - cpu_start);
  real_us_.push_back(
      std::chrono::duration<double, std::micro>(end - start).count());
}

Timing Samples::median() const {
  Timing timing;
  timing.cpu_us = quillmere::bench::median(cpu_us_);
  timing.real_us = quillmere::bench::median(real_us_);
  timing.iterations = static_cast<long long>(cpu_us_.size());
  return timing;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  return (values[mid - 1] + values[mid]) / 2;
}

long long env_number(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return *end == '\0' && value > 0 ? value : fallback;
}

Timing run_benchmark(const std::string& name) {
  KeepingReporter reporter;
  const std::size_t ran =
      benchmark::RunSpecifiedBenchmarks(&reporter, "^" + name + "(/.*)?$");
  if (ran == 0 || reporter.kept.empty()) {
    std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
    std::exit(2);
  }
  return reporter.kept.back();
}

PairTiming run_pair(const std::string& ours, const std::string& reference,
                    int rounds, const std::function<void()>& between) {
  std::vector<Timing> ours_runs;
  std::vector<Timing> reference_runs;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours_runs.push_back(run_benchmark(ours));
      reference_runs.push_back(run_benchmark(reference));
    } else {
      reference_runs.push_back(run_benchmark(reference));
      ours_runs.push_back(run_benchmark(ours));
    }
    if (between) between();
  }
  PairTiming pair{median_timing(ours_runs), median_timing(reference_runs), ""};
  pair.error =
      !pair.ours.error.empty() ? pair.ours.error : pair.reference.error;
  return pair;
}

}  // namespace quillmere::bench
