// The lines of the capacity table (bench/results/capacity.md): what the
// board serves on the machine the benchmarks ran on, in plain words.
//
// A benchmark binary records each line with record_capacity_line(); it is
// printed and appended to the file named by $QUILLMERE_BENCH_CAPACITY
// (bench/run sets it), from which bench_report writes the table with the
// machine's cores and processor model.
//
// Line format (tab-separated, no tab inside a field): what  value
#ifndef QUILLMERE_BENCH_SUPPORT_CAPACITY_H_
#define QUILLMERE_BENCH_SUPPORT_CAPACITY_H_

#include <string>

namespace quillmere::bench {

// Prints the line and appends it to $QUILLMERE_BENCH_CAPACITY when set.
void record_capacity_line(const std::string& what, const std::string& value);

// `value` with `decimals` decimals and thousands separated ("12,345.6"),
// or "not measured" for a failed measurement (NaN).
std::string number_text(double value, int decimals);

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_SUPPORT_CAPACITY_H_
