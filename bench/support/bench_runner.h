// Running Google Benchmark benchmarks in measured pairs: ours beside its
// reference, alternating which goes first, several rounds, medians kept.
//
// The machines are shared and noisy, so a figure is never a single run:
// each pair runs `rounds` times, in alternating order, and the median
// per-iteration CPU time of each side is kept (CPU time leaves out the
// time another process had the core). Wall-clock times are kept beside.
//
// Operations of a few microseconds need more than that: on these machines
// their cost doubles for stretches of milliseconds to seconds while other
// work crowds the core (CPU time does not leave that out), so two long runs
// taken a second apart can see different machines. run_interleaved_pair
// measures such pairs in short slices that alternate between the sides.
//
// Single-threaded: benchmarks are registered and run from the main thread.
#ifndef QUILLMERE_BENCH_SUPPORT_BENCH_RUNNER_H_
#define QUILLMERE_BENCH_SUPPORT_BENCH_RUNNER_H_

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace quillmere::bench {

struct Timing {
  double cpu_us = 0;   // per iteration
  double real_us = 0;  // per iteration
  long long iterations = 0;
  std::string error;  // empty when the run went well
};

// Runs the registered benchmark named exactly `name`; its timing. Exits
// the process when no benchmark has that name.
Timing run_benchmark(const std::string& name);

struct PairTiming {
  Timing ours;        // medians
  Timing reference;   // medians
  std::string error;  // of any run, empty when none failed
  // run_interleaved_pair: the median of ours / reference CPU time over
  // slices measured one right after the other; 0 from run_pair.
  double paired_ratio = 0;
};

// Runs `ours` and `reference` `rounds` times each, alternating which goes
// first, calling `between` after each round; the medians.
PairTiming run_pair(const std::string& ours, const std::string& reference,
                    int rounds, const std::function<void()>& between = {});

// ---- Interleaved pairs -----------------------------------------------------

using BenchmarkFunction = std::function<void(benchmark::State&)>;

// One side of an interleaved pair. The function must continue where its
// previous run stopped (keys, positions, a walk) rather than start over:
// it runs many short times, and a side that repeated its first operations
// would find them in every cache.
struct PairSide {
  std::string name;  // as the console shows it
  BenchmarkFunction function;
};

struct InterleaveOptions {
  // Rounds of the pair: rounds * slices_per_round slices of each side.
  int rounds = 3;
  // Slices of each side in a round; the sides alternate slice by slice
  // (ours, reference, reference, ours, ...).
  int slices_per_round = 6;
  // Measured time of each side in a round, shared among its slices.
  double round_seconds = 0.3;
  // Iterations of the warm-up that runs right before every slice, as a
  // share of the slice's.
  double warm_up_share = 0.25;
  // Slices and warm-ups run whole multiples of this many iterations (a
  // side that commits every N operations ends every run on a commit).
  long long iteration_multiple = 1;
  // Called before every warm-up of either side: puts back the state both
  // sides start from (say, an emptied write-ahead log).
  std::function<void()> before_each_side;
};

// Measures the pair in alternating slices. First each side runs once for
// about two slices' time (its calibration, not kept); from the two
// per-iteration times comes the iteration count that both sides then run
// in every slice (as many operations on each side), and the warm-up's.
// Every slice follows before_each_side() and a warm-up of its own side, so
// neither what ran before the pair nor the other side's slice is what it
// is measured after. Each side's figure is the median of its slices
// (iterations: all its slices together); a failed run ends the pair with
// its error.
PairTiming run_interleaved_pair(const PairSide& ours, const PairSide& reference,
                                const InterleaveOptions& options);

double median(std::vector<double> values);

// Times of coarse work measured by hand (start-up, upkeep runs, load
// phases), one sample per run.
class Samples {
 public:
  // Runs `work` once and keeps its CPU (whole process) and wall-clock time.
  void time(const std::function<void()>& work);
  // Medians of the samples; iterations is the number of samples.
  Timing median() const;
  std::size_t size() const { return cpu_us_.size(); }

 private:
  std::vector<double> cpu_us_;
  std::vector<double> real_us_;
};

// An integer from the environment, or `fallback` when unset or malformed.
long long env_number(const char* name, long long fallback);

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_SUPPORT_BENCH_RUNNER_H_
