// Paired benchmark runs and their medians.
#include "bench/support/bench_runner.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillmere::bench {
namespace {

// The console report (unless quiet), plus the per-iteration times of every
// run.
class KeepingReporter final : public benchmark::ConsoleReporter {
 public:
  // OO_None asks the console reporter for plain output, with neither colour nor tabular counters.
  explicit KeepingReporter(bool quiet = false)
      : ConsoleReporter(OO_None), quiet_(quiet) {}
  // The machine description once per process, not once per run.
  bool ReportContext(const Context& context) override {
    // The flag is shared by all reporters, because run_registered builds a new one for each call.
    // A quiet run leaves it unset, so the first run that isn't quiet still prints the description.
    // The result has to be true even when nothing is printed: false tells the library not to run
    // the benchmarks.
    static bool shown = false;
    if (shown || quiet_) return true;
    shown = true;
    return ConsoleReporter::ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    if (!quiet_) ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregate rows, such as the mean over repetitions, are not runs of their own and would
      // distort the medians.
      if (run.run_type != Run::RT_Iteration) continue;
      Timing timing;
      // A failed run is kept with zero times and its message, so callers must look at error before
      // they use the figures.
      if (run.error_occurred) {
        timing.error = run.error_message;
      } else {
        // The adjusted times are per iteration but in the benchmark's own unit. A run reported as
        // 2 in milliseconds is scaled by 1e3 and kept as 2000 us.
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
  const bool quiet_;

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

// CPU and wall-clock medians are taken independently, so they may come from different runs.
// Iterations are summed, and if several runs failed the last message stays. An empty list gives
// zero times.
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

Timing run_registered(const std::string& name, bool quiet) {
  KeepingReporter reporter(quiet);
  // The library appends settings to a registered name, such as /iterations:2500, so the pattern
  // allows a suffix that starts with a slash. The anchors keep out names that merely contain this
  // one. The name goes into the pattern unescaped and is read as a regular expression.
  const std::size_t ran =
      benchmark::RunSpecifiedBenchmarks(&reporter, "^" + name + "(/.*)?$");
  if (ran == 0 || reporter.kept.empty()) {
    std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
    std::exit(2);
  }
  // If several runs matched, the last one reported is the result.
  return reporter.kept.back();
}

// The clock counts the CPU time of all threads of the process, so over an interval it can advance
// further than wall-clock time does.
double cpu_now_us() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 +
         static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace

void Samples::time(const std::function<void()>& work) {
  // The CPU readings enclose the wall-clock ones, which leaves only the work between the two
  // steady_clock calls. Samples are stored after the work returns, so work that throws adds none.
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
  // The qualified name is needed because the member function median hides the free one here.
  timing.cpu_us = quillmere::bench::median(cpu_us_);
  timing.real_us = quillmere::bench::median(real_us_);
  timing.iterations = static_cast<long long>(cpu_us_.size());
  return timing;
}

// Takes its own copy, so sorting leaves the caller's order alone. For {5, 1, 3} the result is 3;
// for {1, 3, 5, 9} it is (3 + 5) / 2 = 4. No values give 0.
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
  // The whole text must be a decimal number above zero: "12k", "0" and "-5" all give the fallback.
  return *end == '\0' && value > 0 ? value : fallback;
}

Timing run_benchmark(const std::string& name) {
  return run_registered(name, false);
}

PairTiming run_pair(const std::string& ours, const std::string& reference,
                    int rounds, const std::function<void()>& between) {
  std::vector<Timing> ours_runs;
  std::vector<Timing> reference_runs;
  for (int round = 0; round < rounds; ++round) {
    // Even rounds start with ours and odd rounds with the reference. A failed run does not stop
    // the rounds; its error surfaces in the medians below.
    if (round % 2 == 0) {
      ours_runs.push_back(run_benchmark(ours));
      reference_runs.push_back(run_benchmark(reference));
    } else {
      reference_runs.push_back(run_benchmark(reference));
      ours_runs.push_back(run_benchmark(ours));
    }
    // An empty std::function throws when called, hence the test. The call also follows the last
    // round.
    if (between) between();
  }
  PairTiming pair;
  pair.ours = median_timing(ours_runs);
  pair.reference = median_timing(reference_runs);
  pair.error =
      !pair.ours.error.empty() ? pair.ours.error : pair.reference.error;
  return pair;
}

// ---- Interleaved pairs -----------------------------------------------------

namespace {

// The registered names a side's warm-ups and slices run under.
struct SideSlices {
  std::string warm_up;
  std::string slice;
};

// A benchmark family of its own for `side`: a serial number keeps apart
// the calibration, warm-up and slice of every side, however often a side
// is measured.
benchmark::internal::Benchmark* register_run(const PairSide& side,
                                             const char* kind,
                                             std::string* name) {
  // One counter serves all kinds and sides, so two sides with equal names still get distinct
  // patterns in run_registered.
  static int serial = 0;
  *name = std::string(kind) + std::to_string(++serial) + ":" + side.name;
  return benchmark::RegisterBenchmark(name->c_str(), side.function)
      ->Unit(benchmark::kMicrosecond);
}

Timing calibrate(const PairSide& side, double seconds) {
  std::string name;
  // MinTime lets the library raise the iteration count until the run is long enough, which suits a
  // side whose speed is not yet known.
  register_run(side, "calibrate", &name)->MinTime(seconds);
  return run_registered(name, false);
}

SideSlices register_slices(const PairSide& side, long long slice_iterations,
                           long long warm_up_iterations) {
  SideSlices slices;
  // A fixed count switches off the library's own search for one, so each run does exactly this
  // many iterations.
  register_run(side, "warm-up", &slices.warm_up)
      ->Iterations(warm_up_iterations);
  register_run(side, "slice", &slices.slice)->Iterations(slice_iterations);
  return slices;
}

// At least `iterations`, rounded up to a whole multiple of `multiple`.
long long whole_multiple(double iterations, long long multiple) {
  multiple = std::max(1LL, multiple);
  const auto wanted = static_cast<long long>(std::ceil(iterations));
  // For 1000.2 iterations and a multiple of 64, wanted is 1001 and (1001 + 63) / 64 is 16, which
  // gives 1024. The result is at least one multiple, even for 0 iterations.
  return std::max(1LL, (wanted + multiple - 1) / multiple) * multiple;
}

Timing measure_slice(const SideSlices& side, const InterleaveOptions& options) {
  if (options.before_each_side) options.before_each_side();
  Timing warm_up = run_registered(side.warm_up, true);
  // A failed warm-up is returned in place of the slice, so its error reaches alternate() and ends
  // the pair.
  if (!warm_up.error.empty()) return warm_up;
  return run_registered(side.slice, true);
}

std::string first_error(const Timing& ours, const Timing& reference) {
  return !ours.error.empty() ? ours.error : reference.error;
}

struct SliceSizes {
  long long iterations = 0;  // of every slice, on both sides
  long long warm_up = 0;     // before every slice
};

// From the calibrations: slices of about `slice_seconds` on average over
// the two sides.
SliceSizes size_slices(const Timing& ours, const Timing& reference,
                       double slice_seconds, const InterleaveOptions& options) {
  // The lower limit avoids a division by zero and bounds the count for very cheap work. With sides
  // at 4 and 6 us the mean is 5, so a 0.05 s slice gets 10000 iterations: about 40 ms for one side
  // and 60 ms for the other. A warm-up share of 0.25 then gives 2500.
  const double per_iteration_us =
      std::max(1e-3, (ours.real_us + reference.real_us) / 2);
  SliceSizes sizes;
  sizes.iterations = whole_multiple(slice_seconds * 1e6 / per_iteration_us,
                                    options.iteration_multiple);
  sizes.warm_up = whole_multiple(
      static_cast<double>(sizes.iterations) * options.warm_up_share,
      options.iteration_multiple);
  return sizes;
}

struct SliceTimes {
  std::vector<Timing> ours;
  std::vector<Timing> reference;
  std::vector<double> ratios;  // ours / reference, slice by slice
  std::string error;
};

// `count` slices of each side, ours, reference, reference, ours, ...:
// neither side always runs right after the other. Stops at a failed run.
SliceTimes alternate(const SideSlices& ours, const SideSlices& reference,
                     int count, const InterleaveOptions& options) {
  SliceTimes times;
  for (int s = 0; s < count && times.error.empty(); ++s) {
    const bool ours_first = s % 2 == 0;
    // Separate statements fix the order of the two measurements. The second side is measured even
    // if the first failed; the loop condition then ends the run.
    const Timing first = measure_slice(ours_first ? ours : reference, options);
    const Timing second = measure_slice(ours_first ? reference : ours, options);
    const Timing& ours_slice = ours_first ? first : second;
    const Timing& reference_slice = ours_first ? second : first;
    times.error = first_error(ours_slice, reference_slice);
    times.ours.push_back(ours_slice);
    times.reference.push_back(reference_slice);
    // Without a positive reference time there is no ratio, so ratios can be shorter than the lists
    // of slices.
    if (reference_slice.cpu_us > 0) {
      times.ratios.push_back(ours_slice.cpu_us / reference_slice.cpu_us);
    }
  }
  return times;
}

void print_slices(const std::string& name, const std::vector<Timing>& slices,
                  const SliceSizes& sizes) {
  std::vector<double> cpu;
  for (const Timing& t : slices) cpu.push_back(t.cpu_us);
  // With no slices, minmax_element would return end iterators, which must not be dereferenced
  // below.
  if (cpu.empty()) return;
  const auto [least, most] = std::minmax_element(cpu.begin(), cpu.end());
  std::printf(
      "  %s: %zu slices of %lld iterations, each after %lld of warm-up: "
      "median %.3f us CPU per iteration (%.3f to %.3f)\n",
      name.c_str(), cpu.size(), sizes.iterations, sizes.warm_up, median(cpu),
      *least, *most);
}

}  // namespace

PairTiming run_interleaved_pair(const PairSide& ours, const PairSide& reference,
                                const InterleaveOptions& options) {
  const int per_round = std::max(1, options.slices_per_round);
  const double slice_seconds = options.round_seconds / per_round;
  // Twice a slice's time: with the default options a slice is 0.3 / 6 = 0.05 s, so each
  // calibration asks for at least 0.1 s.
  const Timing ours_calibration = calibrate(ours, 2 * slice_seconds);
  const Timing reference_calibration = calibrate(reference, 2 * slice_seconds);
  PairTiming pair;
  pair.error = first_error(ours_calibration, reference_calibration);
  if (!pair.error.empty()) return pair;
  const SliceSizes sizes = size_slices(ours_calibration, reference_calibration,
                                       slice_seconds, options);
  // The two registrations may happen in either order, as they are arguments of one call. That does
  // no harm, since the serial numbers only have to differ.
  const SliceTimes times =
      alternate(register_slices(ours, sizes.iterations, sizes.warm_up),
                register_slices(reference, sizes.iterations, sizes.warm_up),
                std::max(1, options.rounds) * per_round, options);
  pair.ours = median_timing(times.ours);
  pair.reference = median_timing(times.reference);
  pair.error = times.error;
  // Comparing neighbouring slices cancels slowdowns that hit both sides. CPU times of 2/1, 6/3 and
  // 3/3 give ratios 2, 2 and 1, so the median is 2, whereas the medians of the sides, 3 and 3,
  // would suggest 1.
  pair.paired_ratio = median(times.ratios);
  if (pair.error.empty()) {
    print_slices(ours.name, times.ours, sizes);
    print_slices(reference.name, times.reference, sizes);
  }
  return pair;
}

}  // namespace quillmere::bench
