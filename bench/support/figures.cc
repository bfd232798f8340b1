// Figures: judging, printing and the line format shared with bench_report.
#include "bench/support/figures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quillmere::bench {
namespace {

// The order must follow the enumerators of Target: figure_line indexes this table with the
// enumerator's value, and parse_target casts an index back.
constexpr const char* kTargetWords[] = {
    "ratio<=", "ratio>=", "value<=", "value>=", "none"};
constexpr int kTargetCount = 5;

// Keeps six significant digits, so 1234567 becomes 1.23457e+06 and a parsed line may differ
// slightly from the figure recorded.
std::string number_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Empty fields are kept, so positions stay fixed: two tabs in a row yield an empty field between
// them. The views point into the caller's line and must not outlive it.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

std::optional<double> parse_number(std::string_view text) {
  // strtod needs a terminated string, which a view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The whole field must be consumed, so "1.5x" is refused.
  if (copy.empty() || end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::optional<Target> parse_target(std::string_view word) {
  for (int i = 0; i < kTargetCount; ++i) {
    if (word == kTargetWords[i]) return static_cast<Target>(i);
  }
  return std::nullopt;
}

}  // namespace

double ratio_of(const Figure& figure) {
  return figure.reference > 0 ? figure.value / figure.reference : 0;
}

bool passes(const Figure& figure) {
  // NaN stands for no usable measurement and meets no target.
  if (std::isnan(figure.value)) return false;
  switch (figure.target) {
    case Target::kRatioAtMost:
      // The reference is tested first because ratio_of returns 0 without a positive one, and 0
      // would meet an upper bound. With value 12, reference 10 and bound 1.25, the ratio 1.2
      // passes.
      return figure.reference > 0 && ratio_of(figure) <= figure.bound;
    case Target::kRatioAtLeast:
      return figure.reference > 0 && ratio_of(figure) >= figure.bound;
    case Target::kValueAtMost:
      return figure.value <= figure.bound;
    case Target::kValueAtLeast:
      return figure.value >= figure.bound;
    case Target::kNone:
      return false;
  }
  return false;
}

bool has_target(const Figure& figure) { return figure.target != Target::kNone; }

const char* verdict(const Figure& figure) {
  // Decided before passes() is asked, since that returns false without a target and the figure
  // would read as a miss.
  if (!has_target(figure)) return "info";
  return passes(figure) ? "pass" : "MISS";
}

std::string target_text(const Figure& figure) {
  if (!has_target(figure)) return "-";
  const bool at_most = figure.target == Target::kRatioAtMost ||
                       figure.target == Target::kValueAtMost;
  const bool of_ratio = figure.target == Target::kRatioAtMost ||
                        figure.target == Target::kRatioAtLeast;
  return std::string(of_ratio ? "ratio " : "value ") +
         (at_most ? "<= " : ">= ") + number_text(figure.bound);
}

// The field order is a contract with parse_figure_line, which reads by position. Texts are written
// unescaped, so a tab inside one would shift the fields after it.
std::string figure_line(const Figure& figure) {
  return figure.group + '\t' + figure.name + '\t' + number_text(figure.value) +
         '\t' + number_text(figure.reference) + '\t' + figure.unit + '\t' +
         kTargetWords[static_cast<int>(figure.target)] + '\t' +
         number_text(figure.bound) + '\t' + figure.reference_name;
}

std::optional<Figure> parse_figure_line(std::string_view line) {
  const std::vector<std::string_view> fields = split_tabs(line);
  // An empty reference name still counts, as the tab before it is written regardless.
  if (fields.size() != 8) return std::nullopt;
  const auto value = parse_number(fields[2]);
  const auto reference = parse_number(fields[3]);
  const auto target = parse_target(fields[5]);
  const auto bound = parse_number(fields[6]);
  // One unreadable number or unknown target word rejects the whole line, so no figure is returned
  // half filled.
  if (!value || !reference || !target || !bound) return std::nullopt;
  return Figure{.group = std::string(fields[0]),
                .name = std::string(fields[1]),
                .value = *value,
                .reference = *reference,
                .unit = std::string(fields[4]),
                .target = *target,
                .bound = *bound,
                .reference_name = std::string(fields[7])};
}

void record_figure(const Figure& figure) {
  const std::string ratio =
      has_target(figure) ? number_text(ratio_of(figure)) : "-";
  std::printf("FIGURE %-10s %-44s %12s %12s %-8s ratio %6s  %-12s %s\n",
              figure.group.c_str(), figure.name.c_str(),
              number_text(figure.value).c_str(),
              number_text(figure.reference).c_str(), figure.unit.c_str(),
              ratio.c_str(), target_text(figure).c_str(), verdict(figure));
  std::fflush(stdout);
  const char* path = std::getenv("QUILLMERE_BENCH_FIGURES");
  if (path == nullptr || *path == '\0') return;
  std::ofstream out(path, std::ios::app);
  out << figure_line(figure) << '\n';
  // A failed append is only reported; the figure has already been printed.
  if (!out) std::fprintf(stderr, "cannot append to %s\n", path);
}

}  // namespace quillmere::bench
