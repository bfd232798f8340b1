// Running Google Benchmark benchmarks in measured pairs: ours beside its
// reference, alternating which goes first, several rounds, medians kept.
//
// The machines are shared and noisy, so a figure is never a single run:
// each pair runs `rounds` times, in alternating order, and the median
// per-iteration CPU time of each side is kept (CPU time leaves out the
// time another process had the core). Wall-clock times are kept beside.
#ifndef QUILLMERE_BENCH_SUPPORT_BENCH_RUNNER_H_
#define QUILLMERE_BENCH_SUPPORT_BENCH_RUNNER_H_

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
};

// Runs `ours` and `reference` `rounds` times each, alternating which goes
// first, calling `between` after each round; the medians.
PairTiming run_pair(const std::string& ours, const std::string& reference,
                    int rounds, const std::function<void()>& between = {});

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
