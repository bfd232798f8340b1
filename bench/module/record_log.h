// The storage work of a line, recorded and replayed: every record
// operation the module makes through module/host/records.h while a log is
// open is kept with its arguments (keys and records copied), and a log can
// be run again on its own, so a line's cost can be set beside the cost of
// its storage operations alone.
//
// The operations are caught with the linker's --wrap on the host's record
// functions (see bench/CMakeLists.txt): the module's calls reach the
// wrappers here, which record when a log is open and always pass the call
// on unchanged. A benchmark binary that links this file must be linked
// with those --wrap options.
//
// Single-threaded, like the host.
#ifndef QUILLMERE_BENCH_MODULE_RECORD_LOG_H_
#define QUILLMERE_BENCH_MODULE_RECORD_LOG_H_

#include <cstdint>
#include <vector>

namespace quillmere::bench {

enum class RecordOp : uint8_t {
  kSelect,
  kGet,
  kGetForUpdate,
  kQueryKey,
  kQueryNext,
  kGetAt,
  kPosition,
  kInsert,  // sized: `bytes` holds the record as stored
  kUpdate,  // sized likewise
  kDelete,
};

struct LoggedOp {
  RecordOp op;
  int file = 0;        // the current file when the operation ran
  int key_number = 0;  // or the file handle of a select
  int code = 0;        // operation code; a position for kGetAt
  bool with_buffer = false;
  std::vector<uint8_t> bytes;  // key value, or the record written
};

using RecordLog = std::vector<LoggedOp>;

// Starts recording into `log` (cleared first); null stops recording.
void record_into(RecordLog* log);

// Runs the operations of `log` again. Inserts into the message file get
// message numbers of their own (from 100,000,000 up), so that a replayed
// posting stores a new record as the original did instead of being
// refused as a duplicate.
void replay(const RecordLog& log);

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_MODULE_RECORD_LOG_H_
