// bench_report: gathers the figure files the benchmark binaries wrote into
// one table on standard output and one JSON document.
//
//   bench_report --json <out.json> [--note <text>]...
//                [--capacity <lines file> <out.md>] <figures file>...
//
// With --capacity, the capacity lines the benchmarks wrote (capacity.h)
// become a Markdown table headed by the machine they ran on (its cores and
// the processor's model name from /proc/cpuinfo).
//
// Every figure appears in the order the files list them. A figure file
// that is missing or holds a malformed line is reported; its benchmark is
// counted as failed. Exits 0 when every file was read, 1 otherwise; missed
// targets are shown in the table and counted, not turned into an exit
// status (the table is the result).
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/figures.h"

namespace {

using quillmere::bench::Figure;

// What the readers collect and the writers print. Rows keep the order in which files and their
// lines were read. A non-empty problems list makes the program exit with 1, even when each output
// was written.
struct Gathered {
  std::vector<Figure> figures;
  std::vector<std::string> problems;
};

// Appends to what earlier files left in `out`, so main calls it once per path. A bad line costs
// only itself: the lines before and after it still become figures.
void read_file(const std::string& path, Gathered& out) {
  std::ifstream in(path);
  if (!in) {
    out.problems.push_back(path + ": no figures (the benchmark did not run)");
    return;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so the number matches the line in the file: a
    // malformed line after one figure and one blank line is reported as 3.
    ++number;
    if (line.empty()) continue;
    auto figure = quillmere::bench::parse_figure_line(line);
    if (!figure) {
      out.problems.push_back(path + ":" + std::to_string(number) +
                             ": malformed figure line");
      continue;
    }
    out.figures.push_back(*figure);
  }
}

// Returns the text with its surrounding quotes, so callers add none. Bytes of 0x80 and above pass
// through unchanged, which keeps UTF-8 text intact.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// JSON has no literal for NaN or infinity, so such a value is written as null; others keep six
// significant digits, 1234567 becoming 1.23457e+06.
std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string now_text() {
  const std::time_t now = std::time(nullptr);
  char text[64];
  // The Z suffix is literal text, true only because gmtime gives UTC; with localtime the stamp
  // would be wrong.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

void print_table(const Gathered& g) {
  std::printf("\n%-8s %-66s %10s %10s %-8s %7s  %-13s %s\n", "group", "figure",
              "ours", "reference", "unit", "ratio", "target", "result");
  // The fixed columns and their gaps take 130 characters, which leaves 8 for the result; change
  // this width together with the row formats.
  std::printf("%s\n", std::string(138, '-').c_str());
  // The group of the previous row. A group name is shown only where it changes, so one that
  // returns after another group is printed again.
  std::string group;
  for (const Figure& f : g.figures) {
    // Stays "-" for a figure without a target.
    char ratio[32] = "-";
    if (quillmere::bench::has_target(f)) {
      std::snprintf(ratio, sizeof ratio, "%.3f", quillmere::bench::ratio_of(f));
    }
    std::printf("%-8s %-66s %10.4g %10.4g %-8s %7s  %-13s %s\n",
                f.group == group ? "" : f.group.c_str(), f.name.c_str(),
                f.value, f.reference, f.unit.c_str(), ratio,
                quillmere::bench::target_text(f).c_str(),
                quillmere::bench::verdict(f));
    group = f.group;
  }
  int met = 0;
  int targets = 0;
  for (const Figure& f : g.figures) {
    met += quillmere::bench::passes(f);
    targets += quillmere::bench::has_target(f);
  }
  std::printf("%s\n%d of %d targets met (%zu figures for information)\n",
              std::string(138, '-').c_str(), met, targets,
              g.figures.size() - static_cast<std::size_t>(targets));
  for (const std::string& p : g.problems)
    std::printf("PROBLEM: %s\n", p.c_str());
}

// A path that cannot be opened leaves the stream failed from the start: the writes then do nothing
// and the result is false.
bool write_json(const std::string& path, const Gathered& g,
                const std::vector<std::string>& notes) {
  std::ofstream out(path, std::ios::trunc);
  out << "{\n  \"generated\": " << json_text(now_text()) << ",\n"
      << "  \"machine\": {\"cpus\": " << sysconf(_SC_NPROCESSORS_ONLN)
      << ", \"sqlite\": " << json_text(sqlite3_libversion()) << "},\n"
      << "  \"notes\": [";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    out << (i ? ", " : "") << json_text(notes[i]);
  }
  out << "],\n  \"figures\": [\n";
  // Numbers go through json_number and text through json_text, so each row stays valid JSON.
  // "pass" has three states, null marking a figure without a target, and the comma is left off the
  // last row because JSON allows none there.
  for (std::size_t i = 0; i < g.figures.size(); ++i) {
    const Figure& f = g.figures[i];
    out << "    {\"group\": " << json_text(f.group)
        << ", \"figure\": " << json_text(f.name)
        << ", \"value\": " << json_number(f.value)
        << ", \"reference\": " << json_number(f.reference)
        << ", \"unit\": " << json_text(f.unit)
        << ", \"ratio\": " << json_number(quillmere::bench::ratio_of(f))
        << ", \"target\": " << json_text(quillmere::bench::target_text(f))
        << ", \"pass\": "
        << (!quillmere::bench::has_target(f) ? "null"
            : quillmere::bench::passes(f)    ? "true"
                                             : "false")
        << ", \"reference_is\": " << json_text(f.reference_name) << "}"
        << (i + 1 < g.figures.size() ? "," : "") << "\n";
  }
  out << "  ],\n  \"problems\": [";
  for (std::size_t i = 0; i < g.problems.size(); ++i) {
    out << (i ? ", " : "") << json_text(g.problems[i]);
  }
  out << "]\n}\n";
  return static_cast<bool>(out);
}

// The processor's model name, from the first "model name" of /proc/cpuinfo.
std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 tests for a prefix only, without searching the rest of the line.
    if (line.rfind("model name", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    const std::size_t start = line.find_first_not_of(' ', colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "unknown processor";
}

// False means only that the table could not be written. A missing lines file is recorded as a
// problem and returns true before `path` is opened, so an existing table there is not truncated
// and main still goes on to the JSON.
bool write_capacity(const std::string& lines_path, const std::string& path,
                    Gathered& g) {
  std::ifstream in(lines_path);
  if (!in) {
    g.problems.push_back(lines_path +
                         ": no capacity lines (the load did not "
                         "run)");
    return true;
  }
  std::ofstream out(path, std::ios::trunc);
  out << "Measured by `make bench` on " << now_text() << ": "
      << sysconf(_SC_NPROCESSORS_ONLN) << " cores, " << cpu_model()
      << ", SQLite " << sqlite3_libversion()
      << " (the machine shared with other work).\n\n"
      << "| capacity | measured |\n|---|---|\n";
  std::string line;
  while (std::getline(in, line)) {
    // Only the first tab splits the line: "a<tab>b<tab>c" gives the cells "a" and "b<tab>c". A
    // line without a tab is left out.
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out << "| " << line.substr(0, tab) << " | " << line.substr(tab + 1)
        << " |\n";
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string json_path;
  std::string capacity_lines;
  std::string capacity_path;
  std::vector<std::string> notes;
  Gathered gathered;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option counts only if its operands follow; otherwise its name falls through to read_file
    // as a path. A repeated --note adds a note, while a repeated --json keeps the last path.
    if (arg == "--capacity" && i + 2 < argc) {
      capacity_lines = argv[++i];
      capacity_path = argv[++i];
    } else if ((arg == "--json" || arg == "--note") && i + 1 < argc) {
      (arg == "--json" ? json_path : notes.emplace_back()) = argv[++i];
    } else {
      read_file(arg, gathered);
    }
  }
  print_table(gathered);
  // Runs before write_json so that a problem added here still reaches the JSON document and the
  // exit status.
  if (!capacity_path.empty() &&
      !write_capacity(capacity_lines, capacity_path, gathered)) {
    std::fprintf(stderr, "cannot write %s\n", capacity_path.c_str());
    return 1;
  }
  if (!json_path.empty() && !write_json(json_path, gathered, notes)) {
    std::fprintf(stderr, "cannot write %s\n", json_path.c_str());
    return 1;
  }
  return gathered.problems.empty() ? 0 : 1;
}
