// The figures a benchmark reports: each a measured value beside the
// reference it is judged against, with the target it must meet.
//
// A benchmark binary records its figures with record_figure(); they are
// printed as they come and appended, one line each, to the file named by
// $QUILLMERE_BENCH_FIGURES (bench/run sets it), from which bench_report
// makes the table and bench/results/latest.json.
//
// Line format (tab-separated, no tab inside a field):
//   group  name  value  reference  unit  target  bound  reference_name
// where target is one of ratio<=, ratio>=, value<=, value>=, or none (a
// figure reported for information, with no target to meet).
#ifndef QUILLMERE_BENCH_SUPPORT_FIGURES_H_
#define QUILLMERE_BENCH_SUPPORT_FIGURES_H_

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::bench {

enum class Target {
  kRatioAtMost,   // value / reference <= bound (costs: times, memory)
  kRatioAtLeast,  // value / reference >= bound (throughputs)
  kValueAtMost,   // value <= bound (error counts)
  kValueAtLeast,  // value >= bound (a required rate)
  kNone,          // reported for information: no target, neither pass nor miss
};

// The value of a figure whose measurement went wrong (the work did not
// do what it should): it meets no target.
inline constexpr double kFailed = __builtin_nan("");

struct Figure {
  std::string group;     // "records", "upkeep", "module", "load"
  std::string name;      // what was measured
  double value = 0;      // ours
  double reference = 0;  // the reference measured in the same run
  std::string unit;      // of value and reference
  Target target = Target::kRatioAtMost;
  double bound = 0;
  std::string reference_name;  // what the reference is
};

// value / reference, or 0 without a reference.
double ratio_of(const Figure& figure);
// Whether the figure has a target to meet (kNone has not).
bool has_target(const Figure& figure);
// Whether the figure meets its target (false for a figure without one).
bool passes(const Figure& figure);
// "pass", "MISS", or "info" for a figure without a target.
const char* verdict(const Figure& figure);
// "ratio <= 1.5", "value >= 0.9", ..., "-" without a target
std::string target_text(const Figure& figure);

// Prints the figure and appends it to $QUILLMERE_BENCH_FIGURES when set.
void record_figure(const Figure& figure);

// The line of a figure, and back (nullopt for a malformed line).
std::string figure_line(const Figure& figure);
std::optional<Figure> parse_figure_line(std::string_view line);

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_SUPPORT_FIGURES_H_
