// Capacity lines: printing, and the file bench_report reads.
#include "bench/support/capacity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace quillmere::bench {

void record_capacity_line(const std::string& what, const std::string& value) {
  std::printf("CAPACITY %s: %s\n", what.c_str(), value.c_str());
  std::fflush(stdout);
  const char* path = std::getenv("QUILLMERE_BENCH_CAPACITY");
  if (path == nullptr || *path == '\0') return;
  std::ofstream out(path, std::ios::app);
  out << what << '\t' << value << '\n';
  // A stream that failed to open stays failed through the writes, so this test covers the open
  // too.
  if (!out) std::fprintf(stderr, "cannot append to %s\n", path);
}

std::string number_text(double value, int decimals) {
  // Infinities get this text as well as NaN.
  if (!std::isfinite(value)) return "not measured";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  const std::string digits(text);
  const std::size_t start = digits[0] == '-' ? 1 : 0;
  // With no decimals there is no point, and the end of the text stands in for it.
  const std::size_t point = std::min(digits.find('.'), digits.size());
  std::string out(digits, 0, start);
  for (std::size_t i = start; i < digits.size(); ++i) {
    // For 12345.6 the point is at 5, so the comma goes before index 2.
    if (i > start && i < point && (point - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace quillmere::bench
