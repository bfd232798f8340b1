// bench_make_store: fills an installation folder with a generated store,
// for trying the board by hand on benchmark-sized data.
//
//   bench_make_store <home> <messages> [<messages of sub-board 1>]
//
// The folder must hold no record database yet (after `quillmere init`,
// remove its records.db first). See message_store.h for what the store
// holds.
#include <cstdio>
#include <cstdlib>

#include "bench/support/message_store.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: bench_make_store <home> <messages> "
                 "[<messages of sub-board 1>]\n");
    return 2;
  }
  quillmere::bench::StoreOptions options;
  options.messages = std::atoi(argv[2]);
  if (argc == 4) options.first_board_messages = std::atoi(argv[3]);
  const auto made = quillmere::bench::generate_store(argv[1], options);
  std::printf("%lld messages, %.0f MB of records, in %.1f s\n",
              static_cast<long long>(made.messages),
              static_cast<double>(made.record_bytes) / 1e6, made.seconds);
  return 0;
}
